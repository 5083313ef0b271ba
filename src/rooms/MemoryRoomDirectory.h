#pragma once
// The room directory of one process.

#include <cstdint>
#include <map>
#include <unordered_map>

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
    std::size_t Count() const override { return byName_.size(); }

  private:
    struct Entry {
        RoomListing listing;
        std::uint64_t order = 0;
    };
    std::unordered_map<std::string, Entry> byName_;
    std::map<std::uint64_t, std::string> byAge_;  // oldest first
    std::uint64_t next_ = 0;
};

}  // namespace bv
