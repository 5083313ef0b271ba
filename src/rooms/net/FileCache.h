#pragma once
// The bytes of the web root's files, read once and shared by every connection that sends
// them: a connection holds a reference, never a copy, so a thousand clients that ask for the
// same large file and do not read cost one copy of it. A file is read again when its size or
// modification time changes. The cache holds at most a fixed number of bytes; files that no
// connection is sending leave first, least recently used first. Safe to use from any thread.

#include <cstdint>
#include <filesystem>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace bv {

struct CachedFile {
    std::string bytes;
    std::filesystem::file_time_type modified;
};

class FileCache {
  public:
    explicit FileCache(std::uintmax_t capacityBytes) : capacity_(capacityBytes) {}

    enum class Status { Ok, Unreadable, Full };
    // The file's current bytes. Full when they cannot be held without dropping a file that a
    // connection is still sending.
    std::shared_ptr<const CachedFile> Get(const std::filesystem::path& file, Status& status);

    std::uintmax_t HeldBytes() const;

  private:
    struct Entry {
        std::shared_ptr<const CachedFile> file;
        std::list<std::string>::iterator use;  // its place in uses_
    };
    // Drops idle files, least recently used first, until `needed` more bytes fit.
    bool MakeRoom(std::uintmax_t needed);

    std::uintmax_t capacity_;
    std::uintmax_t held_ = 0;
    mutable std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    std::list<std::string> uses_;  // most recent first
};

}  // namespace bv
