#pragma once
// The rooms themselves: creation and matchmaking, actor numbers, the master client, player
// properties, events, room-owned objects and buffered remote calls with their replay, and the
// rejoin window of a dropped player. The loopback service and the network server both drive
// one of these; it knows nothing of sockets or threads and is called from one thread. Several
// engines may share one directory, each holding its own rooms (its `home`): a peer that asks
// for a room another engine holds is handed over to that engine.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "rooms/AddressLedger.h"
#include "rooms/Clock.h"
#include "rooms/RoomDirectory.h"
#include "rooms/RoomMessages.h"
#include "rooms/RoomRecord.h"
#include "rooms/RoomSettings.h"
#include "rooms/RoomSink.h"

namespace bv {

class RoomEngine {
  public:
    using LogFn = std::function<void(const std::string&)>;

    enum class Outcome {
        Accepted,
        Refused,  // an Error or a failed join went to the peer; counts against its refusals
        Close,    // a Refused went to the peer; close its connection
        Move,     // the room is held by engine MoveTarget(): hand the peer and this message there
    };

    // What an engine knows of a peer outside a room, carried along when the peer moves.
    struct Peer {
        std::string label;
        std::string address;  // the client's address; what it earns here holds across connections
        bool greeted = false;
        std::string gameVersion;
        std::string room;  // "" outside a room
        int actor = 0;
        bool watching = false;        // in `room` with no seat (actor 0)
        int moves = 0;                // handovers since the peer last entered a room
        std::uint64_t claim = 0;      // the shared directory's answer awaited, or 0
        std::string trusted = {};     // a reservation this node was given for the peer itself
        bool awaitedOpening = false;  // its join's room was looked for in the store once
        JoinFailures joins;
        // The seat this node last sent the peer to on another node: a connection holds one
        // seat at a time, so that one client cannot hold the free seat of every waiting room.
        std::string heldRoom = {};
        std::string heldReservation = {};
    };
    // Runs a task on the engine's own thread later; answers of a shared directory come back
    // through it.
    using DeferFn = std::function<void(std::function<void()>)>;

    RoomEngine(const RoomSettings& settings, const Clock& clock, RoomDirectory& directory,
               RoomSink& sink, LogFn log = {}, int home = 0);
    ~RoomEngine();
    RoomEngine(const RoomEngine&) = delete;
    RoomEngine& operator=(const RoomEngine&) = delete;

    // A new connection. `label` names it in the log (an address, "loopback 3"); `address` is
    // the client's address ("": the label).
    void AddPeer(PeerId peer, const std::string& label, const std::string& address = "");
    Outcome Handle(PeerId peer, const msg::ClientMessage& message);
    // The connection is gone without a leave: its slot waits out the rejoin window, counted
    // from `droppedAt` (by default now). A connection that went silent counts as dropped from
    // its last word and the idle timeout after it, which its client counts from too, however
    // late the service noticed it.
    void DropPeer(PeerId peer, std::optional<double> droppedAt = std::nullopt);
    // Ends the rejoin windows that have run out.
    void Tick();
    // Closes the rooms not made for random joins that nobody has joined yet, telling their
    // creators `why` (code 13), as at their lobby timeout.
    void CloseLobbies(const std::string& why);
    // For a node that is stopping: moves each room to another node of the shared directory
    // (the directory picks it), and sends its players and watchers there. A room no node
    // takes stays here and is offered again a second later.
    void HandOverRooms();
    // After Outcome::Move: the engine that holds the room asked for.
    int MoveTarget() const { return moveTarget_; }
    // Takes a peer that is in no room away from this engine, to be adopted by another one.
    std::optional<Peer> ReleasePeer(PeerId peer);
    void AdoptPeer(PeerId peer, Peer state);
    // Needed before the first claim of a shared directory.
    void SetDefer(DeferFn defer) { defer_ = std::move(defer); }

    // Where a peer stands: in no room, in a room with no second player (or watching), or in a
    // live match (a seat in a room where another player has one too).
    enum class Standing { Free, InRoom, InMatch };
    Standing PeerStanding(PeerId peer) const;

    std::size_t RoomCount() const { return rooms_.size(); }
    std::size_t PeerCount() const { return peers_.size(); }
    // Bytes the replay logs of this engine's rooms stand for (ReplayCost).
    std::size_t ReplayBytes() const { return replayBytes_; }
    // Bytes of replay logs let go with their rooms, ever: a log filled and closed between two
    // looks at ReplayBytes still shows here.
    std::size_t ReplayBytesFreed() const { return replayBytesFreed_; }
    // Engines that serve one service together count their replay logs against its total in
    // one place; without it the engine counts only its own.
    void ShareReplayTotal(std::atomic<std::size_t>* total) { sharedReplayBytes_ = total; }
    std::size_t ReplayLogSize(const std::string& room) const;
    // Engines that serve one service together keep what they know of client addresses in one
    // ledger; without it the engine keeps its own.
    void ShareAddressLedger(AddressLedger* ledger) { ledger_ = ledger ? ledger : ownLedger_.get(); }

  private:
    struct Slot {
        RoomPlayer player;
        PeerId peer = 0;  // 0 while inactive
        std::string token;
        // For a slot taken over from another node, until its player is back: what the shared
        // directory keeps of the token (RoomDirectory::Digest) instead of the token itself.
        std::string tokenDigest;
        double droppedAt = 0.0;  // the rejoin window runs from here
        int received = 0;        // events and remote calls this slot's player sent in the room
        int delivered = 0;       // events meant for this slot, sent or not
    };
    // An event as the room relayed it, with the place it took in each receiver's sequence.
    struct LoggedEvent {
        msg::Event event;
        double at = 0;
        std::vector<std::pair<int, int>> receivers;  // actor, index among that actor's events
    };
    using ReplayEntry = RoomRecord::ReplayEntry;
    struct Room {
        std::string name;
        std::string gameVersion;
        RoomOptions options;
        int nextActor = 1;
        int master = 0;
        std::vector<Slot> slots;  // ascending actor number
        std::vector<PeerId> watchers;
        std::vector<RoomObject> objects;
        std::vector<ReplayEntry> replay;
        std::size_t replayBytes = 0;  // ReplayCost of every entry
        // The latest events, for a receiver whose connection drops before they reach it.
        std::deque<LoggedEvent> events;
        std::string creatorAddress;
        double createdAt = 0;
        bool awaitingGuest = false;  // nobody but its creator has entered it yet
        // Counted among its creator's address's waiting rooms: while awaiting a guest, but for
        // a few seconds only once nobody is connected to it.
        bool countsWaiting = false;
        // Written down and on its way to another node: what its members send waits in `held`
        // until the move is done (then it is dropped: each client sends it again after its
        // rejoin there) or has failed (then it is handled here after all).
        bool movingOut = false;
        double handOverTriedAt = -1e9;
        std::vector<std::pair<PeerId, msg::ClientMessage>> held;
    };
    // `call`: what is refused is a remote call, which its sender may have run on its own
    // board already.
    Outcome Refuse(PeerId peer, std::int16_t code, const std::string& message, bool call = false);
    void FailJoin(PeerId peer, msg::JoinKind kind, std::int16_t code, const std::string& message);

    // What a greeted client is told of the service: its windows and its nodes.
    msg::Welcome Welcome() const;
    Outcome OnHello(PeerId id, Peer& p, const msg::Hello& m);
    Outcome OnCreate(PeerId id, Peer& p, const msg::CreateRoom& m);
    Outcome OnJoin(PeerId id, Peer& p, const msg::JoinRoom& m);
    Outcome OnRandom(PeerId id, Peer& p, const msg::JoinRandom& m);
    Outcome OnRejoin(PeerId id, Peer& p, const msg::Rejoin& m);
    Outcome OnWatch(PeerId id, Peer& p, const msg::Watch& m);
    Outcome OnLeave(PeerId id, Peer& p);
    Outcome OnSetProperties(PeerId id, Peer& p, const msg::SetProperties& m);
    Outcome OnRaise(PeerId id, Peer& p, const msg::RaiseEvent& m);
    Outcome OnCreateObject(PeerId id, Peer& p, const msg::CreateObject& m);
    Outcome OnCall(PeerId id, Peer& p, const msg::RemoteCall& m);

    // The room as another node takes it over; false when the directory keeps no digests.
    bool Record(const Room& room, RoomRecord& out) const;
    // Takes over a room handed over by another node: every slot is away, its rejoin window
    // counted from now.
    void AdoptRoom(const RoomRecord& record);
    // The answer to a hand-over of the room `name`.
    void HandedOver(const std::string& name, const SeatAnswer& answer);
    // Asks the shared directory; the answer comes back to Answered, on this engine's thread.
    void Ask(PeerId id, Peer& p, const SeatClaim& claim, const msg::ClientMessage& asked);
    // Asks the shared directory which node holds the room `name`, for a rejoin or a watch of a
    // room this node does not hold: the peer is sent there, or told that the room is gone.
    // `guess`: the name is a guess at a code (a watch), which waits and counts as a join's.
    void Locate(PeerId id, Peer& p, const std::string& name, const msg::ClientMessage& asked,
                bool guess = false);
    void Answered(PeerId id, std::uint64_t ticket, const msg::ClientMessage& asked,
                  const SeatAnswer& answer);
    // The room the listing names, made here, with the creator in it.
    void OpenRoom(PeerId id, Peer& p, const RoomListing& listing, const RoomOptions& options);
    // Seats the holder of a reservation of the room. `spent`: the shared store's step that
    // checked the reservation spent it and counted the player already.
    void TakeReservedSeat(PeerId id, Peer& p, Room& room, const std::string& reservation,
                          msg::JoinKind kind, bool spent = false);

    // Joins a room that is known to exist and have a free slot; `reservation`, the seat held
    // for the peer in a shared store, is given up with the new count.
    void Enter(PeerId id, Peer& p, Room& room, const std::string& reservation = {});
    void SendJoined(PeerId id, Room& room, const Slot& slot, bool rejoined);
    // The room's state and its replay, as a member with a seat or a watcher sees them.
    void SendRoom(PeerId id, const Room& room, msg::Joined joined, int actor);
    // Seats nobody: the watcher gets the room's replay and everything after it.
    void EnterAsWatcher(PeerId id, Peer& p, Room& room);
    void RemoveWatcher(Room& room, PeerId id);
    // "" when the peer has a seat, else why it may not send `what`.
    static std::string WatcherRefusal(const Peer& p, const char* what);
    // Gives up the room's slots whose rejoin window has run out.
    void ExpireSlots(const std::string& name, double now);
    // Whole seconds left of a dropped slot's rejoin window.
    int SecondsToRejoin(const Slot& slot, double now) const;
    // Removes a slot for good: the others are told, the master moves, an empty room closes.
    void RemoveSlot(Room& room, int actor, const char* why);
    void CloseRoom(std::string name);  // by value: the room owns the string
    // The room has had a guest, or is closing: it no longer counts as its creator's waiting room.
    void StopAwaitingGuest(Room& room);
    // A waiting room with nobody connected stops counting against its address after a few
    // seconds, so that an abuser behind a shared address who makes rooms and drops them holds
    // the others back no longer than that; one whose creator is back counts again.
    void RecountWaiting(Room& room, double now);
    // Closes a room that nobody joined within the lobby timeout, telling its
    // creator why.
    void ExpireLobby(Room& room, const std::string& why);
    // Counts a failed join by name against the peer and its address; the refusal outcome.
    Outcome JoinFailedFor(PeerId id, Peer& p, const std::string& name, std::int16_t code,
                          const std::string& message);
    void CountJoinFailure(Peer& p, const std::string& name);
    // Refuses, unread, a join or watch by name that comes inside the wait its connection, its
    // address or its code's name part has earned; false when it may be looked up.
    bool RefusedAsGuess(PeerId id, const Peer& p, const std::string& name, msg::JoinKind kind);
    static bool Abandoned(const Room& room);
    // Closes the room whose every player has been away the longest, when there is one.
    void CloseAbandonedRoom();
    // Bytes an entry stands for in the replay limits: at least what it takes to send.
    static std::size_t ReplayCost(const ReplayEntry& entry);
    // "" when the entry fits the room's and the service's replay limits, else why not.
    std::string LogRoomFor(const Room& room, const ReplayEntry& entry) const;
    void AppendReplay(Room& room, ReplayEntry entry);
    // Keeps the event for its receivers' rejoins, and lets go of those no rejoin can need.
    void LogEvent(Room& room, LoggedEvent entry);
    // Sends a rejoiner the events meant for it from its `seen`-th on.
    void SendMissedEvents(PeerId id, const Room& room, int actor, int seen);
    // The room's listing, with `joining` more players than it seats now.
    RoomListing ListingOf(const Room& room, int joining = 0) const;
    void UpdateListing(const Room& room, const std::string& reservation = {});

    // Why a join of this room is refused, or 0.
    std::int16_t JoinRefusal(const Room& room, const Peer& p, std::string& message) const;
    std::string CheckText(const std::string& s, int maxBytes, bool allowEmpty,
                          const char* what) const;
    std::string CheckProperties(const PropertyTable& t, const char* what) const;
    std::string CheckArray(const NetArray& a, const char* what) const;

    Room* FindRoom(const std::string& name);
    // True (and MoveTarget set) when another engine holds the listed room and the peer has
    // not been handed on too often already.
    bool HeldElsewhere(const std::string& name, const Peer& p);
    Slot* FindSlot(Room& room, int actor);
    // Live peers of the room, its watchers included, but `except`.
    std::vector<PeerId> Audience(const Room& room, PeerId except = 0) const;
    void Audience(const Room& room, PeerId except, std::vector<PeerId>& out) const;
    void Send(PeerId peer, const msg::ServerMessage& m);
    void Send(const std::vector<PeerId>& peers, const msg::ServerMessage& m);
    void Log(const std::string& line) const;
    std::string NewToken();
    std::string NewRoomName();

    RoomSettings settings_;
    const Clock& clock_;
    RoomDirectory& directory_;
    RoomSink& sink_;
    LogFn log_;
    int home_ = 0;
    int moveTarget_ = 0;
    DeferFn defer_;
    std::uint64_t lastClaim_ = 0;
    std::unordered_map<PeerId, Peer> peers_;
    std::vector<PeerId> eventAudience_;  // an event's receivers, kept for its capacity
    // Looked up by name at every message in a room.
    std::unordered_map<std::string, std::unique_ptr<Room>> rooms_;
    std::set<std::string> waiting_;  // rooms with inactive slots
    std::set<std::string> lobbies_;  // rooms not made for random joins awaiting a first guest
    std::size_t replayBytes_ = 0;
    std::size_t replayBytesFreed_ = 0;
    std::atomic<std::size_t>* sharedReplayBytes_ = nullptr;
    std::unique_ptr<AddressLedger> ownLedger_;
    AddressLedger* ledger_ = nullptr;
};

}  // namespace bv
