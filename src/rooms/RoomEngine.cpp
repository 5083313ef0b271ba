#include "rooms/RoomEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/TextFold.h"
#include "rooms/SecretSource.h"
#include "rooms/TextCheck.h"

namespace bv {

namespace {

// Past this an actor number could push view ids out of the int range.
constexpr int kMaxActorNumber = 1000000;
// How long a waiting room that nobody is connected to still counts against its address.
constexpr double kDroppedRoomCountsSeconds = 5.0;

// Merges several lambdas into one callable whose overloads std::visit chooses between by the
// variant's current type. A visit without a generic lambda does not compile when an alternative
// has no overload, so a new message type cannot be forgotten silently.
template <class... Fs>
struct Overload : Fs... {
    using Fs::operator()...;
};
// Deduces the base list from the lambdas given, so that Overload{...} can be written without
// naming their types.
template <class... Fs>
Overload(Fs...) -> Overload<Fs...>;

// Compares secrets in time that does not depend on where they differ.
// The properties of a room that a random join may match on.
PropertyTable ListedProperties(const RoomOptions& options) {
    PropertyTable listed;
    // A lobby key that the room has no property for is skipped, so a room can name lobby
    // properties and still list none.
    for (const std::string& key : options.lobbyProperties) {
        auto it = options.customProperties.find(key);
        if (it != options.customProperties.end()) listed.insert(*it);
    }
    return listed;
}

// Gathers the XOR of each byte pair in diff, which stays 0 only when all pairs match. The loop has
// no early exit: for equal lengths the work is the same wherever the first difference lies. Only a
// different length returns at once.
bool SameSecret(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

const char* KindName(msg::JoinKind k) {
    switch (k) {
        case msg::JoinKind::Create:
            return "create";
        case msg::JoinKind::Join:
            return "join";
        case msg::JoinKind::Random:
            return "join random";
        case msg::JoinKind::Rejoin:
            return "rejoin";
        case msg::JoinKind::Watch:
            return "watch";
    }
    return "join";
}

}  // namespace

RoomEngine::RoomEngine(const RoomSettings& settings, const Clock& clock, RoomDirectory& directory,
                       RoomSink& sink, LogFn log, int home)
    : settings_(settings),
      clock_(clock),
      directory_(directory),
      sink_(sink),
      log_(std::move(log)),
      home_(home),
      ownLedger_(std::make_unique<AddressLedger>(settings)),
      ledger_(ownLedger_.get()) {}

// Defaulted here, where Random is a complete type, because destroying the unique_ptr to it needs
// that.
RoomEngine::~RoomEngine() = default;

void RoomEngine::Log(const std::string& line) const {
    if (log_) log_(line);
}

void RoomEngine::Send(PeerId peer, const msg::ServerMessage& m) { sink_.Deliver({peer}, m); }

// An empty list stops here, so callers may pass the audience of a room in which nobody else is
// connected.
void RoomEngine::Send(const std::vector<PeerId>& peers, const msg::ServerMessage& m) {
    if (!peers.empty()) sink_.Deliver(peers, m);
}

std::string RoomEngine::NewToken() { return SecretSource::Hex(64); }

// Draws names until one is free both among this engine's rooms and in the directory. The name is
// "room-" and 12 lower-case hex digits, so it is already in the folded form under which rooms are
// kept.
std::string RoomEngine::NewRoomName() {
    for (;;) {
        std::string name = "room-" + NewToken().substr(0, 12);
        if (rooms_.count(name) == 0 && !directory_.Contains(name)) return name;
    }
}

// Starts the peer without a hello, a room or a claim. Without an address the label stands in for
// it, so the limits counted by address still have a key. An entry already held under this id is
// replaced.
void RoomEngine::AddPeer(PeerId peer, const std::string& label, const std::string& address) {
    Peer p;
    p.label = label;
    p.address = address.empty() ? label : address;
    peers_[peer] = std::move(p);
}

RoomEngine::Standing RoomEngine::PeerStanding(PeerId peer) const {
    auto it = peers_.find(peer);
    if (it == peers_.end() || it->second.room.empty()) return Standing::Free;
    auto room = rooms_.find(it->second.room);
    if (room == rooms_.end() || it->second.watching || it->second.actor == 0)
        return Standing::InRoom;
    return room->second->slots.size() >= 2 ? Standing::InMatch : Standing::InRoom;
}

// Takes a peer's state out of this engine so that another can adopt it. A peer in a room is not
// released, because the room's slot refers to its id here; that case and an unknown id give
// nullopt. Each release counts as one move, which HeldElsewhere limits.
std::optional<RoomEngine::Peer> RoomEngine::ReleasePeer(PeerId peer) {
    auto it = peers_.find(peer);
    if (it == peers_.end() || !it->second.room.empty()) return std::nullopt;
    Peer p = std::move(it->second);
    peers_.erase(it);
    ++p.moves;
    return p;
}

// Continues with the state ReleasePeer gave out, so the peer keeps its greeting, game version,
// move count and trusted reservation and need not say hello again.
void RoomEngine::AdoptPeer(PeerId peer, Peer state) { peers_[peer] = std::move(state); }

// True when the directory lists the room under another event loop; moveTarget_ is then set to that
// loop for the caller to use. On false, moveTarget_ keeps its older value and must not be read.
// The move count returns to 0 once the peer enters or rejoins a room.
bool RoomEngine::HeldElsewhere(const std::string& name, const Peer& p) {
    // A room that closes and reopens elsewhere while the peer travels could send it round;
    // after a few hops it gets this engine's own answer.
    if (p.moves >= 3) return false;
    auto listing = directory_.Find(name);
    if (!listing || listing->home == home_) return false;
    moveTarget_ = listing->home;
    return true;
}

RoomEngine::Outcome RoomEngine::Refuse(PeerId peer, std::int16_t code, const std::string& message,
                                       bool call) {
    auto it = peers_.find(peer);
    Log("refused " + (it != peers_.end() ? it->second.label : std::string("?")) + ": " + message);
    Send(peer, msg::Error{code, message, call});
    return Outcome::Refused;
}

// Ends a join attempt with the kind of join it answers, so the client can tell which request
// failed. The peer must be in peers_: operator[] would add a blank entry for an unknown id.
// Nothing is counted against the peer here; JoinFailedFor does that first.
void RoomEngine::FailJoin(PeerId peer, msg::JoinKind kind, std::int16_t code,
                          const std::string& message) {
    Log(std::string(KindName(kind)) + " failed for " + peers_[peer].label + ": " + message);
    Send(peer, msg::JoinFailed{kind, code, message});
}

RoomEngine::Outcome RoomEngine::Handle(PeerId id, const msg::ClientMessage& message) {
    auto it = peers_.find(id);
    if (it == peers_.end()) return Outcome::Close;
    Peer& p = it->second;
    if (!p.greeted && !std::holds_alternative<msg::Hello>(message))
        return Refuse(id, room_error::kBadRequest, "say hello first");
    if (p.claim != 0 && (std::holds_alternative<msg::CreateRoom>(message) ||
                         std::holds_alternative<msg::JoinRoom>(message) ||
                         std::holds_alternative<msg::JoinRandom>(message) ||
                         std::holds_alternative<msg::Rejoin>(message) ||
                         std::holds_alternative<msg::Watch>(message)))
        return Refuse(id, room_error::kBadRequest, "a join is on its way; wait for its answer");
    if (!p.room.empty() && (std::holds_alternative<msg::SetProperties>(message) ||
                            std::holds_alternative<msg::RaiseEvent>(message) ||
                            std::holds_alternative<msg::CreateObject>(message) ||
                            std::holds_alternative<msg::RemoteCall>(message) ||
                            std::holds_alternative<msg::LeaveRoom>(message))) {
        Room* room = FindRoom(p.room);
        if (room != nullptr && room->movingOut) {
            room->held.emplace_back(id, message);
            return Outcome::Accepted;
        }
    }
    return std::visit(Overload{
                          [&](const msg::Hello& m) { return OnHello(id, p, m); },
                          [&](const msg::CreateRoom& m) { return OnCreate(id, p, m); },
                          [&](const msg::JoinRoom& m) { return OnJoin(id, p, m); },
                          [&](const msg::JoinRandom& m) { return OnRandom(id, p, m); },
                          [&](const msg::Rejoin& m) { return OnRejoin(id, p, m); },
                          [&](const msg::Watch& m) { return OnWatch(id, p, m); },
                          [&](const msg::LeaveRoom&) { return OnLeave(id, p); },
                          [&](const msg::SetProperties& m) { return OnSetProperties(id, p, m); },
                          [&](const msg::RaiseEvent& m) { return OnRaise(id, p, m); },
                          [&](const msg::CreateObject& m) { return OnCreateObject(id, p, m); },
                          [&](const msg::RemoteCall& m) { return OnCall(id, p, m); },
                          [&](const msg::Ping&) {
                              Send(id, msg::Pong{});
                              return Outcome::Accepted;
                          },
                      },
                      message);
}

// --- checks of outside input ---

std::string RoomEngine::CheckText(const std::string& s, int maxBytes, bool allowEmpty,
                                  const char* what) const {
    // Like the other checks, returns an empty string when the text is good and otherwise the
    // reason, ready to be sent. Lengths count bytes, not characters, so text outside ASCII reaches
    // the limit with fewer letters.
    if (s.empty() && !allowEmpty) return std::string(what) + " is empty";
    if (s.size() > static_cast<std::size_t>(maxBytes))
        return std::string(what) + " is longer than " + std::to_string(maxBytes) + " bytes";
    if (!IsCleanUtf8(s)) return std::string(what) + " is not clean UTF-8 text";
    return "";
}

// Stops at the first problem. Keys may not be empty, while string values may; only strings have
// their content checked.
std::string RoomEngine::CheckProperties(const PropertyTable& t, const char* what) const {
    if (t.size() > static_cast<std::size_t>(settings_.maxProperties))
        return std::string(what) + " hold more than " + std::to_string(settings_.maxProperties) +
               " entries";
    for (const auto& [key, value] : t) {
        std::string e = CheckText(key, settings_.maxPropertyKeyBytes, false, "a property key");
        if (!e.empty()) return e;
        if (auto s = std::get_if<std::string>(&value)) {
            e = CheckText(*s, settings_.maxPropertyValueBytes, true, "a property value");
            if (!e.empty()) return e;
        }
    }
    return "";
}

// Limits the number of elements, then refuses NaN and infinity in floats and vector components, so
// that they do not reach the other players. String elements may be empty but have a byte limit of
// their own.
std::string RoomEngine::CheckArray(const NetArray& a, const char* what) const {
    if (a.size() > static_cast<std::size_t>(settings_.maxArrayItems))
        return std::string(what) + " has more than " + std::to_string(settings_.maxArrayItems) +
               " elements";
    for (const NetValue& v : a) {
        bool finite = std::visit(
            Overload{
                [](std::int32_t) { return true; },
                [](float f) { return std::isfinite(f); },
                [](const std::string&) { return true; },
                [](Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); },
                [](Vec3 p) {
                    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z);
                },
            },
            v);
        if (!finite) return std::string(what) + " holds a number that is not finite";
        if (auto s = std::get_if<std::string>(&v)) {
            std::string e = CheckText(*s, settings_.maxStringBytes, true, "a string element");
            if (!e.empty()) return e;
        }
    }
    return "";
}

// --- matchmaking ---

RoomEngine::Outcome RoomEngine::OnHello(PeerId id, Peer& p, const msg::Hello& m) {
    if (m.protocol != msg::kProtocolVersion) {
        std::string text = "this service speaks message format " +
                           std::to_string(msg::kProtocolVersion) + ", the client " +
                           std::to_string(m.protocol) + "; update the game";
        Log("refused " + p.label + ": " + text);
        Send(id, msg::Refused{room_error::kVersion, text});
        return Outcome::Close;
    }
    if (p.greeted) return Refuse(id, room_error::kBadRequest, "hello was already said");
    std::string e = CheckText(m.gameVersion, settings_.maxNameBytes, false, "the game version");
    if (!e.empty()) {
        Log("refused " + p.label + ": " + e);
        Send(id, msg::Refused{room_error::kVersion, e});
        return Outcome::Close;
    }
    p.greeted = true;
    p.gameVersion = m.gameVersion;
    Send(id, Welcome());
    return Outcome::Accepted;
}

msg::Welcome RoomEngine::Welcome() const {
    msg::Welcome welcome;
    welcome.service = msg::kServiceName;
    welcome.rejoinWindowSeconds = static_cast<int>(std::ceil(settings_.rejoinWindowSeconds));
    welcome.idleTimeoutSeconds = static_cast<int>(std::ceil(settings_.idleTimeoutSeconds));
    welcome.nodes = directory_.NodeAddresses();
    return welcome;
}

RoomEngine::Outcome RoomEngine::OnCreate(PeerId id, Peer& p, const msg::CreateRoom& m) {
    const auto kind = msg::JoinKind::Create;
    if (!p.room.empty())
        return Refuse(id, room_error::kBadRequest, "already in a room; leave it first");
    std::string e;
    if (!m.name.empty()) e = CheckText(m.name, settings_.maxRoomNameBytes, false, "the room name");
    if (e.empty() &&
        (m.options.maxPlayers < 1 || m.options.maxPlayers > settings_.maxPlayersPerRoom))
        e = "the maximum of players must be between 1 and " +
            std::to_string(settings_.maxPlayersPerRoom);
    if (e.empty()) e = CheckProperties(m.options.customProperties, "the room properties");
    if (e.empty() &&
        m.options.lobbyProperties.size() > static_cast<std::size_t>(settings_.maxProperties))
        e = "too many lobby properties";
    if (!e.empty()) return Refuse(id, room_error::kBadRequest, e);
    // A nameless room listed for random joins is a searcher's own room. When a search for what
    // it lists would find an open room now, the creator joins that one instead: two searchers
    // who each found nothing and then create at about the same time still meet, because the
    // second create finds the first's room in this same step.
    const bool searchersRoom =
        m.name.empty() && m.options.isVisible && !m.options.lobbyProperties.empty();
    // Joins the waiting room `found` when it takes this peer, here or on the loop that holds it.
    auto joinWaiting = [&](const std::optional<std::string>& found) -> std::optional<Outcome> {
        if (!found) return std::nullopt;
        Room* open = FindRoom(*found);
        if (open == nullptr && HeldElsewhere(*found, p)) return Outcome::Move;
        std::string why;
        if (open == nullptr || JoinRefusal(*open, p, why) != 0) return std::nullopt;
        Log("create by " + p.label + " joins the waiting room \"" + open->name + "\"");
        Enter(id, p, *open);
        return Outcome::Accepted;
    };
    if (searchersRoom && !directory_.Shared()) {
        auto found =
            directory_.FindRandom(p.gameVersion, ListedProperties(m.options), m.options.maxPlayers);
        if (auto outcome = joinWaiting(found)) return *outcome;
    }
    if (!ledger_->MayAddWaitingRoom(p.address, settings_.maxWaitingRoomsPerAddress)) {
        FailJoin(id, kind, room_error::kRateLimited,
                 "this address has " + std::to_string(settings_.maxWaitingRoomsPerAddress) +
                     " rooms that nobody has joined yet");
        return Outcome::Refused;
    }
    // Rooms whose every player is away hold no one up: the longest-abandoned one makes way.
    if (directory_.Count() >= static_cast<std::size_t>(settings_.maxRooms)) CloseAbandonedRoom();
    if (directory_.Count() >= static_cast<std::size_t>(settings_.maxRooms)) {
        // Each event loop keeps its own rooms: one whose players are all away may be on
        // another, and the create goes there to close it.
        if (p.moves < 3) {
            if (auto home = directory_.HomeOfRoomEveryoneLeft(home_)) {
                moveTarget_ = *home;
                return Outcome::Move;
            }
        }
        FailJoin(id, kind, room_error::kBadRequest, "the service holds as many rooms as it may");
        return Outcome::Accepted;
    }
    // Names are kept folded, so that a name matches whatever its letters' case, in any script.
    std::string name = m.name.empty() ? NewRoomName() : FoldCase(m.name);
    if (rooms_.count(name) != 0 || directory_.Contains(name)) {
        FailJoin(id, kind, room_error::kNameTaken, "a room named \"" + name + "\" exists");
        return Outcome::Accepted;
    }
    RoomListing listing{name,
                        p.gameVersion,
                        m.options.maxPlayers,
                        0,
                        m.options.isOpen,
                        m.options.isVisible,
                        ListedProperties(m.options),
                        home_};
    if (directory_.Shared()) {
        // The name must be free on every node, and a searcher must find the rooms of every
        // node: the shared store decides both in one step.
        SeatClaim claim;
        claim.kind = SeatClaim::Kind::Create;
        claim.gameVersion = p.gameVersion;
        claim.listing = listing;
        claim.listing.playerCount = 1;  // the creator's seat
        claim.search = searchersRoom;
        claim.filter = listing.lobbyProperties;
        claim.maxPlayers = m.options.maxPlayers;
        Ask(id, p, claim, m);
        return Outcome::Accepted;
    }
    bool added = false;
    if (searchersRoom) {
        // Another loop's searcher may have listed its room since the look above.
        auto waiting = directory_.AddUnlessWaiting(listing, listing.lobbyProperties, added);
        if (auto outcome = joinWaiting(waiting)) return *outcome;
        if (waiting) added = directory_.Add(listing);
    } else {
        added = directory_.Add(listing);
    }
    if (!added) {
        FailJoin(id, kind, room_error::kNameTaken, "a room named \"" + name + "\" exists");
        return Outcome::Accepted;
    }
    OpenRoom(id, p, listing, m.options);
    return Outcome::Accepted;
}

void RoomEngine::OpenRoom(PeerId id, Peer& p, const RoomListing& listing,
                          const RoomOptions& options) {
    auto room = std::make_unique<Room>();
    room->name = listing.name;
    room->gameVersion = p.gameVersion;
    room->options = options;
    room->creatorAddress = p.address;
    room->createdAt = clock_.NowSeconds();
    room->awaitingGuest = true;
    room->countsWaiting = true;
    ledger_->AddWaitingRoom(p.address);
    // A room made for random joins is found without its name; any other waits to be joined by
    // it, and no longer than a lobby lives.
    if (!(options.isVisible && !options.lobbyProperties.empty())) lobbies_.insert(listing.name);
    Room& r = *room;
    rooms_.emplace(listing.name, std::move(room));
    Log("room created \"" + listing.name + "\" max " + std::to_string(options.maxPlayers) + " by " +
        p.label);
    Enter(id, p, r);
}

std::int16_t RoomEngine::JoinRefusal(const Room& room, const Peer& p, std::string& message) const {
    if (room.gameVersion != p.gameVersion) {
        message = "room \"" + room.name + "\" is for game version " + room.gameVersion;
        return room_error::kVersion;
    }
    // A room with no free seat is full, whether or not it is closed as well.
    if (room.slots.size() >= static_cast<std::size_t>(room.options.maxPlayers) ||
        room.nextActor > kMaxActorNumber) {
        message = "room \"" + room.name + "\" is full";
        return room_error::kRoomFull;
    }
    if (!room.options.isOpen || room.movingOut) {
        message = "room \"" + room.name + "\" is closed";
        return room_error::kRoomClosed;
    }
    return 0;
}

RoomEngine::Outcome RoomEngine::OnJoin(PeerId id, Peer& p, const msg::JoinRoom& m) {
    const auto kind = msg::JoinKind::Join;
    if (!p.room.empty())
        return Refuse(id, room_error::kBadRequest, "already in a room; leave it first");
    // Names are codes a guesser could try one by one: failed joins make the next ones wait,
    // and a join that comes before its wait is over is not even looked up.
    if (RefusedAsGuess(id, p, m.name, kind)) return Outcome::Refused;
    std::string e = CheckText(m.name, settings_.maxRoomNameBytes, false, "the room name");
    if (!e.empty()) return Refuse(id, room_error::kBadRequest, e);
    if (directory_.Shared() && m.reservation.empty()) {
        SeatClaim claim;
        claim.kind = SeatClaim::Kind::Join;
        claim.name = FoldCase(m.name);
        claim.gameVersion = p.gameVersion;
        Ask(id, p, claim, m);
        return Outcome::Accepted;
    }
    const std::string name = FoldCase(m.name);
    Room* room = FindRoom(name);
    if (room == nullptr && HeldElsewhere(name, p)) return Outcome::Move;
    if (directory_.Shared()) {
        e = CheckText(m.reservation, 64, false, "the reservation");
        if (!e.empty()) return Refuse(id, room_error::kBadRequest, e);
        if (room == nullptr && !p.awaitedOpening) {
            // The node that sent this client here found its seat in a room this node had
            // listed in the store, and the client may arrive before this node has heard the
            // store's answer and opened the room. Any answer of the store that comes after
            // this claim comes after that one: the join is looked at again then.
            p.awaitedOpening = true;
            SeatClaim claim;
            claim.kind = SeatClaim::Kind::Locate;
            claim.name = name;
            claim.gameVersion = p.gameVersion;
            claim.reservation = m.reservation;
            claim.guess = true;  // unless the reservation was handed out for this room
            Ask(id, p, claim, m);
            return Outcome::Accepted;
        }
    }
    p.awaitedOpening = false;
    if (room == nullptr)
        return JoinFailedFor(id, p, name, room_error::kRoomNotFound,
                             "no room named \"" + m.name + "\"");
    if (directory_.Shared()) {
        // A reservation this node handed out itself needs no second look in the store.
        if (!p.trusted.empty() && SameSecret(p.trusted, m.reservation)) {
            p.trusted.clear();
            TakeReservedSeat(id, p, *room, m.reservation, kind);
            return Outcome::Accepted;
        }
        SeatClaim claim;
        claim.kind = SeatClaim::Kind::Use;
        claim.name = name;
        claim.gameVersion = p.gameVersion;
        claim.reservation = m.reservation;
        claim.listing = ListingOf(*room, 1);
        Ask(id, p, claim, m);
        return Outcome::Accepted;
    }
    std::string why;
    if (std::int16_t code = JoinRefusal(*room, p, why))
        return JoinFailedFor(id, p, name, code, why);
    Enter(id, p, *room);
    return Outcome::Accepted;
}

bool RoomEngine::RefusedAsGuess(PeerId id, const Peer& p, const std::string& name,
                                msg::JoinKind kind) {
    const double now = clock_.NowSeconds();
    const double own = std::max(p.joins.WaitLeft(now), ledger_->JoinWaitLeft(p.address, now));
    // A shared directory keeps the name parts' budget where every node counts, and answers
    // a join that must wait for it itself.
    const double named = directory_.Shared()
                             ? 0
                             : ledger_->NameWaitLeft(AddressLedger::NamePart(FoldCase(name)), now);
    const double wait = std::max(own, named);
    if (wait <= 0) return false;
    char secs[32];
    std::snprintf(secs, sizeof secs, "%.1f", wait);
    FailJoin(id, kind, room_error::kRateLimited,
             std::string(named > own ? "too many failed joins of codes of this name"
                                     : "too many failed joins") +
                 "; try again in " + secs + " s");
    return true;
}

RoomEngine::Outcome RoomEngine::JoinFailedFor(PeerId id, Peer& p, const std::string& name,
                                              std::int16_t code, const std::string& message) {
    CountJoinFailure(p, name);
    FailJoin(id, msg::JoinKind::Join, code, message);
    return Outcome::Refused;
}

void RoomEngine::CountJoinFailure(Peer& p, const std::string& name) {
    const double now = clock_.NowSeconds();
    p.joins.Fail(now, settings_.joinFailuresFree, settings_.joinFailureDelayMax,
                 AddressLedger::ForgetAfter(settings_));
    ledger_->JoinFailed(p.address, now);
    if (!directory_.Shared()) ledger_->NameFailed(AddressLedger::NamePart(FoldCase(name)), now);
}

RoomEngine::Outcome RoomEngine::OnRandom(PeerId id, Peer& p, const msg::JoinRandom& m) {
    const auto kind = msg::JoinKind::Random;
    if (!p.room.empty())
        return Refuse(id, room_error::kBadRequest, "already in a room; leave it first");
    std::string e = CheckProperties(m.filter, "the filter's properties");
    // Zero is allowed here, unlike in OnCreate: it means that a room of any size will do.
    if (e.empty() && (m.maxPlayers < 0 || m.maxPlayers > settings_.maxPlayersPerRoom))
        e = "the maximum of players must be between 0 and " +
            std::to_string(settings_.maxPlayersPerRoom);
    if (!e.empty()) return Refuse(id, room_error::kBadRequest, e);
    if (directory_.Shared()) {
        SeatClaim claim;
        claim.kind = SeatClaim::Kind::Random;
        claim.gameVersion = p.gameVersion;
        claim.filter = m.filter;
        claim.maxPlayers = m.maxPlayers;
        Ask(id, p, claim, m);
        return Outcome::Accepted;
    }
    auto name = directory_.FindRandom(p.gameVersion, m.filter, m.maxPlayers);
    Room* room = name ? FindRoom(*name) : nullptr;
    if (name && room == nullptr && HeldElsewhere(*name, p)) return Outcome::Move;
    std::string why;
    // The directory's answer is checked against the room itself, which may have filled or closed
    // meanwhile. Not finding a match is not counted as a failed join, because no name was guessed.
    if (room == nullptr || JoinRefusal(*room, p, why) != 0) {
        FailJoin(id, kind, room_error::kNoMatch, "no open room matches");
        return Outcome::Accepted;
    }
    Enter(id, p, *room);
    return Outcome::Accepted;
}

RoomEngine::Outcome RoomEngine::OnRejoin(PeerId id, Peer& p, const msg::Rejoin& m) {
    const auto kind = msg::JoinKind::Rejoin;
    if (!p.room.empty())
        return Refuse(id, room_error::kBadRequest, "already in a room; leave it first");
    std::string e = CheckText(m.name, settings_.maxRoomNameBytes, false, "the room name");
    if (e.empty()) e = CheckText(m.token, 64, false, "the token");
    if (!e.empty()) return Refuse(id, room_error::kBadRequest, e);
    const std::string name = FoldCase(m.name);
    // A window that ran out since the last tick is over for this rejoin too.
    if (waiting_.count(name) != 0) ExpireSlots(name, clock_.NowSeconds());
    Room* room = FindRoom(name);
    if (room == nullptr && HeldElsewhere(name, p)) return Outcome::Move;
    if (room == nullptr && directory_.Shared()) {
        Locate(id, p, name, m);
        return Outcome::Accepted;
    }
    Slot* slot = nullptr;
    if (room != nullptr && room->gameVersion == p.gameVersion) {
        std::string digest;
        for (Slot& s : room->slots) {
            if (s.token.empty() && !s.tokenDigest.empty()) {
                if (digest.empty()) digest = directory_.Digest(m.token);
                if (!digest.empty() && SameSecret(s.tokenDigest, digest)) slot = &s;
            } else if (SameSecret(s.token, m.token)) {
                slot = &s;
            }
        }
    }
    if (room != nullptr && room->movingOut) {
        // The room is being written down for another node with the slot's token as it is: a
        // new one now would not be the one the other node checks. A moment later this node
        // sends the rejoin on to that node, or has the room still.
        FailJoin(id, kind, room_error::kDirectoryUnavailable,
                 "room \"" + m.name + "\" is moving to another node; try again");
        return Outcome::Accepted;
    }
    if (room == nullptr) {
        // A room that is gone (closed, or lost with a restarted service) ends the match for
        // everyone alike, which the player must be told apart from a slot that is no longer
        // its own. Whether a room exists is no secret: a join by name tells it as well.
        FailJoin(id, kind, room_error::kRoomNotFound, "no room \"" + m.name + "\"");
        return Outcome::Refused;
    }
    if (slot == nullptr) {
        // One answer for a wrong token and an ended window: a guesser learns nothing from it.
        // Like any refusal it counts towards closing the connection, so that tokens cannot be
        // tried without end on one.
        FailJoin(id, kind, room_error::kRejoinRefused,
                 "no slot to take back in room \"" + m.name + "\"");
        return Outcome::Refused;
    }
    if (slot->peer != 0) {
        // The old connection has not been noticed dead yet; the token holder wins.
        PeerId old = slot->peer;
        auto op = peers_.find(old);
        if (op != peers_.end()) {
            op->second.room.clear();
            op->second.actor = 0;
        }
        Send(old, msg::Error{room_error::kRejoinRefused, "this slot was taken back by a rejoin"});
        Send(old, msg::LeftRoom{});
    } else {
        Send(Audience(*room), msg::PlayerConnection{slot->player.actorNumber, false});
    }
    slot->peer = id;
    slot->player.inactive = false;
    slot->token = NewToken();
    slot->tokenDigest.clear();
    p.room = room->name;
    p.actor = slot->player.actorNumber;
    p.moves = 0;
    Log("rejoined \"" + room->name + "\" as " + std::to_string(p.actor) + " by " + p.label);
    RecountWaiting(*room, clock_.NowSeconds());
    UpdateListing(*room);
    SendJoined(id, *room, *slot, true);
    if (m.events >= 0) SendMissedEvents(id, *room, p.actor, m.events);
    return Outcome::Accepted;
}

void RoomEngine::Locate(PeerId id, Peer& p, const std::string& name,
                        const msg::ClientMessage& asked, bool guess) {
    SeatClaim claim;
    claim.kind = SeatClaim::Kind::Locate;
    claim.name = name;
    claim.gameVersion = p.gameVersion;
    claim.listing.home = home_;
    claim.guess = guess;
    Ask(id, p, claim, asked);
}

void RoomEngine::Ask(PeerId id, Peer& p, const SeatClaim& asking, const msg::ClientMessage& asked) {
    const std::uint64_t ticket = ++lastClaim_;
    p.claim = ticket;
    // Queued before the claim, so that the connection never holds two seats at once.
    if (!p.heldReservation.empty()) directory_.Seated(p.heldRoom, p.heldReservation);
    p.heldReservation.clear();
    SeatClaim claim = asking;
    claim.group = p.address;
    directory_.Claim(claim, [this, defer = defer_, id, ticket, asked](SeatAnswer answer) {
        defer([this, id, ticket, asked, answer = std::move(answer)] {
            Answered(id, ticket, asked, answer);
        });
    });
}

void RoomEngine::Answered(PeerId id, std::uint64_t ticket, const msg::ClientMessage& asked,
                          const SeatAnswer& a) {
    using K = SeatAnswer::Kind;
    auto it = peers_.find(id);
    if (it == peers_.end() || it->second.claim != ticket) {
        // The asker is gone. A room listed for it would stay listed with nobody in it, and a
        // seat held for it would stay held until its reservation ran out.
        if (a.kind == K::Created) directory_.Remove(a.room);
        if (a.kind == K::Seat) directory_.Seated(a.room, a.reservation);
        // The store counted the player that never came: the room's own count goes back.
        if (a.kind == K::Used) {
            if (Room* room = FindRoom(a.room)) UpdateListing(*room);
        }
        return;
    }
    Peer& p = it->second;
    p.claim = 0;
    p.awaitedOpening = false;
    const msg::JoinKind kind =
        std::visit(Overload{[](const msg::CreateRoom&) { return msg::JoinKind::Create; },
                            [](const msg::JoinRandom&) { return msg::JoinKind::Random; },
                            [](const msg::Rejoin&) { return msg::JoinKind::Rejoin; },
                            [](const msg::Watch&) { return msg::JoinKind::Watch; },
                            [](const auto&) { return msg::JoinKind::Join; }},
                   asked);
    switch (a.kind) {
        case K::Failed:
            // What the shared store says of the room asked for by name is a guess's answer.
            if ((kind == msg::JoinKind::Join || kind == msg::JoinKind::Watch) &&
                a.code == room_error::kRateLimited) {
                // Not looked up: a wait earned, as a join refused unread here is.
                sink_.Refused(id);
            } else if ((kind == msg::JoinKind::Join || kind == msg::JoinKind::Watch) &&
                       !a.reserved &&
                       (a.code == room_error::kRoomNotFound || a.code == room_error::kRoomFull ||
                        a.code == room_error::kRoomClosed || a.code == room_error::kVersion)) {
                // A join with a seat the service held for it in that very room is no guess
                // (a searcher sent on to a room that closed meanwhile): it costs nothing.
                std::visit(Overload{[&](const msg::JoinRoom& j) { CountJoinFailure(p, j.name); },
                                    [&](const msg::Watch& w) { CountJoinFailure(p, w.name); },
                                    [](const auto&) {}},
                           asked);
                sink_.Refused(id);
            } else if (kind == msg::JoinKind::Rejoin) {
                sink_.Refused(id);
            }
            FailJoin(id, kind, a.code, a.message);
            return;
        case K::Created: {
            const auto& create = std::get<msg::CreateRoom>(asked);
            RoomListing listing{a.room,
                                p.gameVersion,
                                create.options.maxPlayers,
                                0,
                                create.options.isOpen,
                                create.options.isVisible,
                                ListedProperties(create.options),
                                home_};
            if (rooms_.count(a.room) != 0 || !directory_.Add(listing)) {
                FailJoin(id, kind, room_error::kNameTaken,
                         "a room named \"" + a.room + "\" exists");
                return;
            }
            OpenRoom(id, p, listing, create.options);
            return;
        }
        case K::Seat: {
            if (!a.here) {
                Log(std::string(KindName(kind)) + " by " + p.label + " goes to \"" + a.room +
                    "\" on " + a.address);
                p.heldRoom = a.room;
                p.heldReservation = a.reservation;
                Send(id, msg::Redirect{kind, a.address, a.room, a.reservation});
                return;
            }
            if (Room* room = FindRoom(a.room)) {
                TakeReservedSeat(id, p, *room, a.reservation, kind);
            } else if (HeldElsewhere(a.room, p)) {
                p.trusted = a.reservation;
                sink_.MovePeer(id, moveTarget_, msg::JoinRoom{a.room, a.reservation});
            } else {
                FailJoin(id, kind, room_error::kRoomNotFound, "no room named \"" + a.room + "\"");
            }
            return;
        }
        case K::Used: {
            Room* room = FindRoom(a.room);
            if (room == nullptr) {
                FailJoin(id, kind, room_error::kRoomNotFound, "no room named \"" + a.room + "\"");
                return;
            }
            TakeReservedSeat(id, p, *room, a.reservation, kind, true);
            return;
        }
        case K::Located:
            if (a.here && !a.record.empty() && FindRoom(a.room) == nullptr) {
                std::string error;
                if (auto record = RoomRecord::Decode(a.record, error);
                    record && record->name == a.room) {
                    AdoptRoom(*record);
                } else {
                    Log("room \"" + a.room + "\" handed over to this node cannot be read: " +
                        (record ? "it names another room" : error));
                }
            }
            if (const auto* join = std::get_if<msg::JoinRoom>(&asked)) {
                // A join with a reservation that came before its room here: looked at again.
                p.awaitedOpening = true;
                if (OnJoin(id, p, *join) == Outcome::Move) sink_.MovePeer(id, moveTarget_, *join);
                return;
            }
            if (a.here && FindRoom(a.room) != nullptr) {
                // Taken over just now, here or by an earlier answer: the request goes on as
                // if the room had been here all along.
                const Outcome outcome =
                    std::visit(Overload{[&](const msg::Rejoin& m) { return OnRejoin(id, p, m); },
                                        [&](const msg::Watch& m) { return OnWatch(id, p, m); },
                                        [](const auto&) { return Outcome::Accepted; }},
                               asked);
                if (outcome != Outcome::Accepted) sink_.Refused(id);
                return;
            }
            if (a.here && HeldElsewhere(a.room, p)) {
                // Another event loop of this node took it over.
                sink_.MovePeer(id, moveTarget_, asked);
                return;
            }
            if (a.here) {
                if (kind == msg::JoinKind::Rejoin) sink_.Refused(id);
                FailJoin(id, kind, room_error::kRoomNotFound, "no room \"" + a.room + "\"");
                return;
            }
            Log(std::string(KindName(kind)) + " by " + p.label + " goes to \"" + a.room + "\" on " +
                a.address);
            Send(id, msg::Redirect{kind, a.address, a.room, ""});
            return;
        case K::Moved:
            return;
    }
}

void RoomEngine::TakeReservedSeat(PeerId id, Peer& p, Room& room, const std::string& reservation,
                                  msg::JoinKind kind, bool spent) {
    std::string why;
    if (std::int16_t code = JoinRefusal(room, p, why)) {
        if (spent)
            UpdateListing(room);  // the store counted this player: the room's count goes back
        else
            directory_.Seated(room.name, reservation);
        FailJoin(id, kind, code, why);
        return;
    }
    Enter(id, p, room, spent ? std::string() : reservation);
}

void RoomEngine::Enter(PeerId id, Peer& p, Room& room, const std::string& reservation) {
    Slot slot;
    slot.player.actorNumber = room.nextActor++;
    slot.peer = id;
    slot.token = NewToken();
    std::vector<PeerId> others = Audience(room);
    if (!room.slots.empty()) StopAwaitingGuest(room);
    room.slots.push_back(slot);
    // Its match is made: a seat given up later goes back to nobody but its own player's
    // rejoin, so that a stranger never walks into a match under way or over.
    if (room.slots.size() >= static_cast<std::size_t>(room.options.maxPlayers))
        room.options.isOpen = false;
    if (room.master == 0) room.master = slot.player.actorNumber;
    p.room = room.name;
    p.actor = slot.player.actorNumber;
    p.moves = 0;
    UpdateListing(room, reservation);
    Log("joined \"" + room.name + "\" as " + std::to_string(p.actor) + " by " + p.label);
    SendJoined(id, room, room.slots.back(), false);
    Send(others, msg::PlayerEntered{slot.player});
}

void RoomEngine::SendJoined(PeerId id, Room& room, const Slot& slot, bool rejoined) {
    msg::Joined j;
    j.token = slot.token;
    j.rejoined = rejoined;
    if (rejoined) j.received = slot.received;
    SendRoom(id, room, std::move(j), slot.player.actorNumber);
}

void RoomEngine::SendRoom(PeerId id, const Room& room, msg::Joined j, int actor) {
    const bool rejoined = j.rejoined;
    j.room.name = room.name;
    j.room.maxPlayers = room.options.maxPlayers;
    j.room.isOpen = room.options.isOpen;
    j.room.isVisible = room.options.isVisible;
    j.room.properties = room.options.customProperties;
    j.room.masterActor = room.master;
    j.room.localActor = actor;
    for (const Slot& s : room.slots) j.room.players.push_back(s.player);
    j.room.watchers = static_cast<int>(room.watchers.size());
    j.room.watching = actor == 0;
    Send(id, j);
    // The deadlines of the slots that wait for a rejoin, so that this member counts to the
    // same ones as the room.
    const double now = clock_.NowSeconds();
    for (const Slot& s : room.slots)
        if (s.peer == 0 && s.player.actorNumber != actor)
            Send(id, msg::PlayerConnection{s.player.actorNumber, true, SecondsToRejoin(s, now)});
    for (const ReplayEntry& entry : room.replay) {
        std::visit(
            [&](const auto& m) {
                // The creator built its own objects; it needs them again only after a rejoin.
                if constexpr (std::is_same_v<std::decay_t<decltype(m)>, msg::ObjectCreated>) {
                    if (!rejoined && m.object.creatorActor == actor) return;
                }
                Send(id, m);
            },
            entry);
    }
}

RoomEngine::Outcome RoomEngine::OnLeave(PeerId id, Peer& p) {
    if (p.room.empty()) return Refuse(id, room_error::kNotInRoom, "not in a room");
    Room* room = FindRoom(p.room);
    int actor = p.actor;
    const bool watching = p.watching;
    p.room.clear();
    p.actor = 0;
    p.watching = false;
    Send(id, msg::LeftRoom{});
    if (room != nullptr && watching) {
        RemoveWatcher(*room, id);
    } else if (room != nullptr) {
        RemoveSlot(*room, actor, "left");
    }
    return Outcome::Accepted;
}

RoomEngine::Outcome RoomEngine::OnWatch(PeerId id, Peer& p, const msg::Watch& m) {
    const auto kind = msg::JoinKind::Watch;
    if (!p.room.empty())
        return Refuse(id, room_error::kBadRequest, "already in a room; leave it first");
    // A watch by name is a guess at a code as much as a join is, and waits as a join would.
    if (RefusedAsGuess(id, p, m.name, kind)) return Outcome::Refused;
    std::string e = CheckText(m.name, settings_.maxRoomNameBytes, false, "the room name");
    if (!e.empty()) return Refuse(id, room_error::kBadRequest, e);
    const std::string name = FoldCase(m.name);
    Room* room = FindRoom(name);
    if (room == nullptr && HeldElsewhere(name, p)) return Outcome::Move;
    if (room == nullptr && directory_.Shared()) {
        Locate(id, p, name, m, true);
        return Outcome::Accepted;
    }
    auto fail = [&](std::int16_t code, const std::string& why) {
        CountJoinFailure(p, name);
        FailJoin(id, kind, code, why);
        return Outcome::Refused;
    };
    if (room == nullptr) return fail(room_error::kRoomNotFound, "no room named \"" + m.name + "\"");
    if (room->gameVersion != p.gameVersion)
        return fail(room_error::kVersion,
                    "room \"" + room->name + "\" is for game version " + room->gameVersion);
    if (!room->options.allowWatchers)
        return fail(room_error::kWatchingOff,
                    "the players of room \"" + room->name + "\" do not admit watchers");
    if (room->watchers.size() >= static_cast<std::size_t>(settings_.maxWatchersPerRoom)) {
        FailJoin(id, kind, room_error::kRoomFull,
                 "room \"" + room->name + "\" has as many watchers as it may");
        return Outcome::Accepted;
    }
    EnterAsWatcher(id, p, *room);
    return Outcome::Accepted;
}

void RoomEngine::EnterAsWatcher(PeerId id, Peer& p, Room& room) {
    room.watchers.push_back(id);
    p.room = room.name;
    p.actor = 0;
    p.watching = true;
    p.moves = 0;
    Log("watching \"" + room.name + "\" by " + p.label);
    SendRoom(id, room, msg::Joined{}, 0);
    Send(Audience(room, id), msg::Watchers{static_cast<int>(room.watchers.size())});
}

void RoomEngine::RemoveWatcher(Room& room, PeerId id) {
    auto it = std::find(room.watchers.begin(), room.watchers.end(), id);
    if (it == room.watchers.end()) return;
    room.watchers.erase(it);
    Log("stopped watching \"" + room.name + "\"");
    Send(Audience(room), msg::Watchers{static_cast<int>(room.watchers.size())});
}

std::string RoomEngine::WatcherRefusal(const Peer& p, const char* what) {
    if (!p.watching) return "";
    return std::string("a watcher cannot send ") + what;
}

void RoomEngine::DropPeer(PeerId id, std::optional<double> droppedAt) {
    auto it = peers_.find(id);
    if (it == peers_.end()) return;
    Peer p = it->second;
    peers_.erase(it);
    // A redirected client closes this connection once its join on the room's node has been
    // answered, so a seat still held for it there was not taken, and is given back at once.
    if (!p.heldReservation.empty()) directory_.Seated(p.heldRoom, p.heldReservation);
    if (p.room.empty()) return;
    Room* room = FindRoom(p.room);
    if (room == nullptr) return;
    if (p.watching) {
        // A watcher has no seat to keep: it watches again when it is back.
        RemoveWatcher(*room, id);
        return;
    }
    Slot* slot = FindSlot(*room, p.actor);
    if (slot == nullptr || slot->peer != id) return;
    if (settings_.rejoinWindowSeconds <= 0) {
        RemoveSlot(*room, p.actor, "dropped");
        return;
    }
    const double now = clock_.NowSeconds();
    slot->peer = 0;
    slot->player.inactive = true;
    slot->droppedAt = droppedAt ? std::min(*droppedAt, now) : now;
    waiting_.insert(room->name);
    Log("dropped from \"" + room->name + "\" as " + std::to_string(p.actor) + ": " + p.label +
        "; slot kept for the rejoin window");
    UpdateListing(*room);
    Send(Audience(*room), msg::PlayerConnection{p.actor, true, SecondsToRejoin(*slot, now)});
}

int RoomEngine::SecondsToRejoin(const Slot& slot, double now) const {
    const double left = slot.droppedAt + settings_.rejoinWindowSeconds - now;
    return std::max(0, static_cast<int>(std::ceil(left - 1e-9)));
}

void RoomEngine::Tick() {
    const double now = clock_.NowSeconds();
    if (settings_.lobbyTimeoutSeconds > 0) {
        std::vector<std::string> expired;
        for (const std::string& name : lobbies_) {
            const Room* room = FindRoom(name);
            if (room && now - room->createdAt >= settings_.lobbyTimeoutSeconds)
                expired.push_back(name);
        }
        for (const std::string& name : expired) {
            if (Room* room = FindRoom(name)) {
                char secs[32];
                std::snprintf(secs, sizeof secs, "%g", settings_.lobbyTimeoutSeconds);
                ExpireLobby(*room, "nobody joined room \"" + name + "\" within " + secs +
                                       " s; it is closed");
            }
        }
    }
    std::vector<std::string> names(waiting_.begin(), waiting_.end());
    for (const std::string& name : names) ExpireSlots(name, now);
}

void RoomEngine::ExpireSlots(const std::string& name, double now) {
    Room* room = FindRoom(name);
    if (room == nullptr) {
        waiting_.erase(name);
        return;
    }
    std::vector<int> expired;
    bool stillWaiting = false;
    for (const Slot& s : room->slots) {
        if (s.peer != 0) continue;
        if (now - s.droppedAt >= settings_.rejoinWindowSeconds) {
            expired.push_back(s.player.actorNumber);
        } else {
            stillWaiting = true;
        }
    }
    if (!stillWaiting) waiting_.erase(name);
    RecountWaiting(*room, now);
    if (expired.empty()) return;
    if (Abandoned(*room) && expired.size() < room->slots.size()) {
        // Nobody was there when this slot's window ran out, so nobody won the match: it ends
        // for every player alike, and a later rejoin learns that the room is gone, as the
        // devices that gave up on their own deadline take it. A service that stood still for
        // as long as the window (its whole room away at once) comes back to this.
        Log("the rejoin window of a player of \"" + name +
            "\" ran out with every player away: the match is abandoned");
        CloseRoom(name);
        return;
    }
    for (int actor : expired) {
        // An earlier removal may have closed the room.
        Room* r = FindRoom(name);
        if (r == nullptr) break;
        RemoveSlot(*r, actor, "rejoin window ended");
    }
}

// Removes a player for good and tells those who remain. The last one out closes the room, after
// which the reference is dead, so callers must not use the room again without a new lookup. An
// unknown actor changes nothing.
void RoomEngine::RemoveSlot(Room& room, int actor, const char* why) {
    auto it = std::find_if(room.slots.begin(), room.slots.end(),
                           [&](const Slot& s) { return s.player.actorNumber == actor; });
    if (it == room.slots.end()) return;
    room.slots.erase(it);
    Log("left \"" + room.name + "\" as " + std::to_string(actor) + " (" + why + ")");
    if (room.slots.empty()) {
        CloseRoom(room.name);
        return;
    }
    std::vector<PeerId> audience = Audience(room);
    Send(audience, msg::PlayerLeft{actor});
    if (room.master == actor) {
        // New slots are added at the end, so the front one belongs to the player seated longest.
        // With actors 1, 2 and 3, actor 2 becomes master when 1 leaves. The others hear of the
        // departure first, then of the new master.
        room.master = room.slots.front().player.actorNumber;
        Send(audience, msg::MasterChanged{room.master});
    }
    UpdateListing(room);
}

void RoomEngine::CloseRoom(std::string name) {
    directory_.Remove(name);
    waiting_.erase(name);
    lobbies_.erase(name);
    if (Room* room = FindRoom(name)) {
        StopAwaitingGuest(*room);
        // With its last player gone the room has nothing left to watch.
        for (PeerId w : room->watchers) {
            auto it = peers_.find(w);
            if (it != peers_.end()) {
                it->second.room.clear();
                it->second.watching = false;
            }
            Send(w, msg::LeftRoom{});
        }
        replayBytes_ -= room->replayBytes;
        replayBytesFreed_ += room->replayBytes;
        if (sharedReplayBytes_) *sharedReplayBytes_ -= room->replayBytes;
    }
    rooms_.erase(name);
    Log("room closed \"" + name + "\"");
}

void RoomEngine::StopAwaitingGuest(Room& room) {
    if (!room.awaitingGuest) return;
    room.awaitingGuest = false;
    lobbies_.erase(room.name);
    if (room.countsWaiting) ledger_->WaitingRoomDone(room.creatorAddress);
    room.countsWaiting = false;
}

void RoomEngine::RecountWaiting(Room& room, double now) {
    if (!room.awaitingGuest) return;
    bool connected = false;
    double lastDrop = 0;
    for (const Slot& s : room.slots) {
        connected = connected || s.peer != 0;
        lastDrop = std::max(lastDrop, s.droppedAt);
    }
    if (connected && !room.countsWaiting) {
        room.countsWaiting = true;
        ledger_->AddWaitingRoom(room.creatorAddress);
    } else if (!connected && room.countsWaiting && now - lastDrop >= kDroppedRoomCountsSeconds) {
        room.countsWaiting = false;
        ledger_->WaitingRoomDone(room.creatorAddress);
    }
}

void RoomEngine::CloseLobbies(const std::string& why) {
    std::vector<std::string> names(lobbies_.begin(), lobbies_.end());
    for (const std::string& name : names) {
        if (Room* room = FindRoom(name)) ExpireLobby(*room, "room \"" + name + "\" " + why);
    }
}

void RoomEngine::HandOverRooms() {
    // A node alone in the directory has nobody to hand a room to: its rooms stay.
    if (!directory_.Shared() || directory_.NodeAddresses().size() < 2) return;
    // A room that no node took is offered again this much later.
    constexpr double kHandOverRetrySeconds = 1.0;
    const double now = clock_.NowSeconds();
    for (auto& [name, room] : rooms_) {
        // One whose every player is away moves too: they may come back to it there.
        if (room->movingOut || room->slots.empty() ||
            now - room->handOverTriedAt < kHandOverRetrySeconds)
            continue;
        SeatClaim claim;
        claim.kind = SeatClaim::Kind::HandOver;
        claim.name = name;
        RoomRecord record;
        if (!Record(*room, record)) return;
        claim.record = record.Encode();
        // Long enough for its players to come back to it there.
        claim.keepSeconds = settings_.rejoinWindowSeconds + 10;
        room->movingOut = true;
        room->handOverTriedAt = now;
        directory_.Claim(claim, [this, defer = defer_, name = name](SeatAnswer answer) {
            defer([this, name, answer = std::move(answer)] { HandedOver(name, answer); });
        });
    }
}

bool RoomEngine::Record(const Room& room, RoomRecord& out) const {
    const double now = clock_.NowSeconds();
    out.name = room.name;
    out.gameVersion = room.gameVersion;
    out.options = room.options;
    out.nextActor = room.nextActor;
    out.master = room.master;
    for (const Slot& s : room.slots) {
        RoomRecord::Seat seat;
        seat.player = s.player;
        seat.tokenDigest = s.token.empty() ? s.tokenDigest : directory_.Digest(s.token);
        if (seat.tokenDigest.empty()) return false;
        seat.received = s.received;
        seat.delivered = s.delivered;
        out.seats.push_back(std::move(seat));
    }
    out.replay = room.replay;
    for (const LoggedEvent& e : room.events)
        out.events.push_back(RoomRecord::LoggedEvent{e.event, now - e.at, e.receivers});
    out.awaitingGuest = room.awaitingGuest;
    out.age = now - room.createdAt;
    out.creatorAddress = room.creatorAddress;
    return true;
}

void RoomEngine::HandedOver(const std::string& name, const SeatAnswer& a) {
    Room* room = FindRoom(name);
    if (room == nullptr || !room->movingOut) return;
    std::vector<std::pair<PeerId, msg::ClientMessage>> held;
    held.swap(room->held);
    room->movingOut = false;
    if (a.kind != SeatAnswer::Kind::Moved) {
        // It stays: what its members sent meanwhile is handled now, in the order it came.
        for (auto& [peer, message] : held) {
            if (peers_.count(peer) == 0) continue;
            const Outcome outcome = Handle(peer, message);
            if (outcome != Outcome::Accepted) sink_.Refused(peer);
        }
        return;
    }
    Log("room \"" + name + "\" handed over to " + a.address);
    // The clients follow a redirect only to a node they know of: the one taking the room
    // over may have registered after they came.
    msg::Welcome welcome = Welcome();
    if (std::find(welcome.nodes.begin(), welcome.nodes.end(), a.address) == welcome.nodes.end())
        welcome.nodes.push_back(a.address);
    std::set<PeerId> leaving;
    for (auto& [peer, message] : held) {
        if (std::holds_alternative<msg::LeaveRoom>(message)) leaving.insert(peer);
    }
    auto release = [&](PeerId peer) {
        auto it = peers_.find(peer);
        if (it == peers_.end()) return false;
        it->second.room.clear();
        it->second.actor = 0;
        it->second.watching = false;
        return true;
    };
    for (const Slot& s : room->slots) {
        if (s.peer == 0 || !release(s.peer)) continue;
        if (leaving.count(s.peer) != 0) {
            // It asked to leave; the seat it gave up goes with the room and lapses there.
            Send(s.peer, msg::LeftRoom{});
            continue;
        }
        Send(s.peer, welcome);
        Send(s.peer, msg::Redirect{msg::JoinKind::Rejoin, a.address, name, ""});
    }
    for (PeerId w : room->watchers) {
        if (!release(w)) continue;
        Send(w, welcome);
        Send(w, msg::Redirect{msg::JoinKind::Watch, a.address, name, ""});
    }
    room->watchers.clear();
    CloseRoom(name);
}

void RoomEngine::AdoptRoom(const RoomRecord& record) {
    const double now = clock_.NowSeconds();
    auto room = std::make_unique<Room>();
    room->name = record.name;
    room->gameVersion = record.gameVersion;
    room->options = record.options;
    room->nextActor = record.nextActor;
    room->master = record.master;
    room->createdAt = now - std::max(0.0, record.age);
    room->creatorAddress = record.creatorAddress;
    // Still waiting for its first guest: found by its code or a search here now, its lobby
    // ending when it would have, and counted for its creator's address once the creator is
    // back (RecountWaiting).
    room->awaitingGuest = record.awaitingGuest;
    if (room->awaitingGuest && !(room->options.isVisible && !room->options.lobbyProperties.empty()))
        lobbies_.insert(record.name);
    for (const RoomRecord::Seat& seat : record.seats) {
        Slot slot;
        slot.player = seat.player;
        slot.player.inactive = true;
        slot.tokenDigest = seat.tokenDigest;
        slot.droppedAt = now;
        slot.received = seat.received;
        slot.delivered = seat.delivered;
        room->slots.push_back(std::move(slot));
    }
    for (const RoomRecord::ReplayEntry& entry : record.replay) {
        if (auto* created = std::get_if<msg::ObjectCreated>(&entry))
            room->objects.push_back(created->object);
        AppendReplay(*room, entry);
    }
    for (const RoomRecord::LoggedEvent& e : record.events)
        room->events.push_back(LoggedEvent{e.event, now - e.age, e.receivers});
    Room& r = *room;
    rooms_.emplace(record.name, std::move(room));
    waiting_.insert(record.name);
    directory_.Add(ListingOf(r));
    Log("room \"" + r.name + "\" taken over from another node, " + std::to_string(r.slots.size()) +
        " seat" + (r.slots.size() == 1 ? "" : "s") + ", " + std::to_string(r.replay.size()) +
        " replay entries");
}

void RoomEngine::ExpireLobby(Room& room, const std::string& why) {
    Log(why);
    for (const Slot& s : room.slots) {
        if (s.peer == 0) continue;
        auto it = peers_.find(s.peer);
        if (it != peers_.end()) {
            it->second.room.clear();
            it->second.actor = 0;
        }
        Send(s.peer, msg::Error{room_error::kLobbyExpired, why});
        Send(s.peer, msg::LeftRoom{});
    }
    CloseRoom(room.name);
}

// True when no slot has a connected peer, which also holds for a room without slots.
bool RoomEngine::Abandoned(const Room& room) {
    return std::none_of(room.slots.begin(), room.slots.end(),
                        [](const Slot& s) { return s.peer != 0; });
}

// Makes space by closing the room that has been without connected players longest. A room counts
// as abandoned since its latest drop: if A lost players at 10 and 50 and B at 20 and 30, B goes,
// because 30 is earlier than 50. Does nothing when every room has someone connected.
void RoomEngine::CloseAbandonedRoom() {
    const Room* oldest = nullptr;
    double since = 0;
    for (const std::string& name : waiting_) {
        Room* room = FindRoom(name);
        if (room == nullptr || !Abandoned(*room)) continue;
        double last = 0;
        for (const Slot& s : room->slots) last = std::max(last, s.droppedAt);
        if (oldest == nullptr || last < since) {
            oldest = room;
            since = last;
        }
    }
    if (oldest == nullptr) return;
    Log("every player of \"" + oldest->name + "\" is away: it makes way for a new room");
    // Closed only after the loop, because CloseRoom erases from waiting_.
    CloseRoom(oldest->name);
}

// Estimates an entry's size for the replay limits. A call of "Fire" with a float and the string
// "abc" costs 96 + 8 for the method, 80 for the float and 80 + 6 for the string: 270 in all.
std::size_t RoomEngine::ReplayCost(const ReplayEntry& entry) {
    // A bound on what the entry takes to send: every string could double in escapes, and a
    // number of any value fits in 24 characters.
    std::size_t bytes = 96;
    auto values = [&](const NetArray& a) {
        for (const NetValue& v : a) {
            bytes += 80;
            if (auto* t = std::get_if<std::string>(&v)) bytes += 2 * t->size();
        }
    };
    std::visit(Overload{
                   [&](const msg::ObjectCreated& c) { bytes += 2 * c.object.templateName.size(); },
                   [&](const msg::Call& c) {
                       bytes += 2 * c.method.size();
                       values(c.args);
                   },
               },
               entry);
    return bytes;
}

// Returns an empty string when the entry fits, otherwise the reason. It checks the room's number
// of entries, the room's bytes, and the total, which comes from the shared counter when one is set
// and from this engine's own otherwise.
std::string RoomEngine::LogRoomFor(const Room& room, const ReplayEntry& entry) const {
    if (room.replay.size() >= static_cast<std::size_t>(settings_.maxReplayLog) ||
        room.replayBytes + ReplayCost(entry) > static_cast<std::size_t>(settings_.maxReplayBytes))
        return "the room's replay log is full";
    const std::size_t total = sharedReplayBytes_ ? sharedReplayBytes_->load() : replayBytes_;
    if (total + ReplayCost(entry) > static_cast<std::size_t>(settings_.maxReplayBytesTotal))
        return "the service holds as much replay log as it may";
    return "";
}

// Call it only after LogRoomFor has agreed, since no limit is checked here. The cost is worked out
// before the entry is moved away, and goes to the same counters that CloseRoom reduces.
void RoomEngine::AppendReplay(Room& room, ReplayEntry entry) {
    const std::size_t cost = ReplayCost(entry);
    room.replayBytes += cost;
    replayBytes_ += cost;
    if (sharedReplayBytes_) *sharedReplayBytes_ += cost;
    room.replay.push_back(std::move(entry));
}

RoomListing RoomEngine::ListingOf(const Room& room, int joining) const {
    RoomListing l{room.name,
                  room.gameVersion,
                  room.options.maxPlayers,
                  static_cast<int>(room.slots.size()) + joining,
                  // The join that fills it closes it, in the same write.
                  room.options.isOpen && room.slots.size() + static_cast<std::size_t>(joining) <
                                             static_cast<std::size_t>(room.options.maxPlayers),
                  // A room whose every player is away is no place for a newcomer to wait in
                  // (one who joins is there).
                  room.options.isVisible && (joining > 0 || !Abandoned(room)),
                  {},
                  home_};
    l.lobbyProperties = ListedProperties(room.options);
    l.everyoneAway = joining == 0 && !room.slots.empty() && Abandoned(room);
    return l;
}

void RoomEngine::UpdateListing(const Room& room, const std::string& reservation) {
    if (reservation.empty())
        directory_.Update(ListingOf(room));
    else
        directory_.Seated(ListingOf(room), reservation);
}

// --- in a room ---

RoomEngine::Outcome RoomEngine::OnSetProperties(PeerId id, Peer& p, const msg::SetProperties& m) {
    Room* room = p.room.empty() ? nullptr : FindRoom(p.room);
    if (room == nullptr) return Refuse(id, room_error::kNotInRoom, "properties outside a room");
    std::string e = WatcherRefusal(p, "properties");
    if (e.empty()) e = CheckProperties(m.properties, "the properties");
    Slot* slot = FindSlot(*room, p.actor);
    if (e.empty() && slot != nullptr) {
        PropertyTable merged = slot->player.properties;
        for (const auto& kv : m.properties) merged[kv.first] = kv.second;
        if (merged.size() > static_cast<std::size_t>(settings_.maxProperties))
            e = "a player may hold at most " + std::to_string(settings_.maxProperties) +
                " properties";
        else
            slot->player.properties = std::move(merged);
    }
    if (!e.empty()) return Refuse(id, room_error::kBadRequest, e);
    Send(Audience(*room), msg::PropertiesChanged{p.actor, m.properties});
    return Outcome::Accepted;
}

RoomEngine::Outcome RoomEngine::OnRaise(PeerId id, Peer& p, const msg::RaiseEvent& m) {
    Room* room = p.room.empty() ? nullptr : FindRoom(p.room);
    if (room == nullptr) return Refuse(id, room_error::kNotInRoom, "an event outside a room");
    if (Slot* sender = FindSlot(*room, p.actor)) ++sender->received;
    std::string e = WatcherRefusal(p, "events");
    if (e.empty()) e = CheckArray(m.content, "the event content");
    if (!e.empty()) return Refuse(id, room_error::kBadRequest, e);
    LoggedEvent logged{{}, clock_.NowSeconds(), {}};
    for (Slot& s : room->slots) {
        if (m.receivers == Receivers::All || s.player.actorNumber != p.actor)
            logged.receivers.emplace_back(s.player.actorNumber, s.delivered++);
    }
    // Sent, then kept for those who come back, as one copy. Delivery never comes back into
    // the engine, so the receivers' list is reused from one event to the next.
    msg::ServerMessage event{msg::Event{m.code, m.content, p.actor}};
    Audience(*room, m.receivers == Receivers::All ? 0 : id, eventAudience_);
    Send(eventAudience_, event);
    logged.event = std::move(std::get<msg::Event>(event));
    LogEvent(*room, std::move(logged));
    return Outcome::Accepted;
}

void RoomEngine::LogEvent(Room& room, LoggedEvent entry) {
    const auto max = static_cast<std::size_t>(settings_.maxEventLog);
    if (max == 0) return;
    while (room.events.size() >= max) room.events.pop_front();
    // While every player is connected, an event older than the time it takes to notice a dead
    // connection has reached its receivers, or their slots would be waiting for a rejoin.
    const bool anyAway = std::any_of(room.slots.begin(), room.slots.end(),
                                     [](const Slot& s) { return s.peer == 0; });
    const double keep = settings_.idleTimeoutSeconds + 5;
    while (!anyAway && !room.events.empty() && entry.at - room.events.front().at > keep)
        room.events.pop_front();
    room.events.push_back(std::move(entry));
}

void RoomEngine::SendMissedEvents(PeerId id, const Room& room, int actor, int seen) {
    bool first = true;
    for (const LoggedEvent& e : room.events) {
        for (const auto& [to, index] : e.receivers) {
            if (to != actor) continue;
            if (first && index > seen)
                Log("events " + std::to_string(seen) + " to " + std::to_string(index - 1) +
                    " for " + std::to_string(actor) + " in \"" + room.name +
                    "\" are no longer kept");
            first = false;
            if (index >= seen) Send(id, e.event);
        }
    }
}

RoomEngine::Outcome RoomEngine::OnCreateObject(PeerId id, Peer& p, const msg::CreateObject& m) {
    Room* room = p.room.empty() ? nullptr : FindRoom(p.room);
    if (room == nullptr) return Refuse(id, room_error::kNotInRoom, "an object outside a room");
    std::string e = WatcherRefusal(p, "objects");
    if (e.empty())
        e = CheckText(m.templateName, settings_.maxNameBytes, false, "the template name");
    if (e.empty() && !msg::ViewIdBelongsTo(m.viewId, p.actor))
        e = "view id " + std::to_string(m.viewId) + " is outside this player's range";
    if (e.empty() && !(std::isfinite(m.position.x) && std::isfinite(m.position.y) &&
                       std::isfinite(m.position.z)))
        e = "the position is not finite";
    if (e.empty() && std::any_of(room->objects.begin(), room->objects.end(),
                                 [&](const RoomObject& o) { return o.viewId == m.viewId; }))
        e = "view id " + std::to_string(m.viewId) + " is taken";
    if (e.empty() && room->objects.size() >= static_cast<std::size_t>(settings_.maxObjectsPerRoom))
        e = "the room holds as many objects as it may";
    msg::ObjectCreated c{RoomObject{m.viewId, m.templateName, m.position, p.actor}};
    if (e.empty()) e = LogRoomFor(*room, c);
    if (!e.empty()) return Refuse(id, room_error::kBadRequest, e);
    room->objects.push_back(c.object);
    AppendReplay(*room, c);
    Send(Audience(*room, id), c);
    return Outcome::Accepted;
}

RoomEngine::Outcome RoomEngine::OnCall(PeerId id, Peer& p, const msg::RemoteCall& m) {
    Room* room = p.room.empty() ? nullptr : FindRoom(p.room);
    if (room == nullptr)
        return Refuse(id, room_error::kNotInRoom, "a remote call outside a room", true);
    if (Slot* sender = FindSlot(*room, p.actor)) ++sender->received;
    std::string e = WatcherRefusal(p, "remote calls");
    if (e.empty()) e = CheckText(m.method, settings_.maxNameBytes, false, "the method name");
    if (e.empty()) e = CheckArray(m.args, "the arguments");
    if (!e.empty()) return Refuse(id, room_error::kBadRequest, e, true);
    if (std::none_of(room->objects.begin(), room->objects.end(),
                     [&](const RoomObject& o) { return o.viewId == m.viewId; }))
        return Refuse(id, room_error::kNoSuchView,
                      "the room has no view " + std::to_string(m.viewId), true);
    msg::Call c{m.viewId, m.method, m.args, p.actor};
    if (std::string full = LogRoomFor(*room, c); !full.empty())
        return Refuse(id, room_error::kBadRequest, full, true);
    AppendReplay(*room, c);
    Send(Audience(*room), c);
    return Outcome::Accepted;
}

// --- lookups ---

RoomEngine::Room* RoomEngine::FindRoom(const std::string& name) {
    auto it = rooms_.find(name);
    return it == rooms_.end() ? nullptr : it->second.get();
}

RoomEngine::Slot* RoomEngine::FindSlot(Room& room, int actor) {
    for (Slot& s : room.slots) {
        if (s.player.actorNumber == actor) return &s;
    }
    return nullptr;
}

std::vector<PeerId> RoomEngine::Audience(const Room& room, PeerId except) const {
    std::vector<PeerId> out;
    Audience(room, except, out);
    return out;
}

void RoomEngine::Audience(const Room& room, PeerId except, std::vector<PeerId>& out) const {
    out.clear();
    for (const Slot& s : room.slots) {
        if (s.peer != 0 && s.peer != except) out.push_back(s.peer);
    }
    for (PeerId w : room.watchers) {
        if (w != except) out.push_back(w);
    }
}

// Number of entries in the room's replay log, or 0 when this engine does not hold the room.
std::size_t RoomEngine::ReplayLogSize(const std::string& room) const {
    auto it = rooms_.find(room);
    return it == rooms_.end() ? 0 : it->second->replay.size();
}

}  // namespace bv
