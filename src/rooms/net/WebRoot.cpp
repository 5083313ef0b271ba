/*
 * Turns the text of one HTTP request into the bytes of its answer, taken from the files under one
 * root folder. AnswerRaw parses the request and leaves WebSocket upgrades to its caller; Answer
 * then picks the file, its gzip copy if wanted, and either a 304, a refusal or the file itself.
 * Resolve judges the target as text and Inside judges the real path on disk, so a file passes both
 * before it is read. Refusals are serialized whole into the answer's head, while a file's answer
 * pairs its head with a reference to the cached bytes. Both path checks rest on the canonical root
 * that Open sets.
 */
#include "rooms/net/WebRoot.h"

#include <algorithm>
#include <boost/beast/http.hpp>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <sstream>

#include "platform/PercentEncoding.h"

namespace bv {

namespace http = boost::beast::http;

namespace {

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// Larger files are not the page's; refusing them keeps a request from filling the memory.
constexpr std::uintmax_t kMaxFileBytes = 64u << 20;

std::string Lower(std::string_view text) {
    std::string out(text);
    // tolower is undefined for negative values, so each char goes through unsigned char first.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The view borrows the request's storage, so it may be used only while that request lives.
std::string_view View(boost::beast::string_view text) { return {text.data(), text.size()}; }

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// A short answer that ends the connection. prepare_payload comes last because it takes
// Content-Length from the body as it then stands, which stays empty for HEAD.
Response Plain(const Request& request, http::status status, std::string text) {
    Response res{status, request.version()};
    res.set(http::field::server, "brimvale-rooms");
    res.set(http::field::content_type, "text/plain; charset=utf-8");
    res.keep_alive(false);
    if (request.method() != http::verb::head) res.body() = std::move(text) + "\n";
    res.prepare_payload();
    return res;
}

using Head = http::response<http::empty_body>;

// A name that carries its content's hash ("brimvale.0123abcd4567ef89.wasm") never names other
// bytes, so browsers may keep it for good; every other file is checked again at each use.
bool NamedByContent(const std::filesystem::path& file) {
    // Looks at each part between two dots: in "brimvale.0123abcd4567ef89.wasm" the dots are at 8
    // and 25, and the 16 characters between are all hex, so the answer is true. "app.min.js" fails
    // because "min" is too short and not hex, and "app.js" has no middle part.
    const std::string name = file.filename().string();
    std::size_t start = name.find('.');
    while (start != std::string::npos) {
        const std::size_t end = name.find('.', start + 1);
        if (end == std::string::npos) break;  // the extension
        const std::string_view part = std::string_view(name).substr(start + 1, end - start - 1);
        if (part.size() >= 8 && part.find_first_not_of("0123456789abcdef") == std::string::npos)
            return true;
        start = end;
    }
    return false;
}

// Day and month names come from fixed tables, so the text does not change with the process's
// locale. The result is 29 characters for a four-digit year, well within the buffer.
std::string HttpDate(std::time_t seconds) {
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char out[40];
    std::snprintf(out, sizeof out, "%s, %02d %s %04d %02d:%02d:%02d GMT", kDays[utc.tm_wday],
                  utc.tm_mday, kMonths[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min,
                  utc.tm_sec);
    return out;
}

// The time of an HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"), or nullopt for any other text.
std::optional<std::time_t> ParseHttpDate(std::string_view text) {
    std::tm utc{};
    const std::string copy(Trim(text));
    const char* end = strptime(copy.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &utc);
    // The whole text must match, with nothing after "GMT". An absent header arrives here as empty
    // text and fails too, so it sets no condition.
    if (!end || *end != '\0') return std::nullopt;
    // timegm reads the fields as UTC, where mktime would apply the machine's time zone.
    return timegm(&utc);
}

// Whether an If-None-Match list names `etag` (or is "*"); weak forms match too, as they must
// for this header.
bool ListNames(std::string_view list, const std::string& etag) {
    std::size_t start = 0;
    while (start <= list.size()) {
        // Splitting at commas cannot cut a tag made by Answer, which holds just hex digits, a dash
        // and perhaps "-gz" between its quotes. For the last item `end` is the list's size, so
        // `start` moves past it and the loop ends.
        std::size_t end = list.find(',', start);
        if (end == std::string_view::npos) end = list.size();
        std::string_view item = Trim(list.substr(start, end - start));
        start = end + 1;
        if (item.rfind("W/", 0) == 0) item.remove_prefix(2);
        if (item == "*" || item == etag) return true;
    }
    return false;
}

std::string Bytes(const Response& res) {
    std::ostringstream out;
    out << res;
    return out.str();
}

WebAnswer Answer(const WebRoot& web, FileCache& cache, const Request& request) {
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
        Response res = Plain(request, http::status::method_not_allowed, "Only GET and HEAD");
        res.set(http::field::allow, "GET, HEAD");
        return {Bytes(res), nullptr};
    }
    const std::optional<std::filesystem::path> file = web.Resolve(View(request.target()));
    if (!file) return {Bytes(Plain(request, http::status::not_found, "Not found")), nullptr};

    // `sent` is the file whose bytes go out, while `file` stays the one asked for. The content
    // type and the cache rule are taken from `file`, since a name ending in ".gz" would give the
    // wrong type.
    std::filesystem::path sent = *file;
    bool gzip = false;
    if (WebRoot::AcceptsGzip(View(request[http::field::accept_encoding]))) {
        std::filesystem::path packed = *file;
        packed += ".gz";
        // The gzip copy passes the same check as the file itself, so a link that leads outside the
        // root is not followed. When there is no copy this is nullopt and the plain file is sent.
        if (std::optional<std::filesystem::path> inside = web.Inside(packed)) {
            sent = *inside;
            gzip = true;
        }
    }
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(sent, ec);
    // The size is checked before the cache is asked for the file, so an oversized one is not
    // loaded. It gets the same answer as a missing one.
    if (ec || size > kMaxFileBytes)
        return {Bytes(Plain(request, http::status::not_found, "Not found")), nullptr};
    const std::filesystem::file_time_type modified = std::filesystem::last_write_time(sent, ec);
    if (ec) return {Bytes(Plain(request, http::status::not_found, "Not found")), nullptr};

    // Validators of the bytes sent: their file's time and size (and which copy), so a rebuilt
    // file gets a new tag; the date is the file's, in whole seconds.
    const auto nanos =
        std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch()).count();
    char tag[64];
    // Two hex numbers of up to 16 digits, a dash, "-gz" and the quotes make at most 38 characters.
    // The file clock may count from a later epoch and be negative, which the unsigned cast turns
    // into a plain hex number.
    std::snprintf(tag, sizeof tag, "\"%llx-%llx%s\"", static_cast<unsigned long long>(nanos),
                  static_cast<unsigned long long>(size), gzip ? "-gz" : "");
    const std::string etag = tag;
    // The file clock's epoch is up to the library, so the time is converted to the system clock
    // before it becomes a time_t.
    const std::time_t modifiedSeconds = std::chrono::system_clock::to_time_t(
        std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            std::chrono::file_clock::to_sys(modified)));
    const std::string cacheControl =
        NamedByContent(*file) ? "public, max-age=31536000, immutable" : "no-cache";
    // Used for both the 304 and the 200, so the two carry the same tag, date and cache rule. Vary
    // tells caches that the bytes depend on Accept-Encoding, as the gzip choice above does.
    auto validators = [&](auto& res) {
        res.set(http::field::server, "brimvale-rooms");
        res.set(http::field::etag, etag);
        res.set(http::field::last_modified, HttpDate(modifiedSeconds));
        res.set(http::field::vary, "Accept-Encoding");
        res.set(http::field::cache_control, cacheControl);
        res.keep_alive(request.keep_alive());
    };
    // The browser's copy is still these bytes: a 304 without them. A tag asked for decides
    // alone; a date only when no tag was.
    bool unchanged = false;
    const boost::beast::string_view ifNoneMatch = request[http::field::if_none_match];
    if (!ifNoneMatch.empty()) {
        // The tag says which copy it belongs to, so one received with the plain file does not
        // match when the gzip copy would be sent now.
        unchanged = ListNames(View(ifNoneMatch), etag);
    } else if (std::optional<std::time_t> since =
                   ParseHttpDate(View(request[http::field::if_modified_since]))) {
        // Equal times count as unchanged: a browser sends back the Last-Modified date it was
        // given, and both sides are in whole seconds.
        unchanged = modifiedSeconds <= *since;
    }
    // Decided before the cache is touched, so confirming a browser's copy costs no read of the
    // file.
    if (unchanged) {
        Head res{http::status::not_modified, request.version()};
        validators(res);
        std::ostringstream out;
        out << res.base();
        return {out.str(), nullptr, request.keep_alive()};
    }
    std::shared_ptr<const CachedFile> bytes;
    // For HEAD `bytes` stays null, and the answer is then a head with no file behind it.
    if (request.method() == http::verb::get) {
        FileCache::Status status = FileCache::Status::Ok;
        bytes = cache.Get(sent, status);
        if (status == FileCache::Status::Full) {
            // Every byte the cache may hold is being sent to someone: come back in a moment.
            Response res = Plain(request, http::status::service_unavailable, "Busy");
            res.set(http::field::retry_after, "1");
            return {Bytes(res), nullptr};
        }
        if (!bytes)
            return {Bytes(Plain(request, http::status::internal_server_error, "Unreadable")),
                    nullptr};
    }

    Head res{http::status::ok, request.version()};
    validators(res);
    res.set(http::field::content_type, WebRoot::ContentType(*file));
    if (gzip) res.set(http::field::content_encoding, "gzip");
    res.set("X-Content-Type-Options", "nosniff");
    // GET announces the length of the bytes it really holds, as the file may have changed since
    // its size was read. HEAD has no bytes and uses that size.
    res.content_length(bytes ? bytes->bytes.size() : size);
    std::ostringstream out;
    out << res.base();
    return {out.str(), std::move(bytes), request.keep_alive()};
}

}  // namespace

std::optional<WebRoot> WebRoot::Open(const std::filesystem::path& folder, std::string& error) {
    std::error_code ec;
    std::filesystem::path root = std::filesystem::canonical(folder, ec);
    // canonical fails for a path that does not exist, so a missing folder and a plain file end in
    // the same error.
    if (ec || !std::filesystem::is_directory(root, ec)) {
        error = "the web root is not a folder: " + folder.string();
        return std::nullopt;
    }
    return WebRoot(root);
}

std::optional<std::filesystem::path> WebRoot::Inside(const std::filesystem::path& path) const {
    // Every link resolved, the file must still be under the root.
    std::error_code ec;
    std::filesystem::path real = std::filesystem::canonical(path, ec);
    if (ec) return std::nullopt;
    // Compares whole path components, not characters: with the root "/srv/web", the path
    // "/srv/webold/a" differs at "webold", so `r` stops before the root's end and the path is
    // refused.
    auto [r, p] = std::mismatch(root_.begin(), root_.end(), real.begin(), real.end());
    if (r != root_.end()) return std::nullopt;
    // The index file goes through the full check again, since it may itself be a link. A folder
    // without one gives nullopt.
    if (std::filesystem::is_directory(real, ec)) return Inside(real / "index.html");
    // Devices, pipes and sockets are refused here, as they are not regular files.
    if (!std::filesystem::is_regular_file(real, ec)) return std::nullopt;
    return real;
}

std::optional<std::filesystem::path> WebRoot::Resolve(std::string_view target) const {
    // The query is cut off before decoding, so an escaped "%3F" stays part of a file's name.
    target = target.substr(0, target.find_first_of("?#"));
    if (target.empty() || target.front() != '/') return std::nullopt;
    std::optional<std::string> decoded = PercentEncoding::Decode(target);
    // The length 2 is needed because the literal begins with a NUL; without it the set of
    // characters would be empty and nothing would be found.
    if (!decoded || decoded->find_first_of(std::string_view("\0\\", 2)) != std::string::npos)
        return std::nullopt;
    std::filesystem::path path = root_;
    // Segments are cut from the decoded text, so an escaped "%2e%2e" meets the dot check below as
    // "..".
    std::istringstream segments(*decoded);
    for (std::string segment; std::getline(segments, segment, '/');) {
        // Empty segments are skipped, so "//a" names the same file as "/a", and "/" leaves the
        // root itself, for which Inside looks up index.html.
        if (segment.empty()) continue;
        // Neither a way up nor a hidden file (".git", ".env").
        if (segment.front() == '.') return std::nullopt;
        // A segment holds no slash, so it cannot be an absolute path, which would replace the root
        // instead of extending it.
        path /= segment;
    }
    return Inside(path);
}

std::string WebRoot::ContentType(const std::filesystem::path& file) {
    static const std::pair<const char*, const char*> kTypes[] = {
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".txt", "text/plain; charset=utf-8"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".ttf", "font/ttf"},
        {".webmanifest", "application/manifest+json"},
    };
    // Takes the last extension alone and in lower case, so "A.PNG" is found as ".png". An
    // extension not in the table is sent as plain bytes.
    const std::string extension = Lower(file.extension().string());
    for (const auto& [ext, type] : kTypes)
        if (extension == ext) return type;
    return "application/octet-stream";
}

// The first item that names gzip or "*" decides. For "br, gzip;q=0" the first item is passed over
// and the second has q "0", so the answer is false; with "gzip;q=0.5" the 5 makes it true. An
// empty header gives false.
bool WebRoot::AcceptsGzip(std::string_view acceptEncoding) {
    std::size_t start = 0;
    while (start <= acceptEncoding.size()) {
        std::size_t end = acceptEncoding.find(',', start);
        if (end == std::string_view::npos) end = acceptEncoding.size();
        std::string_view item = acceptEncoding.substr(start, end - start);
        start = end + 1;
        const std::size_t semicolon = item.find(';');
        const std::string coding = Lower(Trim(item.substr(0, semicolon)));
        if (coding != "gzip" && coding != "*") continue;
        if (semicolon == std::string_view::npos) return true;
        const std::string parameter = Lower(Trim(item.substr(semicolon + 1)));
        // "q=0", "q=0.0", "q=0.000": not acceptable.
        if (parameter.rfind("q=", 0) != 0) return true;
        const std::string q = parameter.substr(2);
        return q.find_first_not_of("0.") != std::string::npos;
    }
    return false;
}

std::optional<WebAnswer> WebRoot::AnswerRaw(std::string_view text) const {
    http::request_parser<http::string_body> parser;
    parser.eager(true);
    boost::beast::error_code ec;
    parser.put(boost::asio::buffer(text.data(), text.size()), ec);
    if (ec || !parser.is_header_done()) {
        Response res =
            Plain(Request{http::verb::get, "/", 11}, http::status::bad_request, "Bad request");
        res.keep_alive(false);
        return WebAnswer{Bytes(res), nullptr};
    }
    const Request& request = parser.get();
    // Connection is a list, as in "keep-alive, Upgrade", so its tokens are compared one by one and
    // without regard to case.
    for (const auto& token : http::token_list(request[http::field::connection]))
        if (boost::beast::iequals(token, "upgrade") &&
            boost::beast::iequals(request[http::field::upgrade], "websocket"))
            return std::nullopt;
    return Answer(*this, *cache_, request);
}

}  // namespace bv
