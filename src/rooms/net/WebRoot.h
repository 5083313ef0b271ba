#pragma once
// The files of one folder, served over HTTP on the room service's own address (brimvale-rooms
// --web-root DIR), so that a browser loads the game's page from the server it then plays
// through. Only GET and HEAD; only regular files inside the folder, whatever the request's
// path says (no "..", no hidden names, no symbolic link that leads outside); a file's gzip
// copy beside it ("NAME.gz") is sent instead to a browser that takes gzip. Its interface is
// bytes in and bytes out, so that the server's files that include it stay free of Beast's HTTP
// templates; those are compiled here alone.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace bv {

class WebRoot {
  public:
    // The folder to serve; nullopt with `error` set when it is not a folder.
    static std::optional<WebRoot> Open(const std::filesystem::path& folder, std::string& error);

    // The whole answer, as bytes, to the HTTP request `request` (its head, up to the blank
    // line), with the connection closed after it; nullopt for a WebSocket upgrade, which is the
    // room service's.
    std::optional<std::string> AnswerRaw(std::string_view request) const;

    // The file a request's target names, or nullopt when it names none that may be served.
    std::optional<std::filesystem::path> Resolve(std::string_view target) const;
    static std::string ContentType(const std::filesystem::path& file);
    static bool AcceptsGzip(std::string_view acceptEncoding);
    // The real file `path` leads to when it is inside the folder (a folder's index.html), or
    // nullopt.
    std::optional<std::filesystem::path> Inside(const std::filesystem::path& path) const;

  private:
    explicit WebRoot(std::filesystem::path root) : root_(std::move(root)) {}

    std::filesystem::path root_;  // canonical
};

}  // namespace bv
