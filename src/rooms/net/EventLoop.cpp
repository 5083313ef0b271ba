#include "rooms/net/EventLoop.h"

#include <malloc.h>

#include <boost/asio/post.hpp>
#include <chrono>

#include "rooms/MessageCodec.h"
#include "rooms/net/ServerSession.h"
#include "rooms/net/WebSocketWire.h"

namespace bv {

EventLoop::EventLoop(ServerContext& server, int index)
    : server_(server),
      index_(index),
      engine_(
          server.settings, server.clock, server.Directory(), *this,
          [&server](const std::string& line) { server.Log(line); }, index),
      ticker_(io_),
      pong_(std::make_shared<const std::string>(
          ws::Frame(ws::kText, codec::Encode(msg::ServerMessage{msg::Pong{}})))) {
    engine_.ShareReplayTotal(&server.replayBytes);
    engine_.SetDefer(
        [this](std::function<void()> task) { boost::asio::post(io_, std::move(task)); });
    engine_.ShareAddressLedger(&server.addresses);
}

EventLoop::~EventLoop() = default;

void EventLoop::Start(boost::asio::ip::tcp::socket socket, PeerId id, std::string label,
                      std::shared_ptr<ConnectionShares::Ticket> ticket) {
    auto session = std::make_shared<ServerSession>(*this, id, std::move(label));
    sessions_[id] = session;
    session->Begin(std::move(socket), std::move(ticket));
}

void EventLoop::MakeWay(const std::shared_ptr<ConnectionShares::Ticket>& ticket,
                        const std::string& group) {
    auto it = sessions_.find(ticket->id);
    if (it == sessions_.end()) return;  // gone already, or moving to another loop
    const std::shared_ptr<ServerSession> session = it->second;
    if (!session->MakeWay(group)) server_.shares.Spare(ticket);
}

void EventLoop::Add(const std::shared_ptr<ServerSession>& session) {
    sessions_[session->Id()] = session;
    Watch(session, session->NextDeadline(server_.clock.NowSeconds()));
}

void EventLoop::Watch(const std::shared_ptr<ServerSession>& session, double at) {
    if (at >= session->watchedAt) return;
    session->watchedAt = at;
    due_.push(Due{at, session});
}

void EventLoop::Forget(PeerId id) { sessions_.erase(id); }

void EventLoop::WantsFlush(const std::shared_ptr<ServerSession>& session) {
    if (session->flushQueued) return;
    session->flushQueued = true;
    dirty_.push_back(session);
    if (flushPosted_ || passes_ > 0) return;
    // Runs after the handlers that are ready in this pass, so what they queue goes out together.
    flushPosted_ = true;
    boost::asio::post(io_, [this] { FlushAll(); });
}

EventLoop::Pass::~Pass() {
    if (--loop_.passes_ == 0) loop_.FlushDirty();
}

void EventLoop::FlushAll() {
    flushPosted_ = false;
    FlushDirty();
}

void EventLoop::FlushDirty() {
    // A write can queue more (the next answer of a kept connection): that waits for the next
    // round, in dirty_ again.
    std::vector<std::shared_ptr<ServerSession>> batch;
    batch.swap(flushing_);
    batch.swap(dirty_);
    for (auto& s : batch) {
        s->flushQueued = false;
        s->Flush();
    }
    batch.clear();
    if (flushing_.empty()) flushing_.swap(batch);
}

void EventLoop::Deliver(const std::vector<PeerId>& peers, const msg::ServerMessage& message) {
    auto frame =
        std::holds_alternative<msg::Pong>(message)
            ? pong_
            : std::make_shared<const std::string>(ws::Frame(ws::kText, codec::Encode(message)));
    ServerMetrics& m = server_.metrics;
    // Whatever the service says besides a relayed message or a pong may come with a change of
    // the receiver's room (it joined, was joined, left, or its room closed), which its
    // standing follows.
    const bool relayed =
        std::holds_alternative<msg::Event>(message) || std::holds_alternative<msg::Call>(message);
    const bool standingMayChange = !relayed && !std::holds_alternative<msg::Pong>(message);
    if (relayed)
        m.Loop(index_).eventsRelayed.fetch_add(peers.size(), std::memory_order_relaxed);
    else if (auto* f = std::get_if<msg::JoinFailed>(&message))
        m.CountRefusal(f->code);
    else if (auto* e = std::get_if<msg::Error>(&message))
        m.CountRefusal(e->code);
    else if (auto* r = std::get_if<msg::Refused>(&message))
        m.CountRefusal(r->code);
    // A join's answer ends the wait that its request began.
    const bool answer = std::holds_alternative<msg::Joined>(message) ||
                        std::holds_alternative<msg::JoinFailed>(message) ||
                        std::holds_alternative<msg::Redirect>(message);
    for (PeerId p : peers) {
        auto it = sessions_.find(p);
        if (it == sessions_.end()) continue;
        if (answer) it->second->JoinAnswered();
        if (standingMayChange) it->second->UpdateStanding();
        it->second->Queue(frame);
    }
}

void EventLoop::MovePeer(PeerId peer, int home, const msg::ClientMessage& message) {
    auto it = sessions_.find(peer);
    if (it == sessions_.end()) return;
    // This copy keeps the session alive even if its map entry is erased during the move.
    std::shared_ptr<ServerSession> session = it->second;
    session->MoveTo(home, message);
}

void EventLoop::Refused(PeerId peer) {
    auto it = sessions_.find(peer);
    if (it != sessions_.end()) it->second->CountRefusal();
}

void EventLoop::BeginTicks() {
    if (!ticking_) lastTick_ = server_.clock.NowSeconds();
    ticking_ = true;
    // Setting the expiry cancels a wait that CatchUp overtook.
    ticker_.expires_after(std::chrono::milliseconds(250));
    ticker_.async_wait([this](boost::system::error_code ec) {
        if (!ec) Tick();
    });
}

void EventLoop::CatchUp() {
    if (ticking_ && server_.clock.NowSeconds() - lastTick_ > kStallSeconds) Tick();
}

void EventLoop::Tick() {
    const double now = server_.clock.NowSeconds();
    lastTick_ = now;
    // The connections first: one that went silent is dropped before the rejoin windows are
    // judged, so that a room whose players all went silent together is seen as such. Only
    // those whose deadline may have come are looked at; each is then watched again for its
    // next one. An entry that an earlier one overtook is dropped.
    dueNow_.clear();
    while (!due_.empty() && due_.top().at <= now) {
        std::shared_ptr<ServerSession> s = due_.top().session.lock();
        const double at = due_.top().at;
        due_.pop();
        if (!s || at != s->watchedAt) continue;
        s->watchedAt = ServerSession::kNever;
        dueNow_.push_back(std::move(s));
    }
    for (auto& s : dueNow_) s->Tick(now);
    dueNow_.clear();
    engine_.Tick();
    // A draining node's rooms go on at other nodes, when there are any.
    if (server_.draining && server_.shared) engine_.HandOverRooms();
    // Cut off from Redis past the node's expiry, this node's codes may be handed out again
    // once their hold runs out: a room nobody has joined yet is closed, and its host hosts
    // again.
    if (server_.shared && server_.shared->UnreachableFor() > server_.settings.nodeExpirySeconds)
        engine_.CloseLobbies("is closed: this node lost the room directory for longer than " +
                             std::to_string(int(server_.settings.nodeExpirySeconds + 0.5)) +
                             " s, so its code may go to another room");
    roomsNow_.store(static_cast<int>(engine_.RoomCount()), std::memory_order_relaxed);
    GiveMemoryBack();
    BeginTicks();
}

void EventLoop::GoAway() {
    std::vector<std::shared_ptr<ServerSession>> all;
    for (auto& [id, s] : sessions_) all.push_back(s);
    for (auto& s : all) s->GoAway();
}

void EventLoop::CloseAll() {
    ticking_ = false;
    ticker_.cancel();
    std::vector<std::shared_ptr<ServerSession>> all;
    for (auto& [id, s] : sessions_) all.push_back(s);
    for (auto& s : all) s->Shutdown();
    all.clear();
    io_.restart();
    io_.poll();
    sessions_.clear();
    dirty_.clear();
    due_ = {};
}

void EventLoop::GiveMemoryBack() {
    const std::size_t now =
        engine_.ReplayBytes() + engine_.RoomCount() * 4096 + sessions_.size() * 65536;
    // The mark is the peak since the last trim; raising it first keeps the unsigned subtraction
    // below from wrapping. With no rooms or replays, 20 sessions make it 1,310,720; at 4 sessions
    // the drop is 1,048,576, exactly 1 MiB, and memory is trimmed.
    if (now > trimMark_) trimMark_ = now;
    // Logs can fill and close between two ticks, so their going counts apart from the peak.
    const std::size_t freed = engine_.ReplayBytesFreed() - freedAtTrim_;
    if (trimMark_ - now < (std::size_t{1} << 20) && freed < (std::size_t{1} << 20)) return;
    ::malloc_trim(0);
    trimMark_ = now;
    freedAtTrim_ = engine_.ReplayBytesFreed();
}

}  // namespace bv
