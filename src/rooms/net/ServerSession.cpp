#include "rooms/net/ServerSession.h"

#include <openssl/err.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/post.hpp>
#include <chrono>
#include <cstdio>
#include <vector>

#include "rooms/MessageCodec.h"
#include "rooms/net/EventLoop.h"

namespace bv {

namespace net = boost::asio;
using tcp = net::ip::tcp;
using error_code = boost::system::error_code;

namespace {

// What a kept connection may send ahead while its last answer is still going out.
constexpr std::size_t kMaxWaitingRequestBytes = 64 * 1024;

// Prints no trailing zeros: 10.0 gives "10 s" and 2.5 gives "2.5 s".
std::string Seconds(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g s", v);
    return buf;
}

// A message larger than this is not even read: the connection closes at once.
constexpr std::uint64_t kHardMessageCap = 1 << 22;
// One read per pass of the loop takes at most this much, so every ready client gets its turn.
constexpr std::size_t kReadChunk = 1 << 16;
// Buffers handed to one gathered write.
constexpr std::size_t kMaxGather = 64;
// How long a closing connection waits for the client's own close.
constexpr double kCloseGrace = 2.0;
// TLS: bytes sealed in one go (one record), sealed ahead of the client per connection, and
// sealed and not yet written by all connections together.
constexpr std::size_t kSealPiece = 8192;
constexpr std::size_t kSealAhead = kSealPiece;
constexpr std::size_t kSealedTotal = 32u << 20;

// The code goes out high byte first: 1001 is 0x03E9, so the payload is 03 E9.
std::string CloseFrame(std::uint16_t code) {
    char payload[2] = {static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
    return ws::Frame(ws::kClose, std::string_view(payload, 2));
}

}  // namespace

// TLS over memory buffers: the socket carries the sealed bytes, so the connection is a plain
// socket that can move between loops with its TLS state.
struct ServerSession::Tls {
    explicit Tls(std::atomic<std::size_t>& total) : sealedTotal(total) {}
    SSL* ssl = nullptr;
    BIO* in = nullptr;   // sealed bytes from the client, for OpenSSL to open
    BIO* out = nullptr;  // sealed bytes from OpenSSL, for the client
    std::string sealed;  // taken from `out`, not yet written
    std::size_t sealedAt = 0;
    std::atomic<std::size_t>& sealedTotal;  // of every connection, not yet written
    ~Tls() {
        sealedTotal -= sealed.size() - sealedAt;
        if (ssl != nullptr) SSL_free(ssl);  // frees both memory buffers too
    }
    void Drain() {
        if (sealed.capacity() < kSealPiece + 1024) sealed.reserve(kSealPiece + 1024);
        char buf[16384];
        int n = 0;
        while ((n = BIO_read(out, buf, sizeof buf)) > 0) {
            sealed.append(buf, static_cast<std::size_t>(n));
            sealedTotal += static_cast<std::size_t>(n);
        }
    }
    void Wrote(std::size_t n) {
        sealedAt += n;
        sealedTotal -= n;
        if (sealedAt == sealed.size()) {
            sealed.clear();
            sealedAt = 0;
        }
    }
    std::size_t Pending() const { return sealed.size() - sealedAt; }
};

// Starts with a full burst of messages, and the deadlines count from now. After a move, MoveTo()
// replaces these values with those of the old session, so moving renews nothing.
ServerSession::ServerSession(EventLoop& loop, PeerId id, std::string label)
    : loop_(loop), id_(id), label_(std::move(label)), socket_(loop.Io()), throttle_(loop.Io()) {
    const double now = loop_.Server().clock.NowSeconds();
    tokens_ = loop_.Server().settings.messageBurst;
    refilled_ = acceptedAt_ = lastHeard_ = lastWhole_ = now;
}

ServerSession::~ServerSession() = default;

void ServerSession::Log(const std::string& line) { loop_.Server().Log(line); }

void ServerSession::Begin(tcp::socket socket, std::shared_ptr<ConnectionShares::Ticket> ticket) {
    socket_ = std::move(socket);
    ticket_ = std::move(ticket);
    if (ticket_) {
        address_ = ticket_->group;
    } else {
        // From a trusted proxy: admitted once its client is known.
        error_code peerError;
        const auto peer = socket_.remote_endpoint(peerError);
        address_ = peerError ? "?" : ClientAddress::Canonical(peer.address());
        peerTrusted_ = true;
    }
    error_code ec;
    socket_.non_blocking(true, ec);
    if (auto ctx = loop_.Server().Tls()) {
        tls_ = std::make_unique<Tls>(loop_.Server().sealedBytes);
        tls_->ssl = SSL_new(ctx->native_handle());
        tls_->in = BIO_new(BIO_s_mem());
        tls_->out = BIO_new(BIO_s_mem());
        SSL_set_bio(tls_->ssl, tls_->in, tls_->out);
        SSL_set_accept_state(tls_->ssl);
    }
    loop_.Watch(shared_from_this(), NextDeadline(acceptedAt_));
    WaitRead();
}

// --- reading ---

void ServerSession::WaitRead() {
    if (readWaiting_ || gone_ || throttled_) return;
    readWaiting_ = true;
    socket_.async_wait(tcp::socket::wait_read, [self = shared_from_this()](error_code ec) {
        self->readWaiting_ = false;
        if (ec || self->gone_) return;
        // After a stall of the loop, the silences it missed are judged before anything read.
        self->loop_.CatchUp();
        if (self->gone_) return;
        // What this read queues goes out as soon as it has been worked through.
        EventLoop::Pass pass(self->loop_);
        self->OnReadable();
    });
}

void ServerSession::OnReadable() {
    if (inAt_ > 0) {
        in_.erase(0, inAt_);
        inAt_ = 0;
    }
    char buf[kReadChunk];
    error_code ec;
    std::size_t n = socket_.read_some(net::buffer(buf), ec);
    if (ec == net::error::would_block || ec == net::error::try_again) return WaitRead();
    if (ec == net::error::eof) return End("closed without a goodbye");
    if (ec) return End("read: " + ec.message());
    lastHeard_ = loop_.Server().clock.NowSeconds();
    loop_.Server().metrics.Loop(loop_.Index()).bytesIn.fetch_add(n, std::memory_order_relaxed);
    const char* bytes = buf;
    std::string rest;
    if (!proxyRead_) {
        if (!ReadProxyHeader(buf, n, rest)) return;
        if (!proxyRead_) return WaitRead();
        bytes = rest.data();
        n = rest.size();
    }
    if (tls_) {
        if (!ReadTls(bytes, n)) return;
    } else {
        in_.append(bytes, n);
    }
    Process();
    WaitRead();
}

bool ServerSession::ReadProxyHeader(const char* bytes, std::size_t n, std::string& rest) {
    raw_.append(bytes, n);
    const ClientAddress::ProxyHeader h = ClientAddress::ReadProxyHeader(raw_);
    switch (h.kind) {
        case ClientAddress::Proxy::Incomplete:
            return true;
        case ClientAddress::Proxy::None:
            break;
        case ClientAddress::Proxy::Bad:
        case ClientAddress::Proxy::Header:
            if (!peerTrusted_) {
                // A client naming its own address would pick what it is counted as.
                Log("refused " + label_ + ": a PROXY header from a peer that is no trusted proxy");
                End("refused");
                return false;
            }
            if (h.kind == ClientAddress::Proxy::Bad) {
                Log("refused " + label_ + ": " + h.error);
                End("refused");
                return false;
            }
            raw_.erase(0, h.bytes);
            if (h.client && !SetClient(*h.client)) return false;
            break;
    }
    proxyRead_ = true;
    rest.swap(raw_);
    raw_.clear();
    raw_.shrink_to_fit();
    return true;
}

bool ServerSession::SetClient(const std::string& client) {
    if (ticket_) return true;
    auto& server = loop_.Server();
    error_code ec;
    const auto address = boost::asio::ip::make_address(client, ec);
    if (ec) {
        End("refused");
        return false;
    }
    if (client != address_) {
        label_ = client + " via " + label_;
        Log("client " + label_);
    }
    ticket_ = server.Admit(server.GroupOf(address), id_, loop_.Index(), label_);
    if (!ticket_) {
        End("refused");
        return false;
    }
    address_ = ticket_->group;
    return true;
}

bool ServerSession::ReadTls(const char* bytes, std::size_t n) {
    BIO_write(tls_->in, bytes, static_cast<int>(n));
    char plain[16384];
    // One chunk may hold several TLS records or only part of one, so this reads until OpenSSL asks
    // for more input.
    for (;;) {
        int r = SSL_read(tls_->ssl, plain, sizeof plain);
        if (r > 0) {
            in_.append(plain, static_cast<std::size_t>(r));
            continue;
        }
        int err = SSL_get_error(tls_->ssl, r);
        if (err == SSL_ERROR_WANT_READ) break;
        // OpenSSL keeps its error queue per thread, so a leftover entry could mislead the next
        // session on this loop.
        ERR_clear_error();
        End(err == SSL_ERROR_ZERO_RETURN ? "closed" : "tls handshake or record refused");
        return false;
    }
    // The handshake's answers, or a close notice.
    tls_->Drain();
    // Handshake bytes do not come from the frame queue, so nothing else would ask for a flush.
    if (!tls_->sealed.empty()) loop_.WantsFlush(shared_from_this());
    return true;
}

// Uses up as much of in_ as it can. It returns when a frame is incomplete, the rate limit bites or
// the connection is ending; inAt_ then marks the first unused byte, and the next read or the
// throttle timer carries on from there.
void ServerSession::Process() {
    while (!gone_) {
        std::string_view data(in_.data() + inAt_, in_.size() - inAt_);
        if (!open_) {
            if (!ProcessUpgrade()) return;
            continue;
        }
        // The body of an oversized frame is dropped as it comes: with 100000 bytes to skip and
        // 65536 in hand, all of those go and 34464 are left for later reads.
        if (skipLeft_ > 0) {
            std::size_t n =
                static_cast<std::size_t>(std::min<std::uint64_t>(skipLeft_, data.size()));
            inAt_ += n;
            skipLeft_ -= n;
            if (skipLeft_ > 0) return;
            if (skipFin_) RefuseOversized();
            continue;
        }
        if (data.empty()) return;
        ws::FrameHead head;
        auto r = ws::ReadHead(data, head);
        if (r == ws::HeadResult::Incomplete) return;
        if (r == ws::HeadResult::Bad) {
            if (!closing_) Log("disconnect " + label_ + ": not a WebSocket frame");
            SendClose(1002);
            endAfterFlush_ = true;
            // After a bad head there is no telling where the next frame begins, so the rest of the
            // input is dropped.
            inAt_ = in_.size();
            return;
        }
        // Opcodes 8 to 10 are close, ping and pong. They may come between the fragments of a
        // message, so they are handled before the order check and cost no token.
        const bool control = (head.opcode & 0x08) != 0;
        if (control) {
            if (data.size() < head.headerBytes + head.payloadBytes) return;
            char* payload = in_.data() + inAt_ + head.headerBytes;
            std::size_t n = static_cast<std::size_t>(head.payloadBytes);
            ws::Unmask(payload, n, head.mask, 0);
            inAt_ += head.headerBytes + n;
            if (head.opcode == ws::kPing && !closing_) {
                QueueRaw(ws::Frame(ws::kPong, std::string_view(payload, n)));
            } else if (head.opcode == ws::kClose) {
                // The client's goodbye, or its answer to ours: either way the connection ends
                // once our close has gone out.
                if (!closing_)
                    SendClose(n >= 2 ? static_cast<std::uint16_t>(
                                           (static_cast<std::uint8_t>(payload[0]) << 8) |
                                           static_cast<std::uint8_t>(payload[1]))
                                     : 1000);
                endAfterFlush_ = true;
                // If our close went out earlier the session ends here; otherwise the flush that
                // empties the queue ends it.
                FinishWrites();
                return;
            }
            continue;
        }
        // A continuation is valid only inside a message, and any other data frame only outside
        // one.
        if ((head.opcode == ws::kContinuation) != inMessage_) {
            if (!closing_) Log("disconnect " + label_ + ": a frame out of order");
            SendClose(1002);
            endAfterFlush_ = true;
            inAt_ = in_.size();
            return;
        }
        // A new message needs a token of the rate limit; without one the client waits, its
        // bytes stay where they are, and nothing more is read from it.
        if (!inMessage_ && !HaveToken()) return;
        // The size of the message including this frame, known from the head before the payload
        // arrives: a fragment of 30000 bytes after one of 40000 makes 70000.
        const std::uint64_t total = (inMessage_ ? messageBytes_ : 0) + head.payloadBytes;
        if (total > kHardMessageCap) {
            Log("disconnect " + label_ + ": a message over " + std::to_string(kHardMessageCap) +
                " bytes");
            SendClose(1009);
            endAfterFlush_ = true;
            inAt_ = in_.size();
            return;
        }
        const auto limit = static_cast<std::uint64_t>(loop_.Server().settings.maxFrameBytes);
        // Once one fragment has gone over the limit the later ones are dropped as well, however
        // small, until the final one.
        if ((inMessage_ && skipping_) || total > limit) {
            // Read and dropped as it arrives; refused once the message is complete.
            if (!inMessage_) messageIsText_ = head.opcode == ws::kText;
            inMessage_ = true;
            messageBytes_ = total;
            skipping_ = true;
            parts_.clear();
            inAt_ += head.headerBytes;
            skipLeft_ = head.payloadBytes;
            skipFin_ = head.fin;
            // An empty final frame leaves nothing to skip, so the skip branch above would never
            // see the end of the message.
            if (skipLeft_ == 0 && skipFin_) RefuseOversized();
            continue;
        }
        // A frame within the limit waits in in_ until all of it has arrived.
        if (data.size() < head.headerBytes + head.payloadBytes) return;
        if (!inMessage_) {
            inMessage_ = true;
            messageIsText_ = head.opcode == ws::kText;
            skipping_ = false;
            parts_.clear();
        }
        messageBytes_ = total;
        char* payload = in_.data() + inAt_ + head.headerBytes;
        std::size_t n = static_cast<std::size_t>(head.payloadBytes);
        ws::Unmask(payload, n, head.mask, 0);
        // Moved past the message before OnMessage() runs: a move hands in_ and inAt_ to the next
        // session, which would otherwise read this message a second time.
        inAt_ += head.headerBytes + n;
        if (!head.fin) {
            parts_.append(payload, n);
            continue;
        }
        inMessage_ = false;
        // The token that HaveToken() saw is spent here, when the message is complete, so a message
        // in ten fragments costs one token.
        tokens_ -= 1.0;
        // An unfragmented message is passed on as a view into in_, without a copy, and the view is
        // good only during the call.
        if (parts_.empty()) {
            OnMessage(std::string_view(payload, n), messageIsText_);
        } else {
            parts_.append(payload, n);
            std::string whole = std::move(parts_);
            parts_.clear();
            OnMessage(whole, messageIsText_);
        }
    }
}

// Runs when the last byte of an oversized message has been dropped. It costs a token and counts as
// a refusal, but the connection goes on unless that was one refusal too many.
void ServerSession::RefuseOversized() {
    skipping_ = false;
    inMessage_ = false;
    tokens_ -= 1.0;
    Refuse("a message over " + std::to_string(loop_.Server().settings.maxFrameBytes) + " bytes");
}

bool ServerSession::ProcessUpgrade() {
    // A kept connection's next request waits until the last answer is out, so that a client
    // cannot queue up answers it does not read.
    if (answering_) {
        if (in_.size() - inAt_ > kMaxWaitingRequestBytes) End("requests it does not read");
        return false;
    }
    std::string_view data(in_.data() + inAt_, in_.size() - inAt_);
    std::size_t end = ws::RequestEnd(data);
    if (end == 0 || closing_) {
        if (closing_) inAt_ = in_.size();
        return false;
    }
    // Behind a trusted proxy that sent no PROXY header, its X-Forwarded-For names the client.
    if (!ticket_ &&
        !SetClient(loop_.Server().clientAddress.FromForwardedFor(data.substr(0, end), address_)))
        return false;
    // With a web root, a request for a file is answered here.
    if (const auto& web = loop_.Server().webRoot) {
        if (std::optional<WebAnswer> answer = web->AnswerRaw(data.substr(0, end))) {
            QueueRaw(std::move(answer->head));
            // The cache's bytes themselves, shared with every other connection sending them.
            if (answer->file) QueueShared({answer->file, &answer->file->bytes});
            if (answer->keepAlive) {
                inAt_ += end;
                answering_ = true;
                // A kept connection has the handshake's time again for its next request.
                acceptedAt_ = loop_.Server().clock.NowSeconds();
            } else {
                inAt_ = in_.size();
                closing_ = true;
                endAfterFlush_ = true;
            }
            FinishWrites();
            return false;
        }
    }
    bool accepted = false;
    QueueRaw(ws::AnswerUpgrade(data.substr(0, end), accepted));
    inAt_ += end;
    if (!accepted) {
        closing_ = true;
        endAfterFlush_ = true;
        FinishWrites();
        return false;
    }
    open_ = true;
    ++loop_.Server().openSessions;
    loop_.Engine().AddPeer(id_, label_, address_);
    return true;
}

void ServerSession::OnMessage(std::string_view payload, bool text) {
    lastWhole_ = loop_.Server().clock.NowSeconds();
    if (closing_) return;
    if (!text) return Refuse("a binary message");
    auto d = codec::DecodeClient(payload);
    if (!d.message) return Refuse(d.error);
    if (std::holds_alternative<msg::CreateRoom>(*d.message) ||
        std::holds_alternative<msg::JoinRoom>(*d.message) ||
        std::holds_alternative<msg::JoinRandom>(*d.message) ||
        std::holds_alternative<msg::Rejoin>(*d.message))
        joinAskedAt_ = lastWhole_;
    // A draining node takes no new rooms (and, alone, no new matches); a search on a node
    // of many still goes on to the others.
    if (loop_.Server().draining &&
        (std::holds_alternative<msg::CreateRoom>(*d.message) ||
         (std::holds_alternative<msg::JoinRandom>(*d.message) && !loop_.Server().shared))) {
        const auto kind = std::holds_alternative<msg::CreateRoom>(*d.message)
                              ? msg::JoinKind::Create
                              : msg::JoinKind::Random;
        loop_.Deliver({id_}, msg::JoinFailed{kind, room_error::kDirectoryUnavailable,
                                             "this server is shutting down; try again"});
        return;
    }
    if (std::holds_alternative<msg::CreateRoom>(*d.message) && !MayCreate()) {
        Log("create failed for " + label_ + ": too many rooms created");
        loop_.Deliver({id_}, msg::JoinFailed{msg::JoinKind::Create, room_error::kRateLimited,
                                             "too many rooms created; wait a little"});
        return CountRefusal();
    }
    const RoomEngine::Outcome outcome = loop_.Engine().Handle(id_, *d.message);
    // A request refused as such (not a join that failed) has no answer to wait for.
    if (outcome == RoomEngine::Outcome::Refused || outcome == RoomEngine::Outcome::Close)
        joinAskedAt_ = -1;
    if (outcome == RoomEngine::Outcome::Accepted &&
        std::holds_alternative<msg::Hello>(*d.message)) {
        greeted_ = true;
        loop_.Watch(shared_from_this(), NextDeadline(lastWhole_));
    }
    Apply(outcome, *d.message);
    // An event, a call or a ping leaves the connection where it was.
    if (!std::holds_alternative<msg::RaiseEvent>(*d.message) &&
        !std::holds_alternative<msg::RemoteCall>(*d.message) &&
        !std::holds_alternative<msg::Ping>(*d.message))
        UpdateStanding();
}

void ServerSession::UpdateStanding() {
    if (!ticket_ || gone_) return;
    int standing = ConnectionShares::kFree;
    switch (loop_.Engine().PeerStanding(id_)) {
        case RoomEngine::Standing::Free:
            break;
        case RoomEngine::Standing::InRoom:
            standing = ConnectionShares::kInRoom;
            break;
        case RoomEngine::Standing::InMatch:
            standing = ConnectionShares::kInMatch;
            break;
    }
    ticket_->standing = standing;
}

bool ServerSession::MakeWay(const std::string& group) {
    if (gone_) return true;
    UpdateStanding();
    if (ticket_->standing == ConnectionShares::kInMatch) return false;
    if (!open_) Log("disconnect " + label_ + " (made way for a connection of " + group + ")");
    if (open_ && !closing_) {
        // "Try again later"; it may well find room then.
        QueueRaw(CloseFrame(1013));
        closing_ = true;
        Flush();
    }
    End("made way for a connection of " + group + ", the server being full");
    return true;
}

void ServerSession::JoinAnswered() {
    if (joinAskedAt_ < 0) return;
    loop_.Server().metrics.joinSeconds.Observe(loop_.Server().clock.NowSeconds() - joinAskedAt_);
    joinAskedAt_ = -1;
}

bool ServerSession::MayCreate() {
    // The connection's own limit first, its group's second: a connection past its own limit
    // takes nothing from the others behind its address, and one that its group's limit stops
    // keeps its own token.
    const double now = loop_.Server().clock.NowSeconds();
    const int perMinute = loop_.Server().settings.createsPerMinute;
    if (!creates_.Take(now, perMinute)) return false;
    if (loop_.Server().AddressMayCreate(address_)) return true;
    creates_.GiveBack(perMinute);
    return false;
}

void ServerSession::Apply(RoomEngine::Outcome outcome, const msg::ClientMessage& message) {
    switch (outcome) {
        case RoomEngine::Outcome::Accepted:
            break;
        case RoomEngine::Outcome::Refused:
            CountRefusal();
            break;
        case RoomEngine::Outcome::Close:
            SendClose(1008);
            break;
        // The message travels with the session, and the engine of the target loop handles it in
        // Resume(). When MoveTo() returns, this session is normally gone.
        case RoomEngine::Outcome::Move:
            MoveTo(loop_.Engine().MoveTarget(), message);
            break;
    }
}

bool ServerSession::HaveToken() {
    const auto& s = loop_.Server().settings;
    const double now = loop_.Server().clock.NowSeconds();
    tokens_ = std::min<double>(s.messageBurst, tokens_ + (now - refilled_) * s.messagesPerSecond);
    refilled_ = now;
    if (tokens_ >= 1.0) return true;
    if (!throttleLogged_) {
        throttleLogged_ = true;
        Log("throttled " + label_ + ": over " + std::to_string(int(s.messagesPerSecond)) +
            " messages per second");
    }
    throttled_ = true;
    throttle_.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>((1.0 - tokens_) / s.messagesPerSecond)));
    throttle_.async_wait([self = shared_from_this()](error_code ec) {
        if (ec || self->gone_) return;
        self->throttled_ = false;
        EventLoop::Pass pass(self->loop_);
        self->Process();
        self->WaitRead();
    });
    return false;
}

void ServerSession::Refuse(const std::string& why) {
    Log("refused " + label_ + ": " + why);
    Queue(std::make_shared<const std::string>(ws::Frame(
        ws::kText, codec::Encode(msg::ServerMessage{msg::Error{room_error::kBadRequest, why}}))));
    CountRefusal();
}

void ServerSession::CountRefusal() {
    // With maxRefusals at 10, nine refusals pass and the tenth closes.
    if (++refusals_ < loop_.Server().settings.maxRefusals || closing_) return;
    Log("disconnect " + label_ + ": " + std::to_string(refusals_) + " refused messages");
    SendClose(1008);
}

// --- moving to the loop that holds the room ---

void ServerSession::MoveTo(int target, const msg::ClientMessage& message) {
    auto& loops = loop_.Server().loops;
    auto state = loop_.Engine().ReleasePeer(id_);
    if (!state || target < 0 || target >= static_cast<int>(loops.size())) return;
    EventLoop& to = *loops[static_cast<std::size_t>(target)];
    auto next = std::make_shared<ServerSession>(to, id_, label_);
    next->tls_ = std::move(tls_);
    next->in_ = std::move(in_);
    next->inAt_ = inAt_;
    next->out_ = std::move(out_);
    next->outAt_ = outAt_;
    next->queuedBytes_ = queuedBytes_;
    next->tokens_ = tokens_;
    next->refilled_ = refilled_;
    next->acceptedAt_ = acceptedAt_;
    next->lastHeard_ = lastHeard_;
    next->lastWhole_ = lastWhole_;
    next->creates_ = creates_;
    next->joinAskedAt_ = joinAskedAt_;
    next->address_ = address_;
    next->peerTrusted_ = peerTrusted_;
    next->proxyRead_ = proxyRead_;
    next->ticket_ = ticket_;
    ticket_->loop = target;
    next->greeted_ = greeted_;
    next->refusals_ = refusals_;
    next->open_ = true;
    next->throttleLogged_ = throttleLogged_;
    error_code ec;
    auto protocol = socket_.local_endpoint(ec).protocol();
    int fd = ec ? -1 : socket_.release(ec);
    gone_ = true;
    throttle_.cancel();
    loop_.Forget(id_);
    if (ec || fd < 0) {
        --loop_.Server().openSessions;
        loop_.Server().Release(ticket_);
        Log("disconnect " + label_ + " (lost while moving between loops: " + ec.message() + ")");
        return;
    }
    net::post(to.Io(), [next, fd, protocol, state = std::move(*state), message]() mutable {
        error_code ignored;
        next->socket_.assign(protocol, fd, ignored);
        next->socket_.non_blocking(true, ignored);
        next->loop_.Add(next);
        next->loop_.Engine().AdoptPeer(next->id_, std::move(state));
        next->Resume(message);
    });
}

void ServerSession::Resume(const msg::ClientMessage& message) {
    Apply(loop_.Engine().Handle(id_, message), message);
    if (gone_) return;
    UpdateStanding();
    Process();
    WaitRead();
    if (!out_.empty() || (tls_ && !tls_->sealed.empty())) loop_.WantsFlush(shared_from_this());
}

// --- writing ---

void ServerSession::Queue(const std::shared_ptr<const std::string>& frame) {
    if (closing_ || gone_) return;
    const auto& s = loop_.Server().settings;
    // Room for one whole replay log and event log on top of the limits: a join or rejoin of a
    // room whose logs are full is sent all of them at once.
    const std::size_t maxMessages = static_cast<std::size_t>(s.maxQueuedMessages) +
                                    static_cast<std::size_t>(s.maxReplayLog) +
                                    static_cast<std::size_t>(s.maxEventLog);
    const std::size_t maxBytes =
        static_cast<std::size_t>(s.maxQueuedBytes) + static_cast<std::size_t>(s.maxReplayBytes);
    if (out_.size() >= maxMessages || queuedBytes_ + frame->size() > maxBytes) {
        // A client that does not read is dropped alone; the close runs later, never from
        // inside the engine's delivery.
        Log("disconnect " + label_ + ": stopped reading (send queue full)");
        loop_.Server().metrics.queuesDropped.fetch_add(1, std::memory_order_relaxed);
        closing_ = true;
        net::post(loop_.Io(), [self = shared_from_this()] { self->End("aborted"); });
        return;
    }
    queuedBytes_ += frame->size();
    out_.push_back(frame);
    loop_.WantsFlush(shared_from_this());
}

void ServerSession::QueueRaw(std::string bytes) {
    queuedBytes_ += bytes.size();
    out_.push_back(std::make_shared<const std::string>(std::move(bytes)));
    loop_.WantsFlush(shared_from_this());
}

void ServerSession::QueueShared(std::shared_ptr<const std::string> bytes) {
    queuedBytes_ += bytes->size();
    out_.push_back(std::move(bytes));
    loop_.WantsFlush(shared_from_this());
}

void ServerSession::SendClose(std::uint16_t code) {
    if (closing_) return;
    QueueRaw(CloseFrame(code));
    closing_ = true;
    closeAfterFlush_ = true;
    closeDeadline_ = loop_.Server().clock.NowSeconds() + kCloseGrace;
    if (!gone_) loop_.Watch(shared_from_this(), closeDeadline_);
}

void ServerSession::SealQueue() {
    // Sealed bytes are this connection's own copy of what it sends: only a little is sealed
    // ahead of what the client has taken, and none while all connections together hold their
    // share (the next tick tries again).
    sealWaiting_ = false;
    while (!out_.empty() && tls_->Pending() < kSealAhead) {
        if (tls_->sealedTotal.load() >= kSealedTotal) {
            sealWaiting_ = tls_->Pending() == 0;
            // The next tick tries again.
            if (sealWaiting_) loop_.Watch(shared_from_this(), 0);
            break;
        }
        std::string_view rest = std::string_view(*out_.front()).substr(outAt_);
        const std::size_t n = std::min(rest.size(), kSealPiece);
        SSL_write(tls_->ssl, rest.data(), static_cast<int>(n));
        outAt_ += n;
        if (outAt_ == out_.front()->size()) {
            queuedBytes_ -= out_.front()->size();
            out_.pop_front();
            outAt_ = 0;
        }
        tls_->Drain();
    }
}

void ServerSession::Flush() {
    if (gone_ || writeWaiting_) return;
    for (;;) {
        // One gathered send of what is queued, straight to the socket (it is non-blocking).
        iovec buffers[kMaxGather];
        std::size_t count = 0;
        auto add = [&](const char* data, std::size_t size) {
            buffers[count].iov_base = const_cast<char*>(data);
            buffers[count].iov_len = size;
            ++count;
        };
        if (tls_) {
            if (tls_->Pending() == 0) SealQueue();
            if (tls_->Pending() > 0)
                add(tls_->sealed.data() + tls_->sealedAt, tls_->sealed.size() - tls_->sealedAt);
        } else {
            for (std::size_t i = 0; i < out_.size() && count < kMaxGather; ++i) {
                std::size_t skip = i == 0 ? outAt_ : 0;
                add(out_[i]->data() + skip, out_[i]->size() - skip);
            }
        }
        if (count == 0) break;
        error_code ec;
        msghdr message{};
        message.msg_iov = buffers;
        message.msg_iovlen = count;
        const ssize_t sent = ::sendmsg(socket_.native_handle(), &message, MSG_NOSIGNAL);
        if (sent < 0) ec = error_code(errno, boost::system::system_category());
        std::size_t n = sent < 0 ? 0 : static_cast<std::size_t>(sent);
        if (ec && ec != net::error::would_block && ec != net::error::try_again)
            return End("write: " + ec.message());
        loop_.Server().metrics.Loop(loop_.Index()).bytesOut.fetch_add(n, std::memory_order_relaxed);
        if (tls_) {
            tls_->Wrote(n);
        } else {
            while (n > 0 && !out_.empty()) {
                std::size_t left = out_.front()->size() - outAt_;
                if (n < left) {
                    outAt_ += n;
                    break;
                }
                n -= left;
                queuedBytes_ -= out_.front()->size();
                out_.pop_front();
                outAt_ = 0;
            }
        }
        const bool more =
            tls_ ? tls_->Pending() > 0 || (!out_.empty() && !sealWaiting_) : !out_.empty();
        if (!more) break;
        if (ec) {
            // The client's window is full: go on when it has room again.
            writeWaiting_ = true;
            socket_.async_wait(tcp::socket::wait_write, [self = shared_from_this()](error_code e) {
                self->writeWaiting_ = false;
                if (!e && !self->gone_) self->Flush();
            });
            return;
        }
    }
    FinishWrites();
}

void ServerSession::FinishWrites() {
    bool empty = tls_ ? tls_->sealed.empty() && out_.empty() : out_.empty();
    if (!empty || writeWaiting_) return;
    if (endAfterFlush_) return End("closed");
    if (answering_) {
        // The answer is out: the kept connection's next request, if it came already.
        answering_ = false;
        Process();
        return;
    }
    if (closeAfterFlush_) {
        // Our close has gone out; the client answers with its own, or the grace runs out.
        closeAfterFlush_ = false;
        error_code ignored;
        if (!tls_) socket_.shutdown(tcp::socket::shutdown_send, ignored);
    }
}

// --- ends ---

void ServerSession::Tick(double now) {
    if (gone_) return;
    const auto& s = loop_.Server().settings;
    // From the first byte to a hello, and from one whole message to the next: bytes that
    // trickle in keep neither deadline away.
    if (!greeted_ && now - acceptedAt_ > s.handshakeTimeoutSeconds) {
        const std::string why = "no hello within " + Seconds(s.handshakeTimeoutSeconds);
        if (!open_) Log("disconnect " + label_ + " (" + why + ")");
        return End(why);
    }
    // Dropped from its last word and the timeout after it, which is where its client counts
    // from too, however late this loop got round to it.
    if (greeted_ && now - lastWhole_ > s.idleTimeoutSeconds)
        return End("no whole message for " + Seconds(s.idleTimeoutSeconds),
                   lastWhole_ + s.idleTimeoutSeconds);
    if (closing_ && closeDeadline_ > 0 && now > closeDeadline_) return End("closed");
    if (sealWaiting_) Flush();
    if (!gone_) loop_.Watch(shared_from_this(), NextDeadline(now));
}

double ServerSession::NextDeadline(double now) const {
    const auto& s = loop_.Server().settings;
    double at =
        greeted_ ? lastWhole_ + s.idleTimeoutSeconds : acceptedAt_ + s.handshakeTimeoutSeconds;
    if (closing_ && closeDeadline_ > 0) at = std::min(at, closeDeadline_);
    if (sealWaiting_) at = std::min(at, now);
    return at;
}

void ServerSession::GoAway() {
    // Before the upgrade there is no WebSocket to carry a close frame.
    if (!open_ || closing_ || gone_) return;
    SendClose(1001);
}

// Closes the socket without logging, releasing counts, dropping the peer or telling the loop, all
// of which End() does.
void ServerSession::Shutdown() {
    if (gone_) return;
    gone_ = true;
    throttle_.cancel();
    error_code ignored;
    socket_.close(ignored);
}

void ServerSession::End(const std::string& why, std::optional<double> droppedAt) {
    if (gone_) return;
    gone_ = true;
    throttle_.cancel();
    error_code ignored;
    socket_.close(ignored);
    auto& server = loop_.Server();
    server.Release(ticket_);
    if (open_) {
        --server.openSessions;
        Log("disconnect " + label_ + " (" + why + ")");
        loop_.Engine().DropPeer(id_, droppedAt);
    }
    loop_.Forget(id_);
}

}  // namespace bv
