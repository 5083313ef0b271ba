#include "rooms/net/ClientWebSocket.h"

#include <algorithm>
#include <boost/asio/ssl/host_name_verification.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <deque>
#include <optional>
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

struct ConnectionEvents {
    virtual ~ConnectionEvents() = default;
    virtual void OnOpened(Connection* c) = 0;
    virtual void OnText(Connection* c, const std::string& text) = 0;
    virtual void OnEnded(Connection* c, DisconnectCause cause, const std::string& detail) = 0;
};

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
        if (done_ || closeRequested_) return;
        queue_.push_back(std::move(text));
        if (open_ && !writing_) DoWrite();
    }

    void CloseGracefully() override {
        if (done_) return;
        closeRequested_ = true;
        quiet_ = true;
        if (!open_) return Abort();
        if (!writing_) DoClose();
    }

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
        beast::get_lowest_layer(ws_).expires_after(Seconds(settings_.connectTimeoutSeconds));
        beast::get_lowest_layer(ws_).async_connect(
            results, [self = this->shared_from_this()](beast::error_code ec, const tcp::endpoint&) {
                if (ec) return self->Fail(ec, "connect");
                beast::error_code ignored;
                beast::get_lowest_layer(self->ws_).socket().set_option(tcp::no_delay(true),
                                                                       ignored);
                self->SecureThenHandshake();
            });
    }

    void SecureThenHandshake() {
        if constexpr (std::is_same_v<Stream,
                                     websocket::stream<beast::ssl_stream<beast::tcp_stream>>>) {
            if (!SSL_set_tlsext_host_name(ws_.next_layer().native_handle(),
                                          address_.host.c_str())) {
                return Fail(beast::error_code(static_cast<int>(::ERR_get_error()),
                                              net::error::get_ssl_category()),
                            "tls");
            }
            ws_.next_layer().set_verify_callback(ssl::host_name_verification(address_.host));
            ws_.next_layer().async_handshake(
                ssl::stream_base::client, [self = this->shared_from_this()](beast::error_code ec) {
                    if (ec) return self->Fail(ec, "tls handshake");
                    self->Handshake();
                });
        } else {
            Handshake();
        }
    }

    void Handshake() {
        beast::get_lowest_layer(ws_).expires_never();
        websocket::stream_base::timeout t{};
        t.handshake_timeout = Seconds(settings_.connectTimeoutSeconds);
        t.idle_timeout = websocket::stream_base::none();  // the heartbeat watches instead
        t.keep_alive_pings = false;
        ws_.set_option(t);
        ws_.read_message_max(1 << 22);
        ws_.async_handshake(address_.host + ":" + address_.port, address_.path,
                            [self = this->shared_from_this()](beast::error_code ec) {
                                if (ec) return self->Fail(ec, "handshake");
                                self->open_ = true;
                                self->ws_.text(true);
                                if (!self->quiet_) self->events_.OnOpened(self.get());
                                if (!self->queue_.empty() && !self->writing_) self->DoWrite();
                                self->DoRead();
                            });
    }

    void DoRead() {
        ws_.async_read(buffer_,
                       [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                           if (ec) return self->Fail(ec, "read");
                           std::string text = beast::buffers_to_string(self->buffer_.data());
                           self->buffer_.consume(self->buffer_.size());
                           if (!self->quiet_) self->events_.OnText(self.get(), text);
                           if (!self->done_) self->DoRead();
                       });
    }

    void DoWrite() {
        writing_ = true;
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
        if (done_) return;
        done_ = true;
        if (quiet_) return;
        DisconnectCause cause = DisconnectCause::ConnectionLost;
        std::string detail = std::string(what) + ": " + ec.message();
        if (!open_) {
            cause = DisconnectCause::ConnectFailed;
        } else if (ec == websocket::error::closed) {
            auto r = ws_.reason();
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
    bool open_ = false;
    bool done_ = false;
    bool quiet_ = false;
    bool closeRequested_ = false;
    bool writing_ = false;
};

using PlainStream = websocket::stream<beast::tcp_stream>;
using TlsStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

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
        current.reset();
        events.OnEnded(cause, detail);
    }

    ClientWebSocket::Events& events;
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
    while (std::chrono::steady_clock::now() < until) {
        bool busy = false;
        for (auto& c : impl_->closing) busy = busy || !c->Done();
        if (!busy) break;
        impl_->ioc.restart();
        impl_->ioc.run_for(std::chrono::milliseconds(10));
    }
    for (auto& c : impl_->closing) c->Abort();
    impl_->ioc.restart();
    impl_->ioc.poll();
}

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
    impl_->closing.push_back(std::move(impl_->current));
}

void ClientWebSocket::Abort() {
    if (!impl_->current) return;
    impl_->current->Abort();
    impl_->closing.push_back(std::move(impl_->current));
}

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

void ClientWebSocket::Poll() {
    impl_->ioc.restart();
    impl_->ioc.poll();
    auto& closing = impl_->closing;
    closing.erase(std::remove_if(closing.begin(), closing.end(),
                                 [](const std::shared_ptr<Connection>& c) { return c->Done(); }),
                  closing.end());
}

bool ClientWebSocket::Connected() const { return impl_->current != nullptr; }

bool ClientWebSocket::Open() const { return impl_->current && impl_->current->Open(); }

}  // namespace bv
