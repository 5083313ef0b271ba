#include "rooms/net/RoomServer.h"

#include <openssl/ssl.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

#include "rooms/AddressLedger.h"
#include "rooms/net/AdminServer.h"
#include "rooms/net/EventLoop.h"
#include "rooms/net/ServerContext.h"

namespace bv {

namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

namespace {

// The affinity mask counts the cores this process may run on, which can be fewer than the machine
// has. hardware_concurrency() is the fallback and may itself give 0, hence the floor of 1 on both
// paths.
int CoresAvailable() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// The certificate chain and key of the settings in a fresh server context; null with `error`
// set when either cannot be used, or when they do not belong together.
std::shared_ptr<ssl::context> LoadTls(const RoomSettings& s, std::string& error) {
    auto tls = std::make_shared<ssl::context>(ssl::context::tls_server);
    tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                     ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
    // An idle connection gives its record buffers back: thousands of them add up.
    SSL_CTX_set_mode(tls->native_handle(), SSL_MODE_RELEASE_BUFFERS);
    error_code ec;
    tls->use_certificate_chain_file(s.tlsCertificate, ec);
    if (ec) {
        error = "cannot use the certificate " + s.tlsCertificate + ": " + ec.message();
        return nullptr;
    }
    tls->use_private_key_file(s.tlsKey, ssl::context::pem, ec);
    if (ec) {
        error = "cannot use the key " + s.tlsKey + ": " + ec.message();
        return nullptr;
    }
    if (SSL_CTX_check_private_key(tls->native_handle()) != 1) {
        error = "the key " + s.tlsKey + " is not the certificate's";
        return nullptr;
    }
    return tls;
}

}  // namespace

// The listener and the loops. Every loop accepts on the one listening socket (its own
// descriptor of it, in its own epoll), so that a connection is accepted by a loop that has time
// for it and stays there: no loop accepts for the others, and nothing is handed across threads
// until the connection joins a room held elsewhere. The timers but the retries live on loop 0.
struct RoomServer::Impl {
    Impl(const RoomSettings& s, LogFn l) : context(s, std::move(l)) {}

    // One loop's descriptor of the listening socket, with its accept under way.
    struct Listener {
        std::unique_ptr<tcp::acceptor> acceptor;
        tcp::endpoint peer;  // of the accept under way
        std::unique_ptr<net::steady_timer> retry;
        double pause = 0;  // seconds; 0 while accepting works
        bool failing = false;
    };
    std::atomic<bool> acceptFailing{false};  // a stretch of failed accepts, said once
    std::atomic<int> failedAccepts{0};

    void Accept(std::size_t i) {
        Listener& l = listeners[i];
        EventLoop& to = *context.loops[i];
        // The accept names the peer: no look-up after it.
        l.acceptor->async_accept(to.Io(), l.peer, [this, i](error_code ec, tcp::socket socket) {
            if (ec == net::error::operation_aborted || stopping) return;
            Listener& l = listeners[i];
            if (ec) {
                // Out of files, most likely: nothing frees one soon. Wait, longer each time,
                // and say so once for the whole stretch, however many loops meet it.
                ++failedAccepts;
                l.failing = true;
                if (!acceptFailing.exchange(true))
                    context.Log("accept: " + ec.message() + "; accepting again after a pause");
                l.pause = std::min(1.0, std::max(0.01, l.pause * 2));
                l.retry->expires_after(std::chrono::duration_cast<net::steady_timer::duration>(
                    std::chrono::duration<double>(l.pause)));
                l.retry->async_wait([this, i](error_code e) {
                    if (!e && !stopping) Accept(i);
                });
                return;
            }
            l.pause = 0;
            // Only a loop that met the stretch can tell it is over: another's accept may have
            // been made before it began.
            if (std::exchange(l.failing, false) && acceptFailing.exchange(false))
                context.Log("accepting again after " + std::to_string(failedAccepts.exchange(0)) +
                            " failed accepts");
            Admit(*context.loops[i], std::move(socket), context.nextPeer++, l.peer);
            Accept(i);
        });
    }

    // A connection accepted for `to`, on its thread: counted against the shares, or closed.
    void Admit(EventLoop& to, tcp::socket socket, PeerId id, const tcp::endpoint& from) {
        std::string label = from.address().to_string() + ":" + std::to_string(from.port()) + " #" +
                            std::to_string(id);
        std::shared_ptr<ConnectionShares::Ticket> ticket;
        // A trusted proxy's connection is admitted for its client, once the PROXY header
        // or X-Forwarded-For has named it; till then (its handshake deadline at most) it
        // holds no share of anyone's.
        const bool proxied = context.clientAddress.Trusted(from.address());
        if (!proxied)
            ticket = context.Admit(context.GroupOf(from.address()), id, to.Index(), label);
        if (!ticket && !proxied) {
            error_code ignored;
            socket.close(ignored);
            return;
        }
        context.Log("connect " + label);
        // Events are small and latency matters more than packet count.
        error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        to.Start(std::move(socket), id, std::move(label), std::move(ticket));
    }

    // A server started for the games of one machine goes away once none of them uses it.
    void WatchIdle() {
        // Zero or less turns the idle exit off.
        if (context.settings.idleExitSeconds <= 0) return;
        idleTimer->expires_after(std::chrono::milliseconds(250));
        idleTimer->async_wait([this](error_code ec) {
            if (ec) return;
            const double now = context.clock.NowSeconds();
            // While a connection exists idleSince follows the clock, so idle time runs from the
            // last poll that saw one. With a limit of 30 s and a last sighting at 100, the first
            // poll at 130 or later stops the server.
            if (context.connections > 0) idleSince = now;
            if (now - idleSince >= context.settings.idleExitSeconds) {
                context.Log("no connection for " +
                            std::to_string(int(context.settings.idleExitSeconds)) + " s: stopping");
                for (auto& loop : context.loops) loop->Io().stop();
                return;
            }
            WatchIdle();
        });
    }

    AdminServer::Answer Admin(const std::string& method, const std::string& path) {
        if (method == "POST") {
            if (path != "/drain") return {405, "text/plain", "POST only /drain\n"};
            Drain("POST /drain");
            return {200, "text/plain", "draining\n"};
        }
        const bool ready = !context.draining && (!context.shared || context.shared->Up());
        if (path == "/metrics") {
            ServerGauges g;
            g.open = context.openSessions;
            g.handshaking = std::max(0, context.connections - g.open);
            for (auto& loop : context.loops) g.rooms += loop->RoomsNow();
            g.shared = context.shared != nullptr;
            g.redisUp = g.shared && context.shared->Up();
            g.draining = context.draining;
            return {200, "text/plain; version=0.0.4; charset=utf-8",
                    MetricsText(context.metrics, g)};
        }
        if (path == "/healthz") return {200, "text/plain", "ok\n"};
        if (path == "/readyz") {
            if (ready) return {200, "text/plain", "ready\n"};
            return {503, "text/plain",
                    context.draining ? "draining\n" : "not registered with the room directory\n"};
        }
        return {404, "text/plain", "/metrics, /healthz or /readyz\n"};
    }

    // Leaves matchmaking and takes no new rooms; stops once the last room has ended, or at the
    // drain timeout. On loop 0.
    void Drain(const std::string& why) {
        if (context.draining || stopping) return;
        context.draining = true;
        drainSince = context.clock.NowSeconds();
        context.Log("draining (" + why + "): out of matchmaking, no new rooms" +
                    (context.shared ? ", rooms handed over to other nodes" : "") +
                    "; stopping once the rooms here have ended, or in " +
                    std::to_string(int(context.settings.drainTimeoutSeconds)) + " s");
        if (context.shared) context.shared->Drain();
        WatchDrain();
    }
    void WatchDrain() {
        drainTimer->expires_after(std::chrono::milliseconds(250));
        drainTimer->async_wait([this](error_code ec) {
            if (ec || stopping) return;
            int rooms = 0;
            for (auto& loop : context.loops) rooms += loop->RoomsNow();
            const double waited = context.clock.NowSeconds() - drainSince;
            // Rooms are counted by each loop's tick: one tick's worth of waiting first. A
            // room handed over just now leaves its clients on their way for a moment, and a
            // rejoin that comes here meanwhile is still sent on to the room's new node.
            if (rooms > 0) emptySince = -1;
            if (rooms == 0 && emptySince < 0) emptySince = context.clock.NowSeconds();
            if (rooms == 0 && waited >= 0.5 && context.clock.NowSeconds() - emptySince >= 1.0) {
                context.Log("drained: no rooms left; stopping");
                StopNow();
                return;
            }
            if (waited >= context.settings.drainTimeoutSeconds) {
                context.Log("drain timeout: stopping with " + std::to_string(rooms) + " room" +
                            (rooms == 1 ? "" : "s") + " still open");
                StopNow();
                return;
            }
            WatchDrain();
        });
    }
    void StopNow();

    ServerContext context;
    std::unique_ptr<AdminServer> admin;
    std::unique_ptr<net::steady_timer> drainTimer;
    double drainSince = 0;
    double emptySince = -1;           // while draining: since when no room is left; -1 while one is
    std::vector<Listener> listeners;  // one per loop, the first the socket itself
    std::unique_ptr<net::steady_timer> idleTimer;
    std::unique_ptr<net::steady_timer> stopTimer;
    double idleSince = 0;
    std::atomic<bool> stopping{false};
    // Threads of loops 1 and up; loop 0 runs on the caller of Run().
    std::vector<std::thread> threads;
};

RoomServer::RoomServer(const RoomSettings& settings, LogFn log)
    : impl_(std::make_shared<Impl>(settings, std::move(log))) {}

RoomServer::~RoomServer() {
    auto& c = impl_->context;
    impl_->admin.reset();
    impl_->listeners.clear();
    impl_->idleTimer.reset();
    impl_->stopTimer.reset();
    impl_->drainTimer.reset();
    // Its answers go to the loops: it stops before they go.
    if (c.shared) c.shared->Stop();
    for (auto& loop : c.loops) loop->CloseAll();
}

bool RoomServer::Start(std::string& error) {
    addressInUse_ = false;
    auto& c = impl_->context;
    const RoomSettings& s = c.settings;
    error = ValidateRoomSettings(s);
    if (!error.empty()) return false;
    error_code ec;
    if (!s.tlsCertificate.empty()) {
        auto tls = LoadTls(s, error);
        if (!tls) return false;
        c.SetTls(std::move(tls));
    }
    if (!s.webRoot.empty()) {
        c.webRoot = WebRoot::Open(s.webRoot, error);
        if (!c.webRoot) return false;
    }
    error = c.clientAddress.Trust(s.trustedProxies);
    if (!error.empty()) return false;
    auto address = net::ip::make_address(s.host, ec);
    if (ec) {
        error = "not an IP address: " + s.host;
        return false;
    }
    if (!s.redis.empty()) {
        std::string host;
        int port = 0;
        bool tls = false;
        if (!RedisRoomDirectory::ParseUrl(s.redis, host, port, error, &tls)) return false;
        RedisRoomDirectory::Options o{s.redis,
                                      s.nodeAddress,
                                      s.nodeExpirySeconds,
                                      s.reservationExpirySeconds,
                                      &c.metrics,
                                      s.redisCa,
                                      {},
                                      {},
                                      s.codeHoldSeconds};
        o.maxReservationsPerAddress = s.maxReservationsPerAddress;
        o.unusedReservationSeconds = s.unusedReservationSeconds;
        o.joinFailuresFreePerName = s.joinFailuresFreePerName;
        o.joinFailureDelayMaxPerName = s.joinFailureDelayMaxPerName;
        o.nameForgetSeconds = AddressLedger::ForgetAfter(s);
        if (!RedisConnection::LoadCredentials(s.redisPasswordFile, o.user, o.password, error))
            return false;
        if (!tls && !s.redisCa.empty()) {
            error = "redis-ca is for a rediss:// address";
            return false;
        }
        c.shared = std::make_unique<RedisRoomDirectory>(
            std::move(o), [&c](const std::string& line) { c.Log(line); });
    }
    const int threads = s.threads > 0 ? s.threads : CoresAvailable();
    for (int i = 0; i < threads; ++i) c.loops.push_back(std::make_unique<EventLoop>(c, i));
    net::io_context& first = c.loops.front()->Io();
    auto& listeners = impl_->listeners;
    listeners.resize(c.loops.size());
    for (std::size_t i = 0; i < listeners.size(); ++i) {
        listeners[i].acceptor = std::make_unique<tcp::acceptor>(c.loops[i]->Io());
        listeners[i].retry = std::make_unique<net::steady_timer>(c.loops[i]->Io());
    }
    impl_->idleTimer = std::make_unique<net::steady_timer>(first);
    impl_->stopTimer = std::make_unique<net::steady_timer>(first);
    impl_->drainTimer = std::make_unique<net::steady_timer>(first);
    tcp::endpoint ep{address, static_cast<unsigned short>(s.port)};
    auto& a = *listeners.front().acceptor;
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
    for (std::size_t i = 1; i < listeners.size() && !ec; ++i) {
        const int copy = ::dup(a.native_handle());
        if (copy < 0) {
            error = std::string("cannot listen: ") + std::strerror(errno);
            return false;
        }
        listeners[i].acceptor->assign(ep.protocol(), copy, ec);
    }
    if (ec) {
        error = "cannot listen: " + ec.message();
        return false;
    }
    if (!s.adminAddress.empty()) {
        impl_->admin = std::make_unique<AdminServer>(
            first, [impl = impl_.get()](const std::string& method, const std::string& path) {
                return impl->Admin(method, path);
            });
        if (!impl_->admin->Listen(s.adminAddress, error)) return false;
    }
    c.Log(std::to_string(threads) + " event loop" + (threads == 1 ? "" : "s"));
    c.Log(std::string("listening on ") + (c.Tls() ? "wss://" : "ws://") + s.host + ":" +
          std::to_string(Port()));
    if (impl_->admin)
        c.Log("admin address http://" + impl_->admin->Bound() + "/ (/metrics, /healthz, /readyz)");
    if (c.webRoot)
        c.Log("serving the files of " + s.webRoot + " at " + (c.Tls() ? "https://" : "http://") +
              s.host + ":" + std::to_string(Port()) + "/");
    impl_->idleSince = c.clock.NowSeconds();
    for (std::size_t i = 0; i < listeners.size(); ++i) impl_->Accept(i);
    impl_->WatchIdle();
    for (auto& loop : c.loops) loop->BeginTicks();
    if (c.shared) c.shared->Start();
    return true;
}

unsigned short RoomServer::Port() const {
    if (impl_->listeners.empty() || !impl_->listeners.front().acceptor) return 0;
    error_code ec;
    auto ep = impl_->listeners.front().acceptor->local_endpoint(ec);
    return ec ? 0 : ep.port();
}

void RoomServer::Run() {
    auto& loops = impl_->context.loops;
    if (loops.empty()) return;
    for (std::size_t i = 1; i < loops.size(); ++i)
        impl_->threads.emplace_back([loop = loops[i].get()] { loop->Io().run(); });
    loops.front()->Io().run();
    // Loop 0 ends last: it stops the others before it stops itself.
    for (auto& loop : loops) loop->Io().stop();
    for (auto& t : impl_->threads) t.join();
    impl_->threads.clear();
    if (impl_->context.shared) impl_->context.shared->Stop();
    impl_->listeners.clear();
    impl_->admin.reset();
    for (auto& loop : loops) loop->CloseAll();
}

bool RoomServer::ReloadCertificates() {
    auto& c = impl_->context;
    if (!c.Tls()) {
        c.Log("reload: no certificate to reload (the server runs without --tls-certificate)");
        return false;
    }
    std::string error;
    auto next = LoadTls(c.settings, error);
    if (!next) {
        c.Log("reload failed, the certificate in use stays: " + error);
        return false;
    }
    c.SetTls(std::move(next));
    c.Log("reloaded the certificate " + c.settings.tlsCertificate +
          " for new connections; open ones keep theirs");
    return true;
}

void RoomServer::Drain() {
    if (impl_->context.loops.empty()) return;
    net::post(impl_->context.loops.front()->Io(), [impl = impl_] { impl->Drain("SIGTERM"); });
}

void RoomServer::Stop() {
    if (impl_->context.loops.empty()) return;
    net::post(impl_->context.loops.front()->Io(), [impl = impl_] { impl->StopNow(); });
}

void RoomServer::Impl::StopNow() {
    if (stopping) return;
    stopping = true;
    // Each listener is closed on its own loop; loop 0's is this one's.
    auto close = [this](std::size_t i) {
        error_code ignored;
        listeners[i].acceptor->close(ignored);
        listeners[i].retry->cancel();
    };
    close(0);
    for (std::size_t i = 1; i < listeners.size(); ++i)
        net::post(context.loops[i]->Io(), [close, i] { close(i); });
    if (admin) admin->Close();
    idleTimer->cancel();
    drainTimer->cancel();
    for (auto& loop : context.loops) net::post(loop->Io(), [l = loop.get()] { l->GoAway(); });
    // The goodbyes get a moment to go out; Run() then closes whatever is left.
    stopTimer->expires_after(std::chrono::milliseconds(300));
    stopTimer->async_wait([this](error_code) {
        for (auto& loop : context.loops) loop->Io().stop();
    });
}

}  // namespace bv
