#pragma once
// One client connection of the room server, from its TLS and WebSocket handshakes to its end.
// It reads every complete frame that arrived in one read, hands each message to its loop's
// engine, and writes what is queued for it in one gathered write per pass of the loop. When
// the client asks for a room another loop holds, the connection moves there with its state.

#include <openssl/ssl.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "rooms/RoomEngine.h"
#include "rooms/RoomMessages.h"
#include "rooms/RoomSink.h"
#include "rooms/net/ServerContext.h"
#include "rooms/net/WebSocketWire.h"

namespace bv {

class EventLoop;

class ServerSession : public std::enable_shared_from_this<ServerSession> {
  public:
    ServerSession(EventLoop& loop, PeerId id, std::string label);
    ~ServerSession();
    ServerSession(const ServerSession&) = delete;
    ServerSession& operator=(const ServerSession&) = delete;

    PeerId Id() const { return id_; }
    // Starts with the TLS handshake (when the server has a certificate) and the upgrade.
    void Begin(boost::asio::ip::tcp::socket socket,
               std::shared_ptr<ConnectionShares::Ticket> ticket);
    // Closes the connection for a newcomer of `group`; false when it is in a live match.
    bool MakeWay(const std::string& group);
    // Queues one framed message; a client that lets too much wait is dropped.
    void Queue(const std::shared_ptr<const std::string>& frame);
    // Writes what is queued, as much as the socket takes now.
    void Flush();
    // Ends a connection past its handshake or idle deadline, and has its loop watch for the
    // next one.
    void Tick(double now);
    // The earliest of its deadlines: the hello, the next whole message, the close's grace, or
    // `now` while sealed bytes wait for room.
    double NextDeadline(double now) const;
    // Says goodbye ("going away") after what is queued.
    void GoAway();
    // Closes the socket at once.
    void Shutdown();
    // Hands the connection, outside any room, to loop `target`, whose engine then handles
    // `message` for it.
    void MoveTo(int target, const msg::ClientMessage& message);

    // The answer to its create, join, random join or rejoin is on its way.
    void JoinAnswered();

    // One more refused request; past --max-refusals the connection is closed.
    void CountRefusal();

    // What the shares should know of this connection: whether it is in a room, in a match.
    void UpdateStanding();

    bool flushQueued = false;  // the loop holds it in this pass's list of writes
    static constexpr double kNever = std::numeric_limits<double>::infinity();
    double watchedAt = kNever;  // when its loop looks at its deadlines next

  private:
    struct Tls;

    void WaitRead();
    void OnReadable();
    // Works through the bytes that have arrived: the upgrade request, then frames.
    void Process();
    bool ProcessUpgrade();
    void RefuseOversized();
    void OnMessage(std::string_view payload, bool text);
    void Apply(RoomEngine::Outcome outcome, const msg::ClientMessage& message);
    bool HaveToken();
    // Rooms cost the service a rejoin window each: a connection, and an address, may make only
    // so many a minute.
    bool MayCreate();
    void Refuse(const std::string& why);
    void QueueRaw(std::string bytes);
    void QueueShared(std::shared_ptr<const std::string> bytes);
    void SendClose(std::uint16_t code);
    void FinishWrites();
    void Resume(const msg::ClientMessage& message);
    // `droppedAt` is when the connection counts as dropped for its slot's rejoin window (none:
    // now).
    void End(const std::string& why, std::optional<double> droppedAt = std::nullopt);
    void Log(const std::string& line);
    bool ReadTls(const char* bytes, std::size_t n);
    // The first bytes go through here until a PROXY header has been read or is known to be
    // absent; false when the connection ended.
    bool ReadProxyHeader(const char* bytes, std::size_t n, std::string& rest);
    // The client behind a trusted proxy, admitted for its own address group; false when the
    // connection ended.
    bool SetClient(const std::string& client);
    void SealQueue();

    EventLoop& loop_;
    PeerId id_;
    std::string label_;
    boost::asio::ip::tcp::socket socket_;
    boost::asio::steady_timer throttle_;
    std::unique_ptr<Tls> tls_;

    // Input: bytes in arrival order, consumed up to inAt_; a fragmented message in parts.
    std::string in_;
    std::size_t inAt_ = 0;
    std::string parts_;
    bool inMessage_ = false;
    bool messageIsText_ = false;
    std::uint64_t messageBytes_ = 0;
    std::uint64_t skipLeft_ = 0;  // payload still to drop of a message over the limit
    bool skipFin_ = false;
    bool skipping_ = false;

    // Output: framed messages, the first one written up to outAt_.
    std::deque<std::shared_ptr<const std::string>> out_;
    std::size_t outAt_ = 0;
    std::size_t queuedBytes_ = 0;

    double tokens_ = 0;
    double refilled_ = 0;
    double acceptedAt_ = 0;
    double lastHeard_ = 0;
    double lastWhole_ = 0;  // the last complete message
    MinuteBucket creates_;
    double joinAskedAt_ = -1;   // a join's request not yet answered; -1: none
    std::string address_;       // the address group every per-address limit counts
    bool peerTrusted_ = false;  // a trusted proxy: the client is someone behind it
    bool proxyRead_ = false;    // past the place where a PROXY header may stand
    std::string raw_;           // the connection's first bytes, until that is known
    std::shared_ptr<ConnectionShares::Ticket> ticket_;
    bool greeted_ = false;
    double closeDeadline_ = 0;
    int refusals_ = 0;
    bool open_ = false;     // past the upgrade, known to the engine
    bool closing_ = false;  // our close frame is queued; nothing more is sent
    bool closeAfterFlush_ = false;
    bool endAfterFlush_ = false;
    bool answering_ = false;  // a file's answer on a kept connection is still going out
    bool readWaiting_ = false;
    bool writeWaiting_ = false;
    bool throttled_ = false;
    bool throttleLogged_ = false;
    bool sealWaiting_ = false;  // TLS bytes to seal once the server's total allows
    bool gone_ = false;         // ended, or moved to another loop
};

}  // namespace bv
