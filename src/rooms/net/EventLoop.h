#pragma once
// One event loop of the room server: a thread's I/O context, the room engine that holds this
// loop's share of the rooms, and the connections of those rooms. Nothing here is touched from
// another thread but through a handler posted to the context, so the engine needs no lock.
// Everything queued for a connection during one pass of the loop goes out in one write.

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <memory>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

#include "rooms/RoomEngine.h"
#include "rooms/RoomSink.h"
#include "rooms/net/ServerContext.h"

namespace bv {

class ServerSession;

class EventLoop : public RoomSink {
  public:
    EventLoop(ServerContext& server, int index);
    ~EventLoop() override;
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    boost::asio::io_context& Io() { return io_; }
    RoomEngine& Engine() { return engine_; }
    ServerContext& Server() { return server_; }
    int Index() const { return index_; }

    // A connection accepted for this loop; on this loop's thread.
    void Start(boost::asio::ip::tcp::socket socket, PeerId id, std::string label,
               std::shared_ptr<ConnectionShares::Ticket> ticket);
    // Closes the connection chosen to make way for a newcomer of `group`, unless it is in a
    // live match by now.
    void MakeWay(const std::shared_ptr<ConnectionShares::Ticket>& ticket, const std::string& group);
    // A connection that another loop handed over, or that leaves this one.
    void Add(const std::shared_ptr<ServerSession>& session);
    void Forget(PeerId id);
    // Writes the session's queue at the end of this pass, with whatever else is queued then.
    void WantsFlush(const std::shared_ptr<ServerSession>& session);
    // While one lives, what is queued waits for its end and goes out then, with no handler
    // posted for it: a read's handler writes what it queued before the loop polls again.
    class Pass {
      public:
        explicit Pass(EventLoop& loop) : loop_(loop) { ++loop_.passes_; }
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

      private:
        EventLoop& loop_;
    };

    // Encoded and framed once; every receiver's queue shares the one buffer.
    void Deliver(const std::vector<PeerId>& peers, const msg::ServerMessage& message) override;
    void MovePeer(PeerId peer, int home, const msg::ClientMessage& message) override;
    void Refused(PeerId peer) override;

    // The rejoin windows and the connections' deadlines, four times a second.
    void BeginTicks();
    // Looks at the session's deadlines at the first tick from `at` on, unless it is to be
    // looked at sooner already. A connection is looked at only when a deadline of its may have
    // come, and then put back for its next one: a message, which only moves its deadline
    // later, costs nothing here, and the ticks stay short however many connections wait.
    void Watch(const std::shared_ptr<ServerSession>& session, double at);
    // Runs the tick at once when the loop has not ticked for a good while (the process was
    // stopped, or starved): what arrived meanwhile waits until every connection that went
    // silent for longer than the idle timeout is dropped, and every rejoin window that ran out
    // meanwhile is over, as if the loop had kept time all along.
    void CatchUp();
    static constexpr double kStallSeconds = 2;
    // A goodbye to every connection, for a server that is stopping.
    void GoAway();
    // This loop's rooms as of its last tick, for the metrics read on another thread.
    int RoomsNow() const { return roomsNow_.load(std::memory_order_relaxed); }
    // Closes every connection at once and lets their handlers finish; after the loop has run.
    void CloseAll();

  private:
    void Tick();
    void FlushAll();
    void FlushDirty();
    // What this loop holds for rooms and connections, roughly; when it has fallen by a good
    // deal the allocator is asked to hand the freed memory back to the system.
    void GiveMemoryBack();

    ServerContext& server_;
    int index_;
    boost::asio::io_context io_{1};
    RoomEngine engine_;
    boost::asio::steady_timer ticker_;
    bool ticking_ = false;
    double lastTick_ = 0;
    std::unordered_map<PeerId, std::shared_ptr<ServerSession>> sessions_;
    struct Due {
        double at;
        std::weak_ptr<ServerSession> session;
        bool operator>(const Due& other) const { return at > other.at; }
    };
    std::priority_queue<Due, std::vector<Due>, std::greater<>> due_;
    std::vector<std::shared_ptr<ServerSession>> dueNow_;  // kept for its capacity
    // Every connection's standing answer to a pong, framed once.
    std::shared_ptr<const std::string> pong_;
    std::vector<std::shared_ptr<ServerSession>> dirty_;
    std::vector<std::shared_ptr<ServerSession>> flushing_;  // kept for its capacity
    bool flushPosted_ = false;
    int passes_ = 0;
    std::size_t trimMark_ = 0;
    std::size_t freedAtTrim_ = 0;  // the engine's ReplayBytesFreed at the last trim
    std::atomic<int> roomsNow_{0};
};

}  // namespace bv
