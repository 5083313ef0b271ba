#pragma once
// The client side of the room service that every transport shares: the connection and room
// state machine, the room state as the client sees it, the queue of what the service sent,
// and the delivery of callbacks from Service(). A transport (loopback, network) supplies
// four hooks and feeds in what arrives.
//
// A service of several nodes may answer a join with a redirect to the node that holds the
// room. The client follows it on its own: it connects there, says hello and joins with the
// seat reservation (or rejoins with its token), and closes its first connection once that
// join is answered; the listeners hear only the join's eventual answer. A later reconnect
// goes straight to that node; when that node cannot be reached, it goes on at once to the
// address first given and then to every node the last welcome listed, until one answers: any
// node of the service can tell where the room is now, or that it is gone.
//
// A node that stops hands its rooms over to another node and sends their clients there
// (a redirect while in the room). The client moves as it would rejoin after a drop, but keeps
// the room meanwhile: the listeners hear no disconnection, only the rejoin's OnJoinedRoom(true),
// and what the game sends on the way waits for the rejoin.
//
// A dropped connection loses nothing of the match: the rejoin tells the service how many events
// this client had received, and the service sends the ones after them; the service tells how
// many events and remote calls it had from this client, and the client sends the rest again.
// An event raised while the connection is down, before the rejoin, waits for it.
//
// A transport that crosses the network runs this client's own remote calls on its own
// listeners as it sends them, at the next Service(), rather than when the service sends them
// back: the other device then starts the move one trip through the service after this one,
// instead of both waiting for the same trip and the report of the move's end for another. The
// order stays the service's, since a device sends calls only in its own turn, which the other
// gave it after the other's last call. The service's copy is the confirmation; a call it
// refuses leaves the listeners ahead of the room, and the client closes the connection and
// tells them (OnOwnCallRefused), so that the game rebuilds from the room's replay. After a
// rejoin the room's replay and the calls sent again are heard as the service sends them.

#include <deque>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/InboundCheck.h"
#include "platform/RoomListenerSet.h"
#include "platform/RoomService.h"
#include "rooms/RoomMessages.h"

namespace bv {

class RoomClientBase : public RoomService {
  public:
    RoomClientBase() = default;
    RoomClientBase(const RoomClientBase&) = delete;
    RoomClientBase& operator=(const RoomClientBase&) = delete;

    void AddListener(RoomListener* listener) override { listeners_.Add(listener); }
    void RemoveListener(RoomListener* listener) override { listeners_.Remove(listener); }
    void Service() override;

    bool Connect(const ServiceSettings& settings, const std::string& gameVersion) override;
    void Disconnect() override;
    ClientState State() const override { return state_; }

    bool CreateRoom(const std::string& name, const RoomOptions& options) override;
    bool JoinRoom(const std::string& name) override;
    bool JoinRandomRoom(const PropertyTable& filter, int maxPlayers) override;
    bool WatchRoom(const std::string& name) override;
    bool RejoinRoom() override;
    bool ReconnectAndRejoin() override;
    bool LeaveRoom() override;
    double RejoinWindowSeconds() const override { return rejoinWindowSeconds_; }
    std::string SlotToken() const override { return token_; }
    int EventsReceived() const override { return eventsReceived_; }
    std::string RoomNode() const override { return roomAddress_; }
    std::vector<std::string> ServiceNodes() const override { return nodes_; }
    bool ResumeSlot(const ServiceSettings& settings, const std::string& gameVersion,
                    const std::string& room, const std::string& token, int events,
                    const std::string& roomNode, const std::vector<std::string>& nodes) override;
    double IdleTimeoutSeconds() const override { return idleTimeoutSeconds_; }

    const RoomState* Room() const override { return room_ ? &*room_ : nullptr; }

    bool SetLocalPlayerProperties(const PropertyTable& properties) override;
    bool RaiseEvent(std::uint8_t code, const NetArray& content, Receivers receivers) override;
    int CreateRoomObject(const std::string& templateName, Vec3 position) override;
    bool SendRemoteCall(int viewId, const std::string& method, const NetArray& args) override;
    int OwnCallsUnconfirmed() const override { return static_cast<int>(unconfirmed_.size()); }
    void SetInboundCheck(InboundCheck* check) override { inboundCheck_ = check; }

    // The room a rejoin would go back to ("" when none).
    const std::string& LastRoomName() const { return lastRoom_; }
    // The address the connection goes to: the one given to Connect, or a node it was sent to.
    const std::string& Address() const { return address_; }
    // What the last welcome named the service ("" for none).
    const std::string& ServiceName() const { return serviceName_; }
    // The message format the last welcome said it speaks (0 before any).
    int ServiceProtocol() const { return serviceProtocol_; }

    // How many redirects one join follows before it counts as failed.
    static constexpr int kMaxRedirects = 3;
    // Events and remote calls kept to be sent again after a rejoin; older ones are let go.
    static constexpr std::size_t kKeptForRejoin = 256;

  protected:
    // Whether this client's own calls reach its listeners as it sends them (see above); a
    // transport with no delay in it may leave them to the service's copy.
    virtual bool RunsOwnCallsAtOnce() const { return true; }
    // Starts connecting with these settings; false when they cannot be used.
    virtual bool OpenTransport(const ServiceSettings& settings) = 0;
    // Ends the connection after what was already transmitted has gone out; no callback
    // follows from the transport after this.
    virtual void CloseTransport() = 0;
    virtual void Transmit(const msg::ClientMessage& message) = 0;
    // Moves the transport along; called at the start of every Service().
    virtual void PollTransport() = 0;
    // Keeps the connection open, delivering nothing more of it, until CloseSetAside(); the
    // next OpenTransport starts another beside it. A redirected join keeps its first
    // connection so until the room's node has answered it: the node that sent the redirect
    // gives the seat it holds back when that connection closes, which is then after the seat
    // was taken, or when it was not. A transport of one connection closes it at once.
    virtual void SetTransportAside() { CloseTransport(); }
    virtual void CloseSetAside() {}

    // For the transport: the connection is up (the hello goes out), a message arrived, the
    // connection ended.
    void TransportOpened();
    void Receive(msg::ServerMessage message);
    void TransportClosed(DisconnectCause cause, const std::string& detail);

  private:
    struct Closed {
        DisconnectCause cause;
        std::string detail;
    };
    // This client's own remote call, for its own listeners.
    struct OwnCall {
        msg::Call call;
    };
    using Incoming = std::variant<msg::ServerMessage, Closed, OwnCall>;

    // A join sent on to another node, until that node answers it.
    struct Redirected {
        msg::JoinKind kind = msg::JoinKind::Join;
        std::string room;
        std::string reservation;  // never logged
        int hops = 0;
        // The room's node could not be reached: back at the first node, the join fails.
        bool returning = false;
    };

    void Apply(const msg::ServerMessage& m);
    void ApplyClosed(const Closed& c);
    void ApplyOwnCall(const msg::Call& call);
    // The service refused one of the calls the listeners heard already.
    void RefusedOwnCall(const msg::Error& m);
    bool Open(const std::string& address);
    // The nodes a reconnect tries, in order: the room's own, the first address, then the
    // service's other nodes of the same scheme as the first address.
    std::vector<std::string> ReconnectRoute() const;
    // Opens the next address of the reconnect's route that can be opened; false when none is
    // left.
    bool OpenNextInRoute();
    bool OpenTransportAt(const std::string& address);
    void FollowRedirect(const msg::Redirect& m);
    // The room's node sent this client, in the room, on to the node that holds it now.
    void MoveRoom(const msg::Redirect& m);
    // On the way to the room's new node, the room kept.
    bool Moving() const { return state_ == ClientState::Joining && redirect_ && room_; }
    // Why the client may not follow a redirect there; nullptr when it may.
    const char* RedirectRefusal(const msg::Redirect& m, int hops) const;
    // The welcome of the node a redirect led to.
    void GoOnAfterRedirect();
    void SendRedirectedJoin();
    // The rejoin window and the idle timeout the welcome says.
    void TakeWindows(const msg::Welcome& m);
    void NotifyJoinFailed(msg::JoinKind kind, std::int16_t code, const std::string& message);
    void FinishDisconnect();
    // Keeps an event or remote call of the room for a rejoin; sends it unless `away`.
    void SendInRoom(msg::ClientMessage message, bool away);
    // After a rejoin: sends again what the service did not have of the `received` it counted.
    void SendAgain(int received);
    void ForgetRoomTraffic();
    bool ReadyForMatchmaking() const { return state_ == ClientState::Ready; }
    template <class F>
    void Notify(F&& f) {
        listeners_.Notify(f);
    }

    RoomListenerSet listeners_;
    InboundCheck* inboundCheck_ = nullptr;
    ClientState state_ = ClientState::Disconnected;
    std::optional<RoomState> room_;
    std::deque<Incoming> inbox_;
    bool servicing_ = false;
    bool disconnectRequested_ = false;
    bool rejoinAfterConnect_ = false;

    ServiceSettings settings_;  // as given to Connect: the address is the first node's
    std::string gameVersion_;
    std::string address_;             // where the current connection goes
    std::vector<std::string> nodes_;  // the service's nodes, as the last welcome listed them
    std::string serviceName_;
    int serviceProtocol_ = 0;
    std::string roomAddress_;  // the node that holds the last room
    // The addresses the reconnect under way has yet to try, the next first.
    std::deque<std::string> route_;
    std::optional<Redirected> redirect_;
    std::string lastRoom_;
    std::string token_;  // never logged
    double rejoinWindowSeconds_ = msg::Welcome{}.rejoinWindowSeconds;
    double idleTimeoutSeconds_ = kAssumedIdleTimeoutSeconds;
    // The connection dropped while in a room that a rejoin may take back.
    bool away_ = false;
    int eventsReceived_ = 0;               // in the current room, over every connection
    int sentCount_ = 0;                    // events and remote calls sent in the current room
    std::deque<msg::ClientMessage> sent_;  // the latest of them, the last sent at the back
    // Own calls the listeners heard whose copy from the service has not come yet, oldest first.
    std::deque<msg::Call> unconfirmed_;
    PropertyTable movingProperties_;  // set on the way to the room's new node
    std::string viewSeqRoom_;
    int nextViewSeq_ = 1;
};

}  // namespace bv
