/*
 * Turns asynchronous Asio operations into blocking calls that speak the Redis protocol over plain
 * TCP or TLS. Open resolves, connects, shakes hands and logs in; after that Append only collects
 * bytes, and Next sends them and hands back one reply per call, in the order of the commands. Both
 * sides share the state in Impl: the sockets, the outgoing bytes, the hiredis parser and the flag
 * that says the connection is usable. A failure in Next closes the connection, and Open has to
 * succeed on it before Next works again.
 */
#include "rooms/net/RedisConnection.h"

#include <hiredis/hiredis.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>

namespace bv {

namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

// Frees the nested elements of an array reply too, so no pointer into a reply may outlive its
// Reply.
void RedisConnection::ReplyFree::operator()(redisReply* r) const {
    if (r != nullptr) freeReplyObject(r);
}

struct RedisConnection::Impl {
    explicit Impl(double seconds)
        : timeout(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
              std::chrono::duration<double>(seconds))) {}
    ~Impl() {
        Close();
        if (reader != nullptr) redisReaderFree(reader);
    }

    // Runs the operation that `start` began until its handler ran or the timeout passed; on
    // a timeout the socket is closed and the handler runs with the abort.
    template <class Start>
    error_code Run(Start start) {
        std::optional<error_code> result;
        // The handler keeps only the error code; callers that need more, such as a byte count,
        // wrap it and store that first.
        start([&result](error_code ec, auto&&...) { result = ec; });
        // An io_context that ran out of work stays stopped, and without the restart run_for would
        // return at once.
        io.restart();
        // Returns as soon as the operation is done, since no other work is pending.
        io.run_for(timeout);
        if (!result) {
            Close();
            // The aborted handler still refers to `result` and to the caller's locals, so it has
            // to run before this frame goes away.
            io.restart();
            io.run();
            return net::error::timed_out;
        }
        return *result;
    }

    void Close() {
        error_code ignored;
        // Closes the TCP socket under the TLS stream with no TLS shutdown, which would mean more
        // traffic with the peer.
        if (tls) tls->next_layer().close(ignored);
        plain.close(ignored);
    }

    template <class Buffers, class Handler>
    void Write(const Buffers& b, Handler&& h) {
        if (tls)
            net::async_write(*tls, b, std::forward<Handler>(h));
        else
            net::async_write(plain, b, std::forward<Handler>(h));
    }

    template <class Buffers, class Handler>
    void ReadSome(const Buffers& b, Handler&& h) {
        if (tls)
            tls->async_read_some(b, std::forward<Handler>(h));
        else
            plain.async_read_some(b, std::forward<Handler>(h));
    }

    std::chrono::steady_clock::duration timeout;
    // Declared before the sockets so that it is destroyed after them; they must not outlive it.
    net::io_context io{1};
    tcp::socket plain{io};
    std::unique_ptr<ssl::context> context;
    // Set only for a TLS endpoint; Write and ReadSome choose their path by it.
    std::unique_ptr<ssl::stream<tcp::socket>> tls;
    redisReader* reader = nullptr;
    std::string out;  // formatted commands not yet sent
    bool open = false;
};

RedisConnection::RedisConnection(double timeoutSeconds)
    : impl_(std::make_unique<Impl>(timeoutSeconds)) {}

// Defined here because the unique_ptr needs the complete Impl to delete it.
RedisConnection::~RedisConnection() = default;

bool RedisConnection::Open(const Endpoint& e, std::string& error) {
    Impl& d = *impl_;
    tcp::resolver resolver(d.io);
    tcp::resolver::results_type found;
    error_code ec = d.Run([&](auto handler) {
        resolver.async_resolve(e.host, std::to_string(e.port),
                               [&found, handler](error_code r, tcp::resolver::results_type res) {
                                   found = std::move(res);
                                   handler(r);
                               });
    });
    if (ec) {
        error = "cannot resolve " + e.host + ": " + ec.message();
        return false;
    }
    tcp::socket* socket = &d.plain;
    if (e.tls) {
        d.context = std::make_unique<ssl::context>(ssl::context::tls_client);
        d.context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                               ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                               ssl::context::no_tlsv1_1);
        d.context->set_verify_mode(ssl::verify_peer);
        if (e.caFile.empty())
            d.context->set_default_verify_paths(ec);
        else
            d.context->load_verify_file(e.caFile, ec);
        if (ec) {
            error = "cannot use the CA file " + e.caFile + ": " + ec.message();
            return false;
        }
        d.tls = std::make_unique<ssl::stream<tcp::socket>>(d.io, *d.context);
        SSL* ssl = d.tls->native_handle();
        // The certificate must name the host the node was told to reach: an IP address
        // checked as one, a name as a DNS name, which also goes out as the server name.
        error_code notIp;
        net::ip::make_address(e.host, notIp);
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
        if (!notIp) {
            X509_VERIFY_PARAM_set1_ip_asc(param, e.host.c_str());
        } else {
            SSL_set_tlsext_host_name(ssl, e.host.c_str());
            X509_VERIFY_PARAM_set1_host(param, e.host.c_str(), 0);
        }
        // TCP connects on the socket inside the TLS stream, and `plain` stays unopened.
        socket = &d.tls->next_layer();
    }
    // Tries the resolved addresses in turn until one connects, all within one timeout.
    ec = d.Run([&](auto handler) { net::async_connect(*socket, found, handler); });
    if (ec) {
        error = ec.message();
        return false;
    }
    error_code ignored;
    // Small commands go out at once instead of waiting to be merged; a failure here costs only
    // speed.
    socket->set_option(tcp::no_delay(true), ignored);
    if (e.tls) {
        ec =
            d.Run([&](auto handler) { d.tls->async_handshake(ssl::stream_base::client, handler); });
        if (ec) {
            error = "TLS handshake: " + ec.message();
            d.Close();
            return false;
        }
    }
    // A new parser and an empty buffer keep half-read replies and unsent commands of an earlier
    // connection out of this one. Commands appended before Open are dropped here as well.
    if (d.reader != nullptr) redisReaderFree(d.reader);
    d.reader = redisReaderCreate();
    d.out.clear();
    // Set before the login, because AUTH goes through Next, which refuses to work while this is
    // false.
    d.open = true;
    if (!e.password.empty()) {
        std::vector<std::string> auth{"AUTH"};
        // AUTH takes either the password alone, for the default user, or the user and then the
        // password.
        if (!e.user.empty()) auth.push_back(e.user);
        auth.push_back(e.password);
        Reply r = Command(auth, error);
        // Next has already closed the connection and set the error.
        if (!r) return false;
        if (r->type != REDIS_REPLY_STATUS) {
            // Redis's own words, which never hold the password.
            error = "AUTH refused: " +
                    (r->type == REDIS_REPLY_ERROR ? std::string(r->str, r->len) : "unexpected");
            d.Close();
            d.open = false;
            return false;
        }
    }
    return true;
}

void RedisConnection::Append(const std::vector<std::string>& args) {
    std::vector<const char*> argv;
    std::vector<std::size_t> lengths;
    for (const std::string& a : args) {
        argv.push_back(a.data());
        lengths.push_back(a.size());
    }
    char* command = nullptr;
    // Lengths are passed along, so arguments may hold spaces, line breaks or zero bytes. GET with
    // the key "a" becomes 20 bytes: an array header of 4, then 9 for GET and 7 for the key, each
    // with its length prefix.
    const int n = redisFormatCommandArgv(&command, static_cast<int>(argv.size()), argv.data(),
                                         lengths.data());
    if (n > 0) impl_->out.append(command, static_cast<std::size_t>(n));
    redisFreeCommand(command);
}

RedisConnection::Reply RedisConnection::Next(std::string& error) {
    Impl& d = *impl_;
    if (!d.open) {
        error = "not connected";
        return nullptr;
    }
    // After a failure a late reply could be taken for the answer to a later command, so the
    // connection is given up rather than reused.
    auto fail = [&](const std::string& why) {
        error = why;
        d.Close();
        d.open = false;
        return nullptr;
    };
    // After three Appends the first Next sends all three commands, and the next two calls find
    // this empty and only read.
    if (!d.out.empty()) {
        error_code ec = d.Run([&](auto handler) { d.Write(net::buffer(d.out), handler); });
        if (ec) return fail(ec == net::error::timed_out ? "no answer in time" : ec.message());
        d.out.clear();
    }
    for (;;) {
        void* raw = nullptr;
        // The parser is asked before the socket, because one read may have brought several
        // replies; waiting for more bytes first could stall on a reply already here. A null `raw`
        // with REDIS_OK means the reply is still incomplete.
        if (redisReaderGetReply(d.reader, &raw) != REDIS_OK)
            return fail(std::string("a reply that is not Redis's protocol: ") + d.reader->errstr);
        if (raw != nullptr) return Reply(static_cast<redisReply*>(raw));
        char buf[16384];
        std::size_t got = 0;
        // Each read gets the full timeout again, so a long reply may take longer in total as long
        // as bytes keep coming.
        error_code ec = d.Run([&](auto handler) {
            d.ReadSome(net::buffer(buf), [&got, handler](error_code r, std::size_t n) {
                got = n;
                handler(r);
            });
        });
        // stream_truncated is a TLS peer that closed TCP without ending the TLS session first.
        if (ec == net::error::eof || ec == ssl::error::stream_truncated)
            return fail("the server closed the connection");
        if (ec) return fail(ec == net::error::timed_out ? "no answer in time" : ec.message());
        redisReaderFeed(d.reader, buf, got);
    }
}

// Call it only when no earlier reply is outstanding, or it returns that reply instead of the one
// to `args`.
RedisConnection::Reply RedisConnection::Command(const std::vector<std::string>& args,
                                                std::string& error) {
    Append(args);
    return Next(error);
}

bool RedisConnection::LoadCredentials(const std::string& file, std::string& user,
                                      std::string& password, std::string& error) {
    user.clear();
    password.clear();
    if (file.empty()) {
        if (const char* u = std::getenv("BRIMVALE_REDIS_USER")) user = u;
        if (const char* p = std::getenv("BRIMVALE_REDIS_PASSWORD")) password = p;
        // A password alone is fine and means the default user. With neither variable set the call
        // succeeds with both empty, and Open then skips AUTH.
        if (!user.empty() && password.empty()) {
            error = "BRIMVALE_REDIS_USER is set without BRIMVALE_REDIS_PASSWORD";
            return false;
        }
        return true;
    }
    std::ifstream in(file);
    if (!in) {
        error = "cannot read the redis password file " + file;
        return false;
    }
    std::vector<std::string> lines;
    std::string line;
    // Blank lines are skipped, and a third filled line is enough to refuse the file, so reading
    // stops there.
    while (lines.size() < 3 && std::getline(in, line)) {
        // Files with Windows line ends would otherwise leave a carriage return at the end of the
        // password.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) lines.push_back(line);
    }
    if (lines.empty() || lines.size() > 2) {
        error = "the redis password file " + file +
                " must hold the password, or the user and then the password, one a line";
        return false;
    }
    if (lines.size() == 2) user = lines[0];
    // The last line is the password in both layouts: the only line of one, or the second of two.
    password = lines.back();
    return true;
}

}  // namespace bv
