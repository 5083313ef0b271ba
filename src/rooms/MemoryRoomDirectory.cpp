/*
 * Keeps room listings in memory, with one mutex guarding three linked indexes: byName_ owns the
 * entries, byAge_ maps each entry's order number to its name, and searchable_ points at the
 * entries open to random joins. Adding, updating and removing a room keep the three in step.
 * Methods ending in Locked expect the caller to hold the mutex, which can't be locked twice by one
 * thread.
 */
#include "rooms/MemoryRoomDirectory.h"

namespace bv {

bool MemoryRoomDirectory::Add(const RoomListing& listing) {
    std::lock_guard<std::mutex> lock(mutex_);
    return AddLocked(listing);
}

std::optional<std::string> MemoryRoomDirectory::AddUnlessWaiting(const RoomListing& listing,
                                                                 const PropertyTable& filter,
                                                                 bool& added) {
    // Search and add share one lock, so two callers can't both find nothing and each add a room.
    // If the name is taken, the result is empty and added stays false.
    std::lock_guard<std::mutex> lock(mutex_);
    added = false;
    auto waiting = FindRandomLocked(listing.gameVersion, filter, listing.maxPlayers);
    if (!waiting) added = AddLocked(listing);
    return waiting;
}

bool MemoryRoomDirectory::AddLocked(const RoomListing& listing) {
    if (byName_.count(listing.name) != 0) return false;
    std::uint64_t order = next_++;
    auto it = byName_.emplace(listing.name, Entry{listing, order}).first;
    byAge_.emplace(order, listing.name);
    Index(it->second);
    return true;
}

bool MemoryRoomDirectory::Searchable(const RoomListing& r) {
    // A room that lists no property for random joins was made to be found by its name
    // only: an empty filter must not walk into it.
    return r.isOpen && r.isVisible && r.playerCount < r.maxPlayers && !r.lobbyProperties.empty();
}

// Must run after every change to a listing: a room with 1 of 2 players can be searchable, and at 2
// of 2 it drops out.
void MemoryRoomDirectory::Index(const Entry& e) {
    if (Searchable(e.listing))
        searchable_[e.order] = &e;
    else
        searchable_.erase(e.order);
}

void MemoryRoomDirectory::Update(const RoomListing& listing) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = byName_.find(listing.name);
    if (it == byName_.end()) return;
    // Replaced in place, so the entry keeps its order number and the pointer in searchable_ stays
    // good.
    it->second.listing = listing;
    Index(it->second);
}

void MemoryRoomDirectory::Remove(const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = byName_.find(name);
    if (it == byName_.end()) return;
    // The entry goes last: its order number is the key for the other two erasures, and searchable_
    // points into it.
    byAge_.erase(it->second.order);
    searchable_.erase(it->second.order);
    byName_.erase(it);
}

bool MemoryRoomDirectory::Contains(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return byName_.count(name) != 0;
}

std::optional<RoomListing> MemoryRoomDirectory::Find(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = byName_.find(name);
    if (it == byName_.end()) return std::nullopt;
    return it->second.listing;
}

std::optional<std::string> MemoryRoomDirectory::FindRandom(const std::string& gameVersion,
                                                           const PropertyTable& filter,
                                                           int maxPlayers) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return FindRandomLocked(gameVersion, filter, maxPlayers);
}

std::optional<std::string> MemoryRoomDirectory::FindRandomLocked(const std::string& gameVersion,
                                                                 const PropertyTable& filter,
                                                                 int maxPlayers) const {
    // Takes the first match in the order of searchable_; nothing is drawn at random.
    for (const auto& [order, entry] : searchable_) {
        const RoomListing& r = entry->listing;
        if (r.gameVersion != gameVersion) continue;
        // A maxPlayers of 0 accepts rooms of any size.
        if (maxPlayers != 0 && r.maxPlayers != maxPlayers) continue;
        bool match = true;
        // Every filter key must be present with an equal value; further properties of the room
        // don't matter, and an empty filter matches.
        for (const auto& [key, value] : filter) {
            auto p = r.lobbyProperties.find(key);
            if (p == r.lobbyProperties.end() || p->second != value) {
                match = false;
                break;
            }
        }
        if (match) return r.name;
    }
    return std::nullopt;
}

std::size_t MemoryRoomDirectory::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return byName_.size();
}

std::optional<int> MemoryRoomDirectory::HomeOfRoomEveryoneLeft(int otherThan) const {
    // Asked only when the process is full, so a walk of every room is fine.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& named : byName_) {
        const RoomListing& r = named.second.listing;
        if (r.everyoneAway && r.home != otherThan) return r.home;
    }
    return std::nullopt;
}

std::vector<RoomListing> MemoryRoomDirectory::All() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<RoomListing> all;
    all.reserve(byName_.size());
    // Walks byAge_ to list rooms by order number; at() would throw if a name were missing from
    // byName_.
    for (const auto& entry : byAge_) all.push_back(byName_.at(entry.second).listing);
    return all;
}

}  // namespace bv
