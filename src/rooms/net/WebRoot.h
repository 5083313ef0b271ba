#pragma once
// The files of one folder, served over HTTP on the room service's own address (brimvale-rooms
// --web-root DIR), so that a browser loads the game's page from the server it then plays
// through. Only GET and HEAD; only regular files inside the folder, whatever the request's
// path says (no "..", no hidden names, no symbolic link that leads outside); a file's gzip
// copy beside it ("NAME.gz") is sent instead to a browser that takes gzip.

#include <boost/beast/http/string_body.hpp>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace bv {

class WebRoot {
  public:
    using Request = boost::beast::http::request<boost::beast::http::string_body>;
    using Response = boost::beast::http::response<boost::beast::http::string_body>;

    // The folder to serve; nullopt with `error` set when it is not a folder.
    static std::optional<WebRoot> Open(const std::filesystem::path& folder, std::string& error);

    Response Answer(const Request& request) const;
    // The whole answer, as bytes, to the HTTP request `request` (its head, up to the blank
    // line), with the connection closed after it; nullopt for a WebSocket upgrade, which is the
    // room service's.
    std::optional<std::string> AnswerRaw(std::string_view request) const;

    // The file a request's target names, or nullopt when it names none that may be served.
    std::optional<std::filesystem::path> Resolve(std::string_view target) const;
    static std::string ContentType(const std::filesystem::path& file);
    static bool AcceptsGzip(std::string_view acceptEncoding);

  private:
    explicit WebRoot(std::filesystem::path root) : root_(std::move(root)) {}
    std::optional<std::filesystem::path> Inside(const std::filesystem::path& path) const;

    std::filesystem::path root_;  // canonical
};

}  // namespace bv
