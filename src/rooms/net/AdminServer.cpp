/*
 * Answers one short HTTP request per connection, in handlers run by the io_context. Listen parses
 * the address, binds it and starts Accept, which re-arms itself until Close. An accepted socket
 * goes to a Connection, which reads the head, has Respond build the answer and closes once it is
 * written. The shared pointers in its pending handlers are what keep a Connection alive, so it can
 * outlast the server; that is why it holds its own copy of the handler and a share of the count.
 */
#include "rooms/net/AdminServer.h"

#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <chrono>

namespace bv {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

namespace {

// The streambuf's size limit: a head that fills it without a blank line ends the read with
// not_found.
constexpr std::size_t kMaxHead = 8192;
constexpr int kMaxConnections = 16;
// One deadline for the whole exchange, reading and writing together, since nothing sets it again.
constexpr auto kDeadline = std::chrono::seconds(5);

const char* Reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 503:
            return "Service Unavailable";
        default:
            return "Error";
    }
}

std::string Http(int status, const std::string& type, const std::string& body, bool head) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + Reason(status) + "\r\n";
    out += "Content-Type: " + type + "\r\n";
    // The body's size even for HEAD, where the body itself is left out.
    out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "Cache-Control: no-store\r\nConnection: close\r\n";
    if (status == 405) out += "Allow: GET, HEAD, POST\r\n";
    out += "\r\n";
    if (!head) out += body;
    return out;
}

}  // namespace

struct AdminServer::Connection : std::enable_shared_from_this<Connection> {
    Connection(tcp::socket s, const Handler& h, std::shared_ptr<int> open)
        : socket(std::move(s)),
          timer(socket.get_executor()),
          handler(h),
          open(std::move(open)),
          in(kMaxHead) {
        // The parameter of the same name has been moved from and is null by now, so the member
        // must be named through `this`.
        ++*this->open;
    }
    ~Connection() { --*open; }

    void Start() {
        timer.expires_after(kDeadline);
        // Closing the socket makes the pending read or write end with an error, which lets go of
        // the connection. A cancelled wait comes here with ec set and does nothing.
        timer.async_wait([self = shared_from_this()](error_code ec) {
            if (ec) return;
            error_code ignored;
            self->socket.close(ignored);
        });
        net::async_read_until(
            socket, in, "\r\n\r\n", [self = shared_from_this()](error_code ec, std::size_t n) {
                if (ec) {
                    // Too long a head gets its answer; anything else closes.
                    if (ec == net::error::not_found)
                        self->Send(Http(400, "text/plain", "too long\n", false));
                    else
                        self->timer.cancel();
                    return;
                }
                // n counts up to and including the blank line; bytes that arrived after it, such
                // as a POST body, stay in the buffer unread.
                std::string head(
                    net::buffers_begin(self->in.data()),
                    net::buffers_begin(self->in.data()) + static_cast<std::ptrdiff_t>(n));
                self->Send(Respond(head, self->handler));
            });
    }

    void Send(std::string bytes) {
        // async_write only refers to the bytes, so they stay in a member until it completes.
        out = std::move(bytes);
        net::async_write(socket, net::buffer(out),
                         [self = shared_from_this()](error_code, std::size_t) {
                             error_code ignored;
                             self->socket.shutdown(tcp::socket::shutdown_both, ignored);
                             self->socket.close(ignored);
                             // Makes the timer drop its hold on the connection; otherwise it would
                             // keep its place in the count until the deadline.
                             self->timer.cancel();
                         });
    }

    tcp::socket socket;
    net::steady_timer timer;
    Handler handler;
    std::shared_ptr<int> open;
    net::streambuf in;
    std::string out;
};

AdminServer::AdminServer(net::io_context& io, Handler handler)
    : handler_(std::move(handler)), acceptor_(io), open_(std::make_shared<int>(0)) {}

AdminServer::~AdminServer() { Close(); }

bool AdminServer::Parse(const std::string& address, std::string& host, int& port,
                        std::string& error) {
    std::string digits;
    if (address.find(':') == std::string::npos) {
        host = "127.0.0.1";
        digits = address;
    } else if (!address.empty() && address.front() == '[') {
        // "[::1]:9100" has "]:" at 4, which gives host "::1" and digits "9100".
        const auto close = address.find("]:");
        host = close == std::string::npos ? "" : address.substr(1, close - 1);
        digits = close == std::string::npos ? "" : address.substr(close + 2);
    } else {
        // Split at the last colon: "::1" leaves ":" as the host, which is cleared below and so
        // refused.
        const auto colon = address.rfind(':');
        host = address.substr(0, colon);
        digits = address.substr(colon + 1);
        if (host.empty()) host = "127.0.0.1";
        if (host.find(':') != std::string::npos) host.clear();  // a bare IPv6 address
    }
    error_code ec;
    // The length and digit checks come before stoi, which would throw on text without a number or
    // on one too large for an int.
    const bool ok = !host.empty() && !digits.empty() && digits.size() <= 5 &&
                    digits.find_first_not_of("0123456789") == std::string::npos &&
                    std::stoi(digits) <= 65535;
    if (ok) net::ip::make_address(host, ec);
    if (!ok || ec) {
        error =
            "admin-address must be HOST:PORT, [V6]:PORT or a port alone (on 127.0.0.1), with "
            "an IP address, got \"" +
            address + "\"";
        return false;
    }
    port = std::stoi(digits);
    return true;
}

bool AdminServer::Listen(const std::string& address, std::string& error) {
    std::string host;
    int port = 0;
    if (!Parse(address, host, port, error)) return false;
    error_code ec;
    // Port 0 passes Parse and lets the system choose a port, which Port() and Bound() then report.
    tcp::endpoint ep{net::ip::make_address(host, ec), static_cast<unsigned short>(port)};
    acceptor_.open(ep.protocol(), ec);
    if (!ec) acceptor_.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(ep, ec);
    if (!ec) acceptor_.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "cannot listen on the admin address " + address + ": " + ec.message();
        // The message is taken before this, since close overwrites ec.
        acceptor_.close(ec);
        return false;
    }
    Accept();
    return true;
}

unsigned short AdminServer::Port() const {
    error_code ec;
    auto ep = acceptor_.local_endpoint(ec);
    return ec ? 0 : ep.port();
}

std::string AdminServer::Bound() const {
    error_code ec;
    auto ep = acceptor_.local_endpoint(ec);
    if (ec) return "?";
    const std::string host = ep.address().to_string();
    // The brackets let an IPv6 result be read back by Parse.
    return (ep.address().is_v6() ? "[" + host + "]" : host) + ":" + std::to_string(ep.port());
}

void AdminServer::Close() {
    error_code ignored;
    acceptor_.close(ignored);
}

void AdminServer::Accept() {
    acceptor_.async_accept([this](error_code ec, tcp::socket socket) {
        // The abort is tested first, so a wait cancelled by Close ends without reading the
        // acceptor.
        if (ec == net::error::operation_aborted || !acceptor_.is_open()) return;
        if (!ec) {
            // A Connection counts itself while it exists, so at 16 live ones a new socket is
            // closed without an answer. A failed accept skips this and waits for the next.
            if (*open_ >= kMaxConnections) {
                error_code ignored;
                socket.close(ignored);
            } else {
                std::make_shared<Connection>(std::move(socket), handler_, open_)->Start();
            }
        }
        Accept();
    });
}

std::string AdminServer::Respond(const std::string& head, const Handler& handler) {
    const auto lineEnd = head.find("\r\n");
    const std::string line = head.substr(0, lineEnd);
    const auto s1 = line.find(' ');
    // "GET /metrics?x=1 HTTP/1.1" has its spaces at 3 and 16, so the path is the 12 characters
    // between, later cut at '?' to "/metrics".
    const auto s2 = s1 == std::string::npos ? std::string::npos : line.find(' ', s1 + 1);
    if (s2 == std::string::npos || line.compare(s2 + 1, 5, "HTTP/") != 0)
        return Http(400, "text/plain", "not an HTTP request\n", false);
    const std::string method = line.substr(0, s1);
    std::string path = line.substr(s1 + 1, s2 - s1 - 1);
    if (method != "GET" && method != "HEAD" && method != "POST")
        return Http(405, "text/plain", "only GET, HEAD and POST\n", false);
    path = path.substr(0, path.find('?'));
    // The handler sees HEAD as GET, so both get the same status and headers.
    const Answer a = handler(method == "HEAD" ? "GET" : method, path);
    return Http(a.status, a.contentType, a.body, method == "HEAD");
}

}  // namespace bv
