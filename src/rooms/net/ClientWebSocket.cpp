/*
 * Runs the client's side of a WebSocket connection to the room service, plain or over TLS. A Conn
 * goes through resolve, connect, an optional TLS handshake and the upgrade, then keeps one read
 * pending and sends its queue one message at a time. Nothing advances unless Poll, or briefly the
 * destructor, runs the io_context, so handlers and events run on the calling thread and no state
 * is locked. ClientWebSocket holds one current connection, whose events are passed on, one set
 * aside that stays open unheard, and a list of those still closing.
 */
#include "rooms/net/ClientWebSocket.h"

#include <algorithm>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <random>
#include <vector>

namespace bv {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

namespace {

std::chrono::steady_clock::duration Seconds(double s) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(s));
}

// A client's text frame, masked as a client's must be.
std::string MaskedTextFrame(const std::string& text, std::uint32_t key) {
    // 0x81 marks a final text frame, and 0x80 in the next byte says that a mask follows. A length
    // of 5 gives 0x85; 300 gives 0xFE, then 0x01 0x2C; above 65535 the length takes eight bytes,
    // most significant first.
    std::string f(1, static_cast<char>(0x81));
    const std::uint64_t n = text.size();
    if (n < 126) {
        f.push_back(static_cast<char>(0x80 | n));
    } else if (n <= 0xFFFF) {
        f.push_back(static_cast<char>(0x80 | 126));
        for (int i = 1; i >= 0; --i) f.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    } else {
        f.push_back(static_cast<char>(0x80 | 127));
        for (int i = 7; i >= 0; --i) f.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    }
    // The receiver unmasks with these four bytes as sent, so the same array must serve for the
    // header and for the XOR.
    const char mask[4] = {static_cast<char>(key >> 24), static_cast<char>(key >> 16),
                          static_cast<char>(key >> 8), static_cast<char>(key)};
    f.append(mask, 4);
    for (std::size_t i = 0; i < text.size(); ++i) f.push_back(text[i] ^ mask[i % 4]);
    return f;
}

// The stream under the WebSocket one, which writes what it was given to carry (the first
// frames, masked) in the same write as the first thing written through it: the upgrade
// request. The service reads frames that follow the request at once, so the hello and a join
// have their answers with the upgrade's, a round trip sooner than when sent after it.
template <class Next>
class FirstFlight {
  public:
    using executor_type = typename Next::executor_type;
    template <class... Args>
    explicit FirstFlight(Args&&... args) : next_(std::forward<Args>(args)...) {}

    executor_type get_executor() noexcept { return next_.get_executor(); }
    Next& next_layer() noexcept { return next_; }
    const Next& next_layer() const noexcept { return next_; }
    // Must be called before the write it is to join. An empty string leaves writes unchanged.
    void Carry(std::string bytes) { carried_ = std::move(bytes); }

    template <class Buffers, class Handler>
    void async_read_some(const Buffers& buffers, Handler&& handler) {
        next_.async_read_some(buffers, std::forward<Handler>(handler));
    }
    template <class Buffers, class Handler>
    void async_write_some(const Buffers& buffers, Handler&& handler) {
        if (carried_.empty()) {
            next_.async_write_some(buffers, std::forward<Handler>(handler));
            return;
        }
        // The caller's buffers and the carried bytes are joined in a string that the completion
        // handler owns, because it must outlive the asynchronous write.
        auto whole = std::make_shared<std::string>(beast::buffers_to_string(buffers));
        const std::size_t asked = whole->size();
        *whole += carried_;
        // Cleared before the write starts, so that later writes pass straight through and the
        // frames go out once.
        carried_.clear();
        // Writes everything, then reports only the caller's share: a 200-byte request with 50
        // carried bytes sends 250 and reports 200. A larger count than was asked for would break
        // the caller's own accounting.
        net::async_write(
            next_, net::buffer(*whole),
            [whole, asked, h = std::forward<Handler>(handler)](
                beast::error_code ec, std::size_t) mutable { h(ec, ec ? std::size_t{0} : asked); });
    }

  private:
    Next next_;
    std::string carried_;
};

// Beast finds teardown by the stream's type and has none for this wrapper, so this one and the
// asynchronous one below hand the work to the wrapped stream.
template <class Next>
void teardown(beast::role_type role, FirstFlight<Next>& s, beast::error_code& ec) {
    using websocket::teardown;
    teardown(role, s.next_layer(), ec);
}

template <class Next, class Handler>
void async_teardown(beast::role_type role, FirstFlight<Next>& s, Handler&& handler) {
    using websocket::async_teardown;
    async_teardown(role, s.next_layer(), std::forward<Handler>(handler));
}

class Connection {
  public:
    virtual ~Connection() = default;
    virtual void Start() = 0;
    virtual void Send(std::string text) = 0;
    // Sends what is queued, then a close; the connection reports nothing more.
    virtual void CloseGracefully() = 0;
    virtual void Abort() = 0;
    virtual bool Done() const = 0;
    virtual bool Open() const = 0;
};

// Passes the Connection itself along, so that the receiver can tell the current one from one it
// has let go.
struct ConnectionEvents {
    virtual ~ConnectionEvents() = default;
    virtual void OnOpened(Connection* c) = 0;
    virtual void OnText(Connection* c, const std::string& text) = 0;
    virtual void OnEnded(Connection* c, DisconnectCause cause, const std::string& detail) = 0;
};

// Each pending operation's handler holds a shared_ptr to the Conn, so it must be created by
// make_shared and lives until its last handler has run, even if the owner drops it first.
template <class Stream>
class Conn : public Connection, public std::enable_shared_from_this<Conn<Stream>> {
  public:
    template <class... Args>
    Conn(ConnectionEvents& events, net::io_context& ioc, ServiceAddress address,
         const ServiceSettings& s, Args&&... args)
        : events_(events),
          resolver_(ioc),
          ws_(ioc, std::forward<Args>(args)...),
          address_(std::move(address)),
          settings_(s) {}

    void Start() override {
        resolver_.async_resolve(
            address_.host, address_.port,
            [self = this->shared_from_this()](beast::error_code ec, tcp::resolver::results_type r) {
                if (ec) return self->Fail(ec, "resolve");
                self->Connect(r);
            });
    }

    void Send(std::string text) override {
        // Text given after a close was requested, or after the end, is dropped silently. Before
        // the upgrade it only waits in queue_.
        if (done_ || closeRequested_) return;
        queue_.push_back(std::move(text));
        if (open_ && !writing_) DoWrite();
    }

    void CloseGracefully() override {
        if (done_) return;
        closeRequested_ = true;
        quiet_ = true;
        // Before the upgrade has finished no close frame can be sent, so the socket is just closed
        // and text still in queue_ is dropped.
        if (!open_) return Abort();
        // While a write is running, its handler empties the queue and then calls DoClose.
        if (!writing_) DoClose();
    }

    // The flags are set before the socket closes: pending operations then end with an error, and
    // Fail returns at once without reporting it.
    void Abort() override {
        quiet_ = true;
        done_ = true;
        beast::error_code ec;
        beast::get_lowest_layer(ws_).socket().close(ec);
    }

    bool Done() const override { return done_; }
    bool Open() const override { return open_ && !done_; }

  private:
    void Connect(const tcp::resolver::results_type& results) {
        // This deadline covers the attempts on the resolved addresses together, and the TLS
        // handshake after them, until Handshake lifts it. Resolving the name is not covered.
        beast::get_lowest_layer(ws_).expires_after(Seconds(settings_.connectTimeoutSeconds));
        beast::get_lowest_layer(ws_).async_connect(
            results, [self = this->shared_from_this()](beast::error_code ec, const tcp::endpoint&) {
                if (ec) return self->Fail(ec, "connect");
                beast::error_code ignored;
                // Small messages go out without waiting to be merged with later ones. If the
                // option cannot be set the connection still works, so the error is ignored.
                beast::get_lowest_layer(self->ws_).socket().set_option(tcp::no_delay(true),
                                                                       ignored);
                self->SecureThenHandshake();
            });
    }

    void SecureThenHandshake() {
        // The type must match TlsStream exactly. If the layers of that alias change and this does
        // not, the branch is left out and Handshake runs without a TLS handshake before it.
        if constexpr (std::is_same_v<
                          Stream,
                          websocket::stream<FirstFlight<beast::ssl_stream<beast::tcp_stream>>>>) {
            // The TLS handshake works on the stream below FirstFlight, so it does not pass through
            // the carrying write.
            auto& tls = ws_.next_layer().next_layer();
            // Sends the host name in the handshake, so that a server with several names can pick
            // its certificate.
            if (!SSL_set_tlsext_host_name(tls.native_handle(), address_.host.c_str())) {
                return Fail(beast::error_code(static_cast<int>(::ERR_get_error()),
                                              net::error::get_ssl_category()),
                            "tls");
            }
            // verify_peer alone checks the certificate chain; this also requires the certificate
            // to be for the host asked for.
            tls.set_verify_callback(ssl::host_name_verification(address_.host));
            tls.async_handshake(ssl::stream_base::client,
                                [self = this->shared_from_this()](beast::error_code ec) {
                                    if (ec) return self->Fail(ec, "tls handshake");
                                    self->Handshake();
                                });
        } else {
            Handshake();
        }
    }

    void Handshake() {
        // The WebSocket stream has timeouts of its own, and Beast requires the one of the TCP
        // stream below to be off while they are in use.
        beast::get_lowest_layer(ws_).expires_never();
        websocket::stream_base::timeout t{};
        // Beast applies this limit to the closing handshake as well, so DoClose cannot wait
        // forever on a silent service.
        t.handshake_timeout = Seconds(settings_.connectTimeoutSeconds);
        t.idle_timeout = websocket::stream_base::none();  // the heartbeat watches instead
        t.keep_alive_pings = false;
        ws_.set_option(t);
        // 4 MiB for one message; a larger one fails the read and so ends the connection.
        ws_.read_message_max(1 << 22);
        // What is queued already (the hello, and a join sent on to this node) goes with the
        // upgrade request.
        std::string first;
        // Every frame gets a fresh mask key. The queue is emptied afterwards, or DoWrite would
        // send the same messages again once the connection is open.
        for (const std::string& text : queue_) first += MaskedTextFrame(text, masks_());
        queue_.clear();
        ws_.next_layer().Carry(std::move(first));
        ws_.async_handshake(address_.host + ":" + address_.port, address_.path,
                            [self = this->shared_from_this()](beast::error_code ec) {
                                if (ec) return self->Fail(ec, "handshake");
                                // Set before OnOpened, so that a Send made from inside that
                                // callback is written at once.
                                self->open_ = true;
                                self->ws_.text(true);
                                if (!self->quiet_) self->events_.OnOpened(self.get());
                                // Text may have been queued while the upgrade was under way. If
                                // OnOpened has already started a write, that one goes through the
                                // queue, and a second at the same time is not allowed.
                                if (!self->queue_.empty() && !self->writing_) self->DoWrite();
                                self->DoRead();
                            });
    }

    void DoRead() {
        ws_.async_read(buffer_,
                       [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                           if (ec) return self->Fail(ec, "read");
                           std::string text = beast::buffers_to_string(self->buffer_.data());
                           // The text is copied out and the buffer emptied before the callback, as
                           // the next read would otherwise append to the old message.
                           self->buffer_.consume(self->buffer_.size());
                           if (!self->quiet_) self->events_.OnText(self.get(), text);
                           // The callback may have aborted the connection. A quiet one goes on
                           // reading and drops the text, which also lets it take in the service's
                           // close.
                           if (!self->done_) self->DoRead();
                       });
    }

    void DoWrite() {
        writing_ = true;
        // The buffer points into the front element, which therefore stays in the queue until the
        // write is done. Adding to the back of a deque does not move it.
        ws_.async_write(net::buffer(queue_.front()),
                        [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                            self->writing_ = false;
                            if (ec) return self->Fail(ec, "write");
                            self->queue_.pop_front();
                            if (!self->queue_.empty()) return self->DoWrite();
                            if (self->closeRequested_) self->DoClose();
                        });
    }

    void DoClose() {
        ws_.async_close(
            websocket::close_code::normal,
            [self = this->shared_from_this()](beast::error_code) { self->done_ = true; });
    }

    void Fail(beast::error_code ec, const char* what) {
        // A broken connection can fail its read and its write; only the first is reported.
        if (done_) return;
        done_ = true;
        if (quiet_) return;
        DisconnectCause cause = DisconnectCause::ConnectionLost;
        std::string detail = std::string(what) + ": " + ec.message();
        if (!open_) {
            cause = DisconnectCause::ConnectFailed;
        } else if (ec == websocket::error::closed) {
            auto r = ws_.reason();
            // A close with the policy error code counts as a kick, any other close frame as the
            // service closing. With the reason "full" the detail reads "closed by the service:
            // full".
            cause = r.code == websocket::close_code::policy_error ? DisconnectCause::Kicked
                                                                  : DisconnectCause::ServerClosed;
            detail = "closed by the service" +
                     (r.reason.empty() ? std::string() : ": " + std::string(r.reason.c_str()));
        }
        events_.OnEnded(this, cause, detail);
    }

    ConnectionEvents& events_;
    tcp::resolver resolver_;
    Stream ws_;
    ServiceAddress address_;
    ServiceSettings settings_;
    beast::flat_buffer buffer_;
    std::deque<std::string> queue_;
    std::mt19937 masks_{std::random_device{}()};
    // Never cleared, so that Fail can tell a failed attempt from the loss of a connection that was
    // open; Open() tests done_ as well.
    bool open_ = false;
    bool done_ = false;
    // Silences events only; reads, writes and the close go on.
    bool quiet_ = false;
    bool closeRequested_ = false;
    bool writing_ = false;
};

using PlainStream = websocket::stream<FirstFlight<beast::tcp_stream>>;
using TlsStream = websocket::stream<FirstFlight<beast::ssl_stream<beast::tcp_stream>>>;

}  // namespace

struct ClientWebSocket::Impl : ConnectionEvents {
    explicit Impl(ClientWebSocket::Events& e) : events(e) {}

    void OnOpened(Connection* c) override {
        if (c == current.get()) events.OnOpened();
    }
    void OnText(Connection* c, const std::string& text) override {
        if (c == current.get()) events.OnText(text);
    }
    void OnEnded(Connection* c, DisconnectCause cause, const std::string& detail) override {
        if (c != current.get()) return;
        // Dropped before the callback, so that Connected() is already false there and the callback
        // may start a new connection. The handler still holds the Conn that is calling.
        current.reset();
        events.OnEnded(cause, detail);
    }

    ClientWebSocket::Events& events;
    // The hint of 1 promises that only one thread runs the context, so Poll and the destructor
    // must not run at the same time.
    net::io_context ioc{1};
    std::optional<ssl::context> tls;
    std::shared_ptr<Connection> current;
    std::shared_ptr<Connection> aside;  // open, unheard
    std::vector<std::shared_ptr<Connection>> closing;
};

ClientWebSocket::ClientWebSocket(Events& events) : impl_(std::make_unique<Impl>(events)) {}

ClientWebSocket::~ClientWebSocket() {
    Close();
    CloseAside();
    // Give a leave and a close already queued a moment to go out.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    // Runs in slices of 10 ms to notice early that everything is done, for about 200 ms at most.
    while (std::chrono::steady_clock::now() < until) {
        bool busy = false;
        for (auto& c : impl_->closing) busy = busy || !c->Done();
        if (!busy) break;
        // A context that ran out of work stays stopped, and run_for would return at once without
        // this.
        impl_->ioc.restart();
        impl_->ioc.run_for(std::chrono::milliseconds(10));
    }
    for (auto& c : impl_->closing) c->Abort();
    impl_->ioc.restart();
    // Lets the handlers of the aborted operations run while the object they refer to still exists.
    impl_->ioc.poll();
}

// False means only that the certificates to verify against could not be loaded, and no connection
// is current then. True means the attempt has started; a network failure comes later through
// OnEnded.
bool ClientWebSocket::Connect(const ServiceAddress& address, const ServiceSettings& settings) {
    Close();
    if (address.tls) {
        impl_->tls.emplace(ssl::context::tls_client);
        beast::error_code ec;
        if (settings.caFile.empty()) {
            impl_->tls->set_default_verify_paths(ec);
        } else {
            impl_->tls->load_verify_file(settings.caFile, ec);
        }
        if (ec) return false;
        impl_->tls->set_verify_mode(ssl::verify_peer);
        impl_->current =
            std::make_shared<Conn<TlsStream>>(*impl_, impl_->ioc, address, settings, *impl_->tls);
    } else {
        impl_->current = std::make_shared<Conn<PlainStream>>(*impl_, impl_->ioc, address, settings);
    }
    impl_->current->Start();
    return true;
}

void ClientWebSocket::Close() {
    if (!impl_->current) return;
    impl_->current->CloseGracefully();
    // The move leaves current empty, so a second Close does nothing and late events no longer
    // match it.
    impl_->closing.push_back(std::move(impl_->current));
}

void ClientWebSocket::Abort() {
    if (!impl_->current) return;
    impl_->current->Abort();
    impl_->closing.push_back(std::move(impl_->current));
}

// Only one connection can be aside: an earlier one is closed first, even when there is no current
// one to take its place.
void ClientWebSocket::SetAside() {
    CloseAside();
    impl_->aside = std::move(impl_->current);
}

void ClientWebSocket::CloseAside() {
    if (!impl_->aside) return;
    impl_->aside->CloseGracefully();
    impl_->closing.push_back(std::move(impl_->aside));
}

void ClientWebSocket::Send(std::string text) {
    if (impl_->current) impl_->current->Send(std::move(text));
}

// Runs the handlers that are ready and returns without waiting. Finished connections are removed
// after that, since callbacks may add to the closing list.
void ClientWebSocket::Poll() {
    impl_->ioc.restart();
    impl_->ioc.poll();
    auto& closing = impl_->closing;
    closing.erase(std::remove_if(closing.begin(), closing.end(),
                                 [](const std::shared_ptr<Connection>& c) { return c->Done(); }),
                  closing.end());
}

// True from the start of an attempt, while Open() waits for the upgrade to finish.
bool ClientWebSocket::Connected() const { return impl_->current != nullptr; }

bool ClientWebSocket::Open() const { return impl_->current && impl_->current->Open(); }

}  // namespace bv
