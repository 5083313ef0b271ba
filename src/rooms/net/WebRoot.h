#pragma once
// The files of one folder, served over HTTP on the room service's own address (brimvale-rooms
// --web-root DIR), so that a browser loads the game's page from the server it then plays
// through. Only GET and HEAD; only regular files inside the folder, whatever the request's
// path says (no "..", no hidden names, no symbolic link that leads outside); a file's gzip
// copy beside it ("NAME.gz") is sent instead to a browser that takes gzip; a browser's copy it
// still has is confirmed with a 304. A file's bytes come
// from one cache that every connection shares, so an answer holds a reference to them rather
// than a copy. Its interface is bytes in and bytes out, so that the server's files that
// include it stay free of Beast's HTTP templates; those are compiled here alone.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "rooms/net/FileCache.h"

namespace bv {

// An answer to send as it is: the head (with the whole body of a short answer), then the
// shared bytes of a file, if any.
struct WebAnswer {
    std::string head;
    std::shared_ptr<const CachedFile> file;
    bool keepAlive = false;  // the connection may carry the client's next request
    std::string Whole() const { return file ? head + file->bytes : head; }
};

class WebRoot {
  public:
    // Bytes of files held in memory at once, for all connections together.
    static constexpr std::uintmax_t kCacheBytes = 96u << 20;

    // The folder to serve; nullopt with `error` set when it is not a folder.
    static std::optional<WebRoot> Open(const std::filesystem::path& folder, std::string& error);

    // The answer to the HTTP request `request` (its head, up to the blank line); nullopt for a
    // WebSocket upgrade, which is the room service's. A file's answer carries a strong ETag
    // and its Last-Modified, is a 304 with no body to an If-None-Match that names the tag or
    // (with none) an If-Modified-Since no older than the file, and keeps the connection open
    // when the request asks to. Files named after their content's hash may be kept by
    // browsers for a year and never checked again; all others are checked at each use.
    std::optional<WebAnswer> AnswerRaw(std::string_view request) const;

    // The file a request's target names, or nullopt when it names none that may be served.
    std::optional<std::filesystem::path> Resolve(std::string_view target) const;
    static std::string ContentType(const std::filesystem::path& file);
    static bool AcceptsGzip(std::string_view acceptEncoding);
    // The real file `path` leads to when it is inside the folder (a folder's index.html), or
    // nullopt.
    std::optional<std::filesystem::path> Inside(const std::filesystem::path& path) const;

  private:
    explicit WebRoot(std::filesystem::path root)
        : root_(std::move(root)), cache_(std::make_shared<FileCache>(kCacheBytes)) {}

    std::filesystem::path root_;  // canonical
    std::shared_ptr<FileCache> cache_;
};

}  // namespace bv
