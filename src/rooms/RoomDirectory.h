#pragma once
// Where the engine finds rooms by name and by filter. Kept apart from the rooms themselves so
// that a shared store can stand in for the in-memory one.

#include <cstddef>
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
    virtual std::size_t Count() const = 0;
};

}  // namespace bv
