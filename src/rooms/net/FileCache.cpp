/*
 * Get checks a file's size and modification time on disk, then returns the cached bytes or reads
 * them anew after MakeRoom has evicted enough. entries_ and uses_ hold the same paths, and held_
 * is the sum of the entries' sizes, so all three change together under the mutex. Reading happens
 * under it too, so two callers never load the same file at once.
 */
#include "rooms/net/FileCache.h"

#include <fstream>

namespace bv {

bool FileCache::MakeRoom(std::uintmax_t needed) {
    // Refused before the loop, or a file larger than the whole cache would evict every idle one
    // for nothing.
    if (needed > capacity_) return false;
    // With capacity 100, 90 held and 30 needed, idle files go from the back of the list until at
    // most 70 remain.
    for (auto it = uses_.end(); held_ + needed > capacity_ && it != uses_.begin();) {
        --it;
        auto entry = entries_.find(*it);
        // One that a connection still sends stays: dropping it would free nothing.
        if (entry->second.file.use_count() > 1) continue;
        held_ -= entry->second.file->bytes.size();
        entries_.erase(entry);
        // erase returns the entry behind the removed one, so the next --it lands on the next more
        // recently used.
        it = uses_.erase(it);
    }
    return held_ + needed <= capacity_;
}

std::shared_ptr<const CachedFile> FileCache::Get(const std::filesystem::path& file,
                                                 Status& status) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    const auto modified = std::filesystem::last_write_time(file, ec);
    if (ec) {
        status = Status::Unreadable;
        return nullptr;
    }
    const std::string key = file.string();
    std::lock_guard<std::mutex> lock(mutex_);
    auto found = entries_.find(key);
    if (found != entries_.end()) {
        const auto& held = found->second.file;
        if (held->bytes.size() == size && held->modified == modified) {
            // splice moves the node without invalidating iterators, so the entry's `use` stays
            // right.
            uses_.splice(uses_.begin(), uses_, found->second.use);
            status = Status::Ok;
            return held;
        }
        // Changed on disk: connections still sending the old bytes keep them.
        held_ -= held->bytes.size();
        uses_.erase(found->second.use);
        entries_.erase(found);
    }
    if (!MakeRoom(size)) {
        status = Status::Full;
        return nullptr;
    }
    auto read = std::make_shared<CachedFile>();
    read->modified = modified;
    read->bytes.resize(size);
    std::ifstream in(file, std::ios::binary);
    in.read(read->bytes.data(), static_cast<std::streamsize>(size));
    // Changed while read: better nothing than a torn file.
    if (!in || in.gcount() != static_cast<std::streamsize>(size) ||
        in.peek() != std::ifstream::traits_type::eof()) {
        status = Status::Unreadable;
        return nullptr;
    }
    // Recorded only after a complete read, so a failed one leaves no entry and held_ unchanged.
    uses_.push_front(key);
    entries_[key] = Entry{read, uses_.begin()};
    held_ += size;
    status = Status::Ok;
    return read;
}

std::uintmax_t FileCache::HeldBytes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return held_;
}

}  // namespace bv
