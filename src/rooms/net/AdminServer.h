#pragma once
// The room server's admin address (--admin-address): a small HTTP server on an address of its
// own, loopback unless told otherwise, for the operator's scraper and health checks. It serves
// GET /metrics (the Prometheus text format), /healthz (the process serves) and /readyz (it may
// be given new players: registered with its room directory and not draining). One request a
// connection, a few connections at once; everything else is refused.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <memory>
#include <string>

namespace bv {

class AdminServer {
  public:
    struct Answer {
        int status = 200;
        std::string contentType;
        std::string body;
    };
    // Answers a GET (or HEAD, or POST) of `path`; on the io_context's thread.
    using Handler = std::function<Answer(const std::string& method, const std::string& path)>;

    AdminServer(boost::asio::io_context& io, Handler handler);
    ~AdminServer();
    AdminServer(const AdminServer&) = delete;
    AdminServer& operator=(const AdminServer&) = delete;

    // HOST:PORT, [V6]:PORT, or a port alone for loopback; false with `error` set when it is
    // none of these or cannot be bound.
    bool Listen(const std::string& address, std::string& error);
    unsigned short Port() const;
    // The address as bound, for the log.
    std::string Bound() const;
    void Close();

    // Host and port of an admin address; false with `error` set.
    static bool Parse(const std::string& address, std::string& host, int& port, std::string& error);

    // The whole HTTP answer to one request head; public for the tests of its parsing.
    static std::string Respond(const std::string& head, const Handler& handler);

  private:
    struct Connection;
    void Accept();

    Handler handler_;
    boost::asio::ip::tcp::acceptor acceptor_;
    std::shared_ptr<int> open_;  // connections being served; shared with them
};

}  // namespace bv
