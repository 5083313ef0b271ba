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

    // Encoded and framed once; every receiver's queue shares the one buffer.
    void Deliver(const std::vector<PeerId>& peers, const msg::ServerMessage& message) override;
    void MovePeer(PeerId peer, int home, const msg::ClientMessage& message) override;
    void Refused(PeerId peer) override;

    // The rejoin windows and the connections' deadlines, four times a second.
    void BeginTicks();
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
    std::vector<std::shared_ptr<ServerSession>> dirty_;
    bool flushPosted_ = false;
    std::size_t trimMark_ = 0;
    std::size_t freedAtTrim_ = 0;  // the engine's ReplayBytesFreed at the last trim
    std::atomic<int> roomsNow_{0};
};

}  // namespace bv
