#pragma once
// The room directory of one process. Every call takes a lock for its one short step, so the
// server's event loops share one directory: names stay unique and a random join sees the
// rooms of every loop.

#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "rooms/RoomDirectory.h"

namespace bv {

class MemoryRoomDirectory : public RoomDirectory {
  public:
    bool Add(const RoomListing& listing) override;
    void Update(const RoomListing& listing) override;
    void Remove(const std::string& name) override;
    bool Contains(const std::string& name) const override;
    std::optional<RoomListing> Find(const std::string& name) const override;
    std::optional<std::string> FindRandom(const std::string& gameVersion,
                                          const PropertyTable& filter,
                                          int maxPlayers) const override;
    std::optional<std::string> AddUnlessWaiting(const RoomListing& listing,
                                                const PropertyTable& filter, bool& added) override;
    std::size_t Count() const override;
    std::optional<int> HomeOfRoomEveryoneLeft(int otherThan) const override;
    // Every listing, the oldest first.
    std::vector<RoomListing> All() const;

  private:
    bool AddLocked(const RoomListing& listing);
    std::optional<std::string> FindRandomLocked(const std::string& gameVersion,
                                                const PropertyTable& filter, int maxPlayers) const;

    struct Entry {
        RoomListing listing;
        std::uint64_t order = 0;
    };
    // Whether a random join may take the room at all (its filter aside).
    static bool Searchable(const RoomListing& r);
    void Index(const Entry& e);
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> byName_;
    std::map<std::uint64_t, std::string> byAge_;  // oldest first
    // The searchable rooms alone, oldest first: a random join passes over no full room, so a
    // search costs what is waiting, not what is being played.
    std::map<std::uint64_t, const Entry*> searchable_;
    std::uint64_t next_ = 0;
};

}  // namespace bv
