#pragma once
// Where the engine finds rooms by name and by filter. Kept apart from the rooms themselves so
// that a shared store can stand in for the in-memory one.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "platform/RoomTypes.h"

namespace bv {

struct RoomListing {
    std::string name;
    std::string gameVersion;
    int maxPlayers = 0;
    int playerCount = 0;  // slots taken, inactive ones included
    bool isOpen = true;
    bool isVisible = true;
    PropertyTable lobbyProperties;  // only the properties a random join may match on
    int home = 0;                   // which of the server's event loops holds the room
    bool everyoneAway = false;      // each of its players dropped and has a rejoin window
};

// A matchmaking step that a directory shared by several nodes decides in its shared store.
struct SeatClaim {
    enum class Kind {
        Join,      // a seat in the room `name`
        Random,    // a seat in the longest-waiting room that `filter` and `maxPlayers` match
        Create,    // the room `listing` listed (its name unique across nodes); with `search` set
                   // first a seat as for Random with the listing's properties, when one is free
        Use,       // the reservation `reservation` of the room `name` spent, and `listing` (the
                   // room with its new player counted) written with it
        Locate,    // where the room `name` is, for a rejoin, a watch or a join with the
                   // reservation `reservation`; a room handed over to this node comes with its
                   // record, once, to the engine `listing.home`
        HandOver,  // the room `name` of this node, written down in `record`, moved to another
                   // node, which takes it over from the record within `keepSeconds`
    };
    Kind kind = Kind::Join;
    std::string name;
    std::string gameVersion;
    PropertyTable filter;
    int maxPlayers = 0;
    RoomListing listing;
    bool search = false;
    std::string reservation;
    std::string record;
    double keepSeconds = 0;
    // The asker's address group: the seats held for it on other nodes are counted.
    std::string group;
    // For Locate: the name is a guess at a code (a watch, or a join whose reservation may not
    // be one handed out for that room), so a miss counts against the codes of its name part,
    // and the lookup waits as a join's would.
    bool guess = false;
};

struct SeatAnswer {
    enum class Kind {
        Failed,   // `code` and `message` say why
        Seat,     // a seat held for `reservation` in `room` on the node at `address`
        Created,  // the claim's listing is listed
        Used,     // the reservation was good, and is spent
        Located,  // the room is on the node at `address`; with `record`, this node takes it over
        Moved,    // the room handed over is the node's at `address` now
    };
    Kind kind = Kind::Failed;
    std::int16_t code = 0;
    std::string message;
    std::string room;
    std::string address;
    bool here = false;  // the room is on this node
    std::string reservation;
    std::string record = {};
    // A failed Use or Locate of a join: its reservation was one the service handed out for
    // this very room (and is spent now). Such a join was sent here by a node, not guessed: its
    // failure (the room went on the way) is the service's, never the client's.
    bool reserved = false;
};

class RoomDirectory {
  public:
    virtual ~RoomDirectory() = default;
    // False when a room of that name is listed already.
    virtual bool Add(const RoomListing& listing) = 0;
    virtual void Update(const RoomListing& listing) = 0;
    virtual void Remove(const std::string& name) = 0;
    virtual bool Contains(const std::string& name) const = 0;
    virtual std::optional<RoomListing> Find(const std::string& name) const = 0;
    // The longest-waiting open, visible, not full room of that game version that lists lobby
    // properties, holds every entry of `filter` among them and, unless maxPlayers is 0, has that
    // maximum. A room that lists none is never found this way, even by an empty filter.
    virtual std::optional<std::string> FindRandom(const std::string& gameVersion,
                                                  const PropertyTable& filter,
                                                  int maxPlayers) const = 0;
    // In one step: the room FindRandom(listing's game version, filter, listing's maximum) would
    // answer, or else the listing added (then nullopt, and `added` false when the name is
    // listed already). Two creators of a searcher's room on two event loops thus meet.
    virtual std::optional<std::string> AddUnlessWaiting(const RoomListing& listing,
                                                        const PropertyTable& filter,
                                                        bool& added) = 0;
    // Rooms of this process.
    virtual std::size_t Count() const = 0;
    // The event loop, other than `otherThan`, that holds a room whose every player is away,
    // which a create may close when the process holds as many rooms as it may.
    virtual std::optional<int> HomeOfRoomEveryoneLeft(int otherThan) const {
        (void)otherThan;
        return std::nullopt;
    }

    // True for a directory shared by several nodes: every join, random join and create is
    // then a claim, decided in the shared store.
    virtual bool Shared() const { return false; }
    // Where clients reach the nodes registered in a shared directory, this one's included.
    virtual std::vector<std::string> NodeAddresses() const { return {}; }
    // What a shared directory keeps of a secret instead of the secret itself: a digest that
    // the secret can be checked against. "" for a directory that keeps none.
    virtual std::string Digest(const std::string& secret) const {
        (void)secret;
        return "";
    }
    // Decides the claim later; `done` runs once, on a thread of the directory's, and must only
    // hand the answer on.
    virtual void Claim(const SeatClaim& claim, std::function<void(SeatAnswer)> done) {
        done(SeatAnswer{SeatAnswer::Kind::Failed, 0, "no shared directory", {}, {}, false, {}});
        (void)claim;
    }
    // The seat `reservation` held in `room` is held no more: its holder took it (it counts as
    // a player's now) or was sent to another seat instead.
    virtual void Seated(const std::string& room, const std::string& reservation) {
        (void)room;
        (void)reservation;
    }
    // Both of the above for a player who took the seat `reservation` held: the room's listing
    // with that player counted, and the seat held no more. A shared store gets the two in one
    // step, the count first, so that the seat is never free in between.
    virtual void Seated(const RoomListing& listing, const std::string& reservation) {
        Update(listing);
        Seated(listing.name, reservation);
    }
};

}  // namespace bv
