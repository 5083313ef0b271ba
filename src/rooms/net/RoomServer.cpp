#include "rooms/net/RoomServer.h"

#include <algorithm>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <chrono>
#include <deque>
#include <optional>
#include <unordered_map>

#include "rooms/MemoryRoomDirectory.h"
#include "rooms/MessageCodec.h"
#include "rooms/RoomEngine.h"
#include "rooms/SteadyClock.h"

namespace bv {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

namespace {

// A message larger than this is not even read: the connection closes at once.
constexpr std::size_t kHardFrameCap = 1 << 22;
constexpr std::size_t kReadChunk = 4096;

std::string Endpoint(const tcp::socket& s) {
    beast::error_code ec;
    auto ep = s.remote_endpoint(ec);
    if (ec) return "?";
    return ep.address().to_string() + ":" + std::to_string(ep.port());
}

}  // namespace

class SessionBase {
  public:
    virtual ~SessionBase() = default;
    virtual void Send(std::shared_ptr<const std::string> text) = 0;
    // Closes the socket at once; the pending operations end with "aborted".
    virtual void Shutdown() = 0;
    // Says goodbye ("going away") after what is queued, for a server that is stopping.
    virtual void GoAway() = 0;
};

struct RoomServer::Impl : RoomSink, std::enable_shared_from_this<RoomServer::Impl> {
    Impl(const RoomSettings& s, LogFn l)
        : settings(s),
          log(std::move(l)),
          engine(settings, clock, directory, *this, [this](const std::string& line) { Log(line); }),
          acceptor(ioc),
          ticker(ioc) {}

    void Log(const std::string& line) {
        if (log) log(line);
    }

    void Deliver(const std::vector<PeerId>& peers, const msg::ServerMessage& message) override {
        // Encoded once for every receiver; the receivers are looked up and sent to one by
        // one, so a session that has gone meanwhile is only skipped.
        auto text = std::make_shared<const std::string>(codec::Encode(message));
        for (PeerId p : peers) {
            auto it = sessions.find(p);
            if (it == sessions.end()) continue;
            if (auto s = it->second.lock()) s->Send(text);
        }
    }

    void Join(PeerId id, const std::weak_ptr<SessionBase>& s, const std::string& label) {
        sessions[id] = s;
        engine.AddPeer(id, label);
    }
    void Leave(PeerId id) {
        if (sessions.erase(id) != 0) engine.DropPeer(id);
    }

    void Accept();

    // Sessions and the handlers that hold them (and this) would otherwise keep each other
    // alive: close every socket and let the aborted operations finish.
    void Drain() {
        if (drained) return;
        drained = true;
        stopping = true;
        beast::error_code ec;
        acceptor.close(ec);
        ticker.cancel();
        std::vector<std::shared_ptr<SessionBase>> live;
        for (auto& weak : everySession) {
            if (auto s = weak.lock()) live.push_back(s);
        }
        for (auto& s : live) s->Shutdown();
        live.clear();
        ioc.restart();
        ioc.run_for(std::chrono::seconds(2));
    }

    void Tick() {
        engine.Tick();
        everySession.erase(std::remove_if(everySession.begin(), everySession.end(),
                                          [](const auto& w) { return w.expired(); }),
                           everySession.end());
        if (IdleLongEnough()) {
            Log("no connection for " + std::to_string(int(settings.idleExitSeconds)) +
                " s: stopping");
            ioc.stop();
            return;
        }
        ticker.expires_after(std::chrono::milliseconds(250));
        ticker.async_wait([self = shared_from_this()](beast::error_code ec) {
            if (!ec) self->Tick();
        });
    }

    // A server started for the games of one machine goes away once none of them uses it.
    bool IdleLongEnough() {
        if (settings.idleExitSeconds <= 0) return false;
        const double now = clock.NowSeconds();
        if (!everySession.empty()) idleSince = now;
        return now - idleSince >= settings.idleExitSeconds;
    }

    RoomSettings settings;
    LogFn log;
    SteadyClock clock;
    double idleSince = clock.NowSeconds();
    MemoryRoomDirectory directory;
    RoomEngine engine;
    net::io_context ioc{1};
    std::optional<ssl::context> tls;
    tcp::acceptor acceptor;
    net::steady_timer ticker;
    std::unordered_map<PeerId, std::weak_ptr<SessionBase>> sessions;  // open ones, by peer
    std::vector<std::weak_ptr<SessionBase>> everySession;             // handshaking ones too
    PeerId nextPeer = 1;
    bool stopping = false;
    bool drained = false;
};

namespace {

template <class Stream>
class Session : public SessionBase, public std::enable_shared_from_this<Session<Stream>> {
  public:
    template <class... Args>
    Session(std::shared_ptr<RoomServer::Impl> server, PeerId id, std::string label, Args&&... args)
        : server_(std::move(server)),
          id_(id),
          label_(std::move(label)),
          ws_(std::forward<Args>(args)...),
          throttle_(ws_.get_executor()) {
        tokens_ = server_->settings.messageBurst;
        refilled_ = std::chrono::steady_clock::now();
    }

    void Run() {
        if constexpr (std::is_same_v<Stream,
                                     websocket::stream<beast::ssl_stream<beast::tcp_stream>>>) {
            beast::get_lowest_layer(ws_).expires_after(
                Seconds(server_->settings.handshakeTimeoutSeconds));
            ws_.next_layer().async_handshake(
                ssl::stream_base::server, [self = this->shared_from_this()](beast::error_code ec) {
                    if (ec) return self->Fail(ec, "tls handshake");
                    self->AcceptWebSocket();
                });
        } else {
            AcceptWebSocket();
        }
    }

    void Send(std::shared_ptr<const std::string> text) override {
        if (closing_) return;
        const auto& s = server_->settings;
        if (queue_.size() >= static_cast<std::size_t>(s.maxQueuedMessages) ||
            queuedBytes_ + text->size() > static_cast<std::size_t>(s.maxQueuedBytes)) {
            // A client that does not read is dropped alone; the close runs later, never from
            // inside the engine's delivery.
            server_->Log("disconnect " + label_ + ": stopped reading (send queue full)");
            closing_ = true;
            net::post(ws_.get_executor(), [self = this->shared_from_this()] { self->Abort(); });
            return;
        }
        queuedBytes_ += text->size();
        queue_.push_back(std::move(text));
        // Are we already writing?
        if (writing_ || !open_) return;
        DoWrite();
    }

    void GoAway() override {
        if (closing_ || !open_) return;
        goingAway_ = true;
        closeAfterWrites_ = true;
        if (!writing_) Close();
    }

    void Shutdown() override {
        closing_ = true;
        throttle_.cancel();
        beast::error_code ec;
        beast::get_lowest_layer(ws_).socket().close(ec);
    }

  private:
    static std::chrono::steady_clock::duration Seconds(double s) {
        return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(s));
    }

    void AcceptWebSocket() {
        beast::get_lowest_layer(ws_).expires_never();
        const auto& s = server_->settings;
        websocket::stream_base::timeout t{};
        t.handshake_timeout = Seconds(s.handshakeTimeoutSeconds);
        t.idle_timeout = Seconds(s.idleTimeoutSeconds);
        t.keep_alive_pings = false;
        ws_.set_option(t);
        ws_.set_option(websocket::stream_base::decorator([](websocket::response_type& res) {
            res.set(beast::http::field::server, "brimvale-rooms");
        }));
        ws_.read_message_max(kHardFrameCap);
        ws_.async_accept([self = this->shared_from_this()](beast::error_code ec) {
            if (ec) return self->Fail(ec, "handshake");
            self->open_ = true;
            self->ws_.text(true);
            self->server_->Join(self->id_, self, self->label_);
            if (!self->queue_.empty() && !self->writing_) self->DoWrite();
            self->DoRead();
        });
    }

    // Waits for a token of the rate limit before reading on: a client that sends too fast
    // is slowed down, and only it.
    void DoRead() {
        if (closing_) return;
        const auto& s = server_->settings;
        auto now = std::chrono::steady_clock::now();
        tokens_ = std::min<double>(
            s.messageBurst,
            tokens_ + std::chrono::duration<double>(now - refilled_).count() * s.messagesPerSecond);
        refilled_ = now;
        if (tokens_ < 1.0) {
            if (!throttled_) {
                throttled_ = true;
                server_->Log("throttled " + label_ + ": over " +
                             std::to_string(int(s.messagesPerSecond)) + " messages per second");
            }
            throttle_.expires_after(Seconds((1.0 - tokens_) / s.messagesPerSecond));
            throttle_.async_wait([self = this->shared_from_this()](beast::error_code ec) {
                if (!ec) self->DoRead();
            });
            return;
        }
        ws_.async_read_some(buffer_.prepare(kReadChunk),
                            [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                                self->OnRead(ec, n);
                            });
    }

    void OnRead(beast::error_code ec, std::size_t n) {
        if (ec) return Fail(ec, "read");
        const std::size_t limit = static_cast<std::size_t>(server_->settings.maxFrameBytes);
        if (!discarding_) {
            buffer_.commit(n);
            if (buffer_.size() > limit) {
                discarding_ = true;
                buffer_.consume(buffer_.size());
            }
        }
        if (!ws_.is_message_done()) return DoRead();
        tokens_ -= 1.0;
        if (discarding_) {
            discarding_ = false;
            Refuse("a message over " + std::to_string(limit) + " bytes");
        } else if (!ws_.got_text()) {
            buffer_.consume(buffer_.size());
            Refuse("a binary message");
        } else {
            std::string text = beast::buffers_to_string(buffer_.data());
            buffer_.consume(buffer_.size());
            auto d = codec::DecodeClient(text);
            if (!d.message) {
                Refuse(d.error);
            } else {
                switch (server_->engine.Handle(id_, *d.message)) {
                    case RoomEngine::Outcome::Accepted:
                    case RoomEngine::Outcome::Move:  // one engine: every room is its own
                        break;
                    case RoomEngine::Outcome::Refused:
                        CountRefusal();
                        break;
                    case RoomEngine::Outcome::Close:
                        closeAfterWrites_ = true;
                        if (!writing_) Close();
                        return;
                }
            }
        }
        DoRead();
    }

    void Refuse(const std::string& why) {
        server_->Log("refused " + label_ + ": " + why);
        Send(std::make_shared<const std::string>(
            codec::Encode(msg::ServerMessage{msg::Error{room_error::kBadRequest, why}})));
        CountRefusal();
    }

    void CountRefusal() {
        if (++refusals_ < server_->settings.maxRefusals || closing_) return;
        server_->Log("disconnect " + label_ + ": " + std::to_string(refusals_) +
                     " refused messages");
        closeAfterWrites_ = true;
        if (!writing_) Close();
    }

    void DoWrite() {
        writing_ = true;
        ws_.async_write(net::buffer(*queue_.front()),
                        [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                            self->OnWrite(ec);
                        });
    }

    void OnWrite(beast::error_code ec) {
        writing_ = false;
        if (ec) return Fail(ec, "write");
        queuedBytes_ -= queue_.front()->size();
        queue_.pop_front();
        if (!queue_.empty()) return DoWrite();
        if (closeAfterWrites_) Close();
    }

    void Close() {
        if (closing_) return;
        closing_ = true;
        ws_.async_close(
            goingAway_ ? websocket::close_code::going_away : websocket::close_code::policy_error,
            [self = this->shared_from_this()](beast::error_code) { self->End("closed"); });
    }

    void Abort() {
        beast::error_code ec;
        beast::get_lowest_layer(ws_).socket().close(ec);
        End("aborted");
    }

    void Fail(beast::error_code ec, const char* what) {
        // Ours: the server closed this connection, or the peer closed it properly.
        if (ec == net::error::operation_aborted || ec == websocket::error::closed) {
            return End("closed");
        }
        if (ec == beast::error::timeout) return End("timed out");
        return End(std::string(what) + ": " + ec.message());
    }

    void End(const std::string& why) {
        if (ended_) return;
        ended_ = true;
        closing_ = true;
        throttle_.cancel();
        if (open_) server_->Log("disconnect " + label_ + " (" + why + ")");
        server_->Leave(id_);
    }

    std::shared_ptr<RoomServer::Impl> server_;
    PeerId id_;
    std::string label_;
    Stream ws_;
    net::steady_timer throttle_;
    beast::flat_buffer buffer_;
    std::deque<std::shared_ptr<const std::string>> queue_;
    std::size_t queuedBytes_ = 0;
    double tokens_ = 0;
    std::chrono::steady_clock::time_point refilled_;
    int refusals_ = 0;
    bool open_ = false;
    bool discarding_ = false;
    bool throttled_ = false;
    bool closing_ = false;
    bool closeAfterWrites_ = false;
    bool writing_ = false;
    bool goingAway_ = false;
    bool ended_ = false;
};

using PlainStream = websocket::stream<beast::tcp_stream>;
using TlsStream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

}  // namespace

void RoomServer::Impl::Accept() {
    acceptor.async_accept(net::make_strand(ioc), [self = shared_from_this()](beast::error_code ec,
                                                                             tcp::socket socket) {
        if (ec) {
            if (ec != net::error::operation_aborted) self->Log("accept: " + ec.message());
            if (!self->stopping && ec != net::error::operation_aborted) self->Accept();
            return;
        }
        PeerId id = self->nextPeer++;
        std::string label = Endpoint(socket) + " #" + std::to_string(id);
        if (self->sessions.size() >= static_cast<std::size_t>(self->settings.maxConnections)) {
            self->Log("refused " + label + ": the server is full");
            beast::error_code ignored;
            socket.close(ignored);
        } else {
            self->Log("connect " + label);
            // Events are small and latency matters more than packet count.
            beast::error_code ignored;
            socket.set_option(tcp::no_delay(true), ignored);
            if (self->tls) {
                auto s = std::make_shared<Session<TlsStream>>(self, id, label, std::move(socket),
                                                              *self->tls);
                self->everySession.push_back(s);
                s->Run();
            } else {
                auto s = std::make_shared<Session<PlainStream>>(self, id, label, std::move(socket));
                self->everySession.push_back(s);
                s->Run();
            }
        }
        self->Accept();
    });
}

RoomServer::RoomServer(const RoomSettings& settings, LogFn log)
    : impl_(std::make_shared<Impl>(settings, std::move(log))) {}

RoomServer::~RoomServer() {
    // Run() has returned by now (or never ran); what is still pending holds the server.
    impl_->Drain();
}

bool RoomServer::Start(std::string& error) {
    addressInUse_ = false;
    const RoomSettings& s = impl_->settings;
    error = ValidateRoomSettings(s);
    if (!error.empty()) return false;
    beast::error_code ec;
    if (!s.tlsCertificate.empty()) {
        impl_->tls.emplace(ssl::context::tls_server);
        impl_->tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                                ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                                ssl::context::no_tlsv1_1);
        impl_->tls->use_certificate_chain_file(s.tlsCertificate, ec);
        if (ec) {
            error = "cannot use the certificate " + s.tlsCertificate + ": " + ec.message();
            return false;
        }
        impl_->tls->use_private_key_file(s.tlsKey, ssl::context::pem, ec);
        if (ec) {
            error = "cannot use the key " + s.tlsKey + ": " + ec.message();
            return false;
        }
    }
    auto address = net::ip::make_address(s.host, ec);
    if (ec) {
        error = "not an IP address: " + s.host;
        return false;
    }
    tcp::endpoint ep{address, static_cast<unsigned short>(s.port)};
    auto& a = impl_->acceptor;
    a.open(ep.protocol(), ec);
    if (!ec) a.set_option(net::socket_base::reuse_address(true), ec);
    if (!ec) a.bind(ep, ec);
    if (ec) {
        addressInUse_ = ec == net::error::address_in_use;
        error = "cannot listen on " + s.host + ":" + std::to_string(s.port) + ": " + ec.message();
        a.close(ec);
        return false;
    }
    a.listen(net::socket_base::max_listen_connections, ec);
    if (ec) {
        error = "cannot listen: " + ec.message();
        return false;
    }
    impl_->Log(std::string("listening on ") + (impl_->tls ? "wss://" : "ws://") + s.host + ":" +
               std::to_string(Port()));
    impl_->Accept();
    impl_->Tick();
    return true;
}

unsigned short RoomServer::Port() const {
    beast::error_code ec;
    auto ep = impl_->acceptor.local_endpoint(ec);
    return ec ? 0 : ep.port();
}

void RoomServer::Run() {
    impl_->ioc.run();
    impl_->Drain();
}

void RoomServer::Stop() {
    net::post(impl_->ioc, [impl = impl_] {
        if (impl->stopping) return;
        impl->stopping = true;
        beast::error_code ec;
        impl->acceptor.close(ec);
        impl->ticker.cancel();
        for (auto& weak : impl->everySession) {
            if (auto s = weak.lock()) s->GoAway();
        }
        // The goodbyes get a moment to go out; Run() then closes whatever is left.
        impl->ticker.expires_after(std::chrono::milliseconds(300));
        impl->ticker.async_wait([impl](beast::error_code) { impl->ioc.stop(); });
    });
}

}  // namespace bv
