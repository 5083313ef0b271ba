/*
 * Tests a static file server, WebRoot, that shares one address with a game room server. One group
 * opens a WebRoot on a temporary folder and passes it raw request bytes through Ask, checking
 * which file, encoding and caching headers come back. Another starts the real server binary as a
 * child process, reads its port from the line it prints, and talks to it over sockets. The fixture
 * lays out the page folder before each test and removes it afterwards, so a test may add or
 * rewrite files freely. ExpectServed then shows that room clients still get in on the same port
 * that serves files.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "rooms/RoomRecorder.h"
#include "rooms/net/NetRoomClient.h"
#include "rooms/net/WebRoot.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// Bounds each wait on a child process; ExpectServed keeps its own 15 second limit.
constexpr double kPatience = 15.0;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// The answer to `request` in the bytes the server would send, read back.
Response Ask(const WebRoot& web, const Request& request) {
    // AnswerRaw takes wire bytes, so the request is serialised first and the test covers the
    // server's own parsing too. An empty optional means WebRoot gave no answer, and that fails the
    // check below.
    std::ostringstream out;
    out << request;
    const std::optional<WebAnswer> answer = web.AnswerRaw(out.str());
    const std::string raw = answer ? answer->Whole() : "no answer";
    http::response_parser<http::string_body> parser;
    // An answer to HEAD carries a Content-Length but no body. Without the skip the parser would
    // wait for those bytes, four of them for /game.wasm, and is_done() would stay false.
    parser.skip(request.method() == http::verb::head);
    // Without eager parsing, put() would stop after the header and leave the body unread.
    parser.eager(true);
    beast::error_code ec;
    if (answer) parser.put(net::buffer(raw), ec);
    // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. After a
    // failure the caller still gets whatever was parsed, so its own checks may fail as well.
    EXPECT_TRUE(answer && !ec && parser.is_done())
        << request.target() << ": " << raw << " " << ec.message();
    return parser.release();
}

// A fresh room client connects and is welcomed.
void ExpectServed(const ServiceSettings& settings) {
    NetRoomClient client;
    Recorder recorder;
    client.AddListener(&recorder);
    // ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(client.Connect(settings, "1.0.0"));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // The connection advances through the Service() calls made here, so the loop keeps polling
    // until the client is Ready or 15 seconds have passed. The recorded lines are printed if it
    // never gets there.
    while (client.State() != ClientState::Ready && std::chrono::steady_clock::now() < until) {
        client.Service();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(client.State(), ClientState::Ready) << ::testing::PrintToString(recorder.lines);
}

// Creates missing parent folders and replaces an existing file. The stream is a temporary, so it
// is flushed and closed before the function returns and a request made next sees the whole text.
// Binary mode keeps the byte counts exact.
void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A page folder with a file outside it that must never be served, and the ways a request
// could reach for it: a way up, hidden names, and links that lead out.
class WebRootFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep tests running in parallel apart. In a
        // parameterised test the name contains a slash, so base is then nested one level deeper;
        // create_directories in Write makes both levels.
        base = fs::temp_directory_path() /
               ("brimvale-webroot-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A killed run may leave a folder behind and process ids come round again. create_symlink
        // throws if the link already exists, so the place has to be empty first.
        fs::remove_all(base);
        root = base / "page";
        // Lies beside the page folder, so a single step up from the root would reach it.
        Write(base / "outside.txt", "secret");
        Write(root / "index.html", "<p>page");
        Write(root / "app.js", "js");
        // Not real gzip data: the body alone tells a test which of the two copies was sent.
        Write(root / "app.js.gz", "GZ");
        Write(root / "game.wasm", "wasm");
        Write(root / "sub" / "index.html", "<p>sub");
        Write(root / ".hidden", "hidden");
        Write(root / "evil.js", "evil");
        // The plain evil.js is a real file, but its gzip copy leads out of the root, so a check of
        // the requested name alone would miss it.
        fs::create_symlink(base / "outside.txt", root / "evil.js.gz");
        // A relative link resolves from its own folder, so this one stays inside the root, unlike
        // the two that follow.
        fs::create_symlink("app.js", root / "link-in");
        fs::create_symlink(base / "outside.txt", root / "link-out");
        fs::create_symlink(base, root / "dir-out");
    }
    void TearDown() override { fs::remove_all(base); }

    fs::path base, root;
};

TEST_F(WebRootFolder, ARawRequestIsAnsweredWholeAndAnUpgradeIsLeftToTheRooms) {
    std::string error;
    std::optional<WebRoot> web = WebRoot::Open(root, error);
    ASSERT_TRUE(web) << error;
    const std::optional<WebAnswer> answer = web->AnswerRaw(
        "GET /app.js HTTP/1.1\r\nHost: x\r\nAccept-Encoding: gzip\r\nConnection: close\r\n\r\n");
    ASSERT_TRUE(answer);
    const std::optional<std::string> file = answer->Whole();
    // rfind with position 0 can match only at the start, so this is a test for a prefix.
    EXPECT_EQ(file->rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << *file;
    EXPECT_NE(file->find("Content-Encoding: gzip\r\n"), std::string::npos) << *file;
    EXPECT_NE(file->find("Connection: close\r\n"), std::string::npos) << *file;
    EXPECT_FALSE(answer->keepAlive);
    EXPECT_EQ(file->substr(file->size() - 2), "GZ");
    // HTTP/1.1 keeps the connection unless it is told otherwise; 1.0 only when asked.
    EXPECT_TRUE(web->AnswerRaw("GET /app.js HTTP/1.1\r\nHost: x\r\n\r\n")->keepAlive);
    EXPECT_FALSE(web->AnswerRaw("GET /app.js HTTP/1.0\r\n\r\n")->keepAlive);
    EXPECT_TRUE(
        web->AnswerRaw("GET /app.js HTTP/1.0\r\nConnection: keep-alive\r\n\r\n")->keepAlive);
    // Upgrade is one of two tokens in the Connection header here, so comparing the whole value
    // would miss it. The target "/" would otherwise get the index page; the empty optional is what
    // leaves the request to the rooms.
    EXPECT_FALSE(
        web->AnswerRaw("GET / HTTP/1.1\r\nHost: x\r\nConnection: keep-alive, Upgrade\r\n"
                       "Upgrade: WebSocket\r\n\r\n"));
    // Bytes that don't parse still get an answer, a 400. They must not come back as the empty
    // optional, which stands for an upgrade.
    const std::optional<WebAnswer> badAnswer = web->AnswerRaw("NOT HTTP AT ALL\r\n\r\n");
    ASSERT_TRUE(badAnswer);
    const std::optional<std::string> bad = badAnswer->Whole();
    EXPECT_EQ(bad->rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << *bad;
}

// One request and what must come back. An empty acceptEncoding sends no such header, and body
// shows which file or copy was chosen.
struct FileCase {
    const char* target;
    const char* acceptEncoding;
    http::status status;
    const char* body;
    const char* contentType;  // "" when not checked
    bool gzip;
};

TEST_F(WebRootFolder, ServesOnlyTheFilesInsideTheFolder) {
    const http::status ok = http::status::ok, missing = http::status::not_found;
    // The encoding rows follow the quality values: "gzip;q=0" refuses gzip and gets "js", while
    // "br, *;q=0.5" admits it through the wildcard and gets "GZ". In the paths, %61 is "a", %2e a
    // dot and %2f a slash, so the checks must hold after decoding. %00 and %zz, a zero byte and a
    // bad escape, are answered as missing, with the same 404 as a path that leads out.
    const FileCase cases[] = {
        {"/", "", ok, "<p>page", "text/html; charset=utf-8", false},
        {"/index.html?from=phone#top", "", ok, "<p>page", "text/html; charset=utf-8", false},
        {"/app.js", "", ok, "js", "text/javascript; charset=utf-8", false},
        {"/app.js", "deflate, gzip", ok, "GZ", "text/javascript; charset=utf-8", true},
        {"/app.js", "gzip;q=0", ok, "js", "", false},
        {"/app.js", "br, *;q=0.5", ok, "GZ", "", true},
        {"/game.wasm", "", ok, "wasm", "application/wasm", false},
        {"/sub/", "", ok, "<p>sub", "text/html; charset=utf-8", false},
        {"/sub", "", ok, "<p>sub", "", false},
        {"//sub//index.html", "", ok, "<p>sub", "", false},
        {"/link-in", "", ok, "js", "", false},
        {"/%61pp.js", "", ok, "js", "", false},
        // A gzip copy that is a link out is not sent; the file itself is.
        {"/evil.js", "gzip", ok, "evil", "", false},
        {"/../outside.txt", "", missing, "Not found\n", "", false},
        {"/%2e%2e/outside.txt", "", missing, "Not found\n", "", false},
        {"/sub/..%2f..%2foutside.txt", "", missing, "Not found\n", "", false},
        {"/sub\\..\\..\\outside.txt", "", missing, "Not found\n", "", false},
        {"/link-out", "", missing, "Not found\n", "", false},
        {"/dir-out/outside.txt", "", missing, "Not found\n", "", false},
        {"/.hidden", "", missing, "Not found\n", "", false},
        {"/app.js%00.html", "", missing, "Not found\n", "", false},
        {"/%zz", "", missing, "Not found\n", "", false},
        {"/missing.js", "", missing, "Not found\n", "", false},
        {"app.js", "", missing, "Not found\n", "", false},
        {"http://127.0.0.1/../outside.txt", "", missing, "Not found\n", "", false},
    };
    std::string error;
    std::optional<WebRoot> web = WebRoot::Open(root, error);
    ASSERT_TRUE(web) << error;
    for (const FileCase& c : cases) {
        // Beast writes the HTTP version as major times ten plus minor, so 11 is HTTP/1.1.
        Request request{http::verb::get, c.target, 11};
        if (*c.acceptEncoding) request.set(http::field::accept_encoding, c.acceptEncoding);
        Response res = Ask(*web, request);
        EXPECT_EQ(res.result(), c.status) << c.target;
        EXPECT_EQ(res.body(), c.body) << c.target;
        if (*c.contentType) {
            EXPECT_EQ(res[http::field::content_type], c.contentType) << c.target;
        }
        // An absent header reads as an empty string, so this also fails when a plain copy is
        // labelled gzip.
        EXPECT_EQ(res[http::field::content_encoding] == "gzip", c.gzip) << c.target;
    }
}

TEST_F(WebRootFolder, HeadTellsTheSizeAndOtherMethodsAreRefused) {
    std::string error;
    std::optional<WebRoot> web = WebRoot::Open(root, error);
    ASSERT_TRUE(web) << error;
    Response head = Ask(*web, {http::verb::head, "/game.wasm", 11});
    EXPECT_EQ(head.result(), http::status::ok);
    EXPECT_EQ(head.body(), "");
    // The size of "wasm", announced although no body follows.
    EXPECT_EQ(head[http::field::content_length], "4");
    for (http::verb verb : {http::verb::post, http::verb::put, http::verb::delete_}) {
        Response res = Ask(*web, {verb, "/index.html", 11});
        EXPECT_EQ(res.result(), http::status::method_not_allowed);
        EXPECT_EQ(res[http::field::allow], "GET, HEAD");
    }
}

// A browser's second visit: what it kept is confirmed with a 304 and no body, by its tag or,
// with none, by its date; a changed file or another copy (gzip or not) is sent again.
TEST_F(WebRootFolder, ABrowsersCopyIsConfirmedByItsTagOrDateAndHashedNamesAreKeptForAYear) {
    Write(root / "brimvale.0123abcd4567ef89.wasm", "hashed");
    Write(root / "brimvale.0123abcd4567ef89.wasm.gz", "HZ");
    std::string error;
    std::optional<WebRoot> web = WebRoot::Open(root, error);
    ASSERT_TRUE(web) << error;
    // Sends a GET with optional extra headers; an empty encoding leaves Accept-Encoding out and so
    // asks for the plain copy.
    auto get = [&](const char* target, const char* encoding,
                   std::vector<std::pair<http::field, std::string>> headers = {}) {
        Request request{http::verb::get, target, 11};
        if (*encoding) request.set(http::field::accept_encoding, encoding);
        for (const auto& [field, value] : headers) request.set(field, value);
        return Ask(*web, request);
    };
    const Response plain = get("/app.js", "");
    const Response packed = get("/app.js", "gzip");
    const std::string tag(plain[http::field::etag]);
    const std::string date(plain[http::field::last_modified]);
    // A weak tag would begin with W/ instead of the quote.
    ASSERT_EQ(tag.front(), '"') << "a strong tag: " << tag;
    EXPECT_NE(tag, std::string(packed[http::field::etag])) << "each copy has its own tag";
    EXPECT_EQ(plain[http::field::cache_control], "no-cache");
    // 31536000 seconds is 365 days of 86400 seconds.
    EXPECT_EQ(
        std::string(get("/brimvale.0123abcd4567ef89.wasm", "gzip")[http::field::cache_control]),
        "public, max-age=31536000, immutable");
    EXPECT_EQ(std::string(get("/brimvale.1234.wasm", "")[http::field::cache_control]), "")
        << "missing: no caching said";
    // Both files are written after Open and must still be found. "v2" doesn't count as a hash, so
    // that name is checked again on each visit; the eight hex digits "0123abcd" do count, even
    // with another part between them and the extension.
    Write(root / "brimvale.v2.js", "js");
    Write(root / "app.0123abcd.notes.js", "js");
    EXPECT_EQ(std::string(get("/brimvale.v2.js", "")[http::field::cache_control]), "no-cache");
    EXPECT_EQ(std::string(get("/app.0123abcd.notes.js", "")[http::field::cache_control]),
              "public, max-age=31536000, immutable");

    using F = http::field;
    // The tag and date come from the plain copy. A list matches if one entry does, and a W/ prefix
    // doesn't prevent it. A date after the file's own, such as 2999, confirms the copy, while one
    // that can't be parsed is ignored and the file is sent.
    const struct {
        std::vector<std::pair<http::field, std::string>> headers;
        const char* encoding;
        http::status status;
    } cases[] = {
        {{{F::if_none_match, tag}}, "", http::status::not_modified},
        {{{F::if_none_match, "\"other\", W/" + tag}}, "", http::status::not_modified},
        {{{F::if_none_match, "*"}}, "", http::status::not_modified},
        {{{F::if_none_match, tag}}, "gzip", http::status::ok},  // the other copy
        {{{F::if_none_match, "\"other\""}}, "", http::status::ok},
        {{{F::if_modified_since, date}}, "", http::status::not_modified},
        {{{F::if_modified_since, "Sat, 01 Jan 2000 00:00:00 GMT"}}, "", http::status::ok},
        {{{F::if_modified_since, "Tue, 01 Jan 2999 00:00:00 GMT"}}, "", http::status::not_modified},
        {{{F::if_modified_since, "yesterday"}}, "", http::status::ok},
        // A tag decides alone: an old tag with a recent date is still a new copy.
        {{{F::if_none_match, "\"old\""}, {F::if_modified_since, date}}, "", http::status::ok},
    };
    for (const auto& c : cases) {
        const Response res = get("/app.js", c.encoding, c.headers);
        EXPECT_EQ(res.result(), c.status) << c.headers.front().second;
        // The 304 cases all ask for the plain copy, so the tag must be the plain one.
        if (res.result() == http::status::not_modified) {
            EXPECT_EQ(res.body(), "");
            EXPECT_EQ(std::string(res[http::field::etag]), tag);
            EXPECT_EQ(std::string(res[http::field::cache_control]), "no-cache");
        }
    }
    // A rebuilt file is a new copy, whatever the browser kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    Write(root / "app.js", "js, rebuilt");
    // HTTP dates count whole seconds, so a rewrite within the same second would keep the old
    // Last-Modified. Moving the time an hour ahead makes the change visible to the date check
    // below as well as to the tag.
    fs::last_write_time(root / "app.js", fs::file_time_type::clock::now() + std::chrono::hours(1));
    const Response again = get("/app.js", "", {{F::if_none_match, tag}});
    EXPECT_EQ(again.result(), http::status::ok);
    EXPECT_EQ(again.body(), "js, rebuilt");
    EXPECT_EQ(get("/app.js", "", {{F::if_modified_since, date}}).result(), http::status::ok);
}

TEST_F(WebRootFolder, ARootThatIsNoFolderIsRefused) {
    std::string error;
    // The path exists but is a regular file; the second call covers a path that doesn't exist.
    EXPECT_FALSE(WebRoot::Open(root / "index.html", error));
    EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
    EXPECT_FALSE(WebRoot::Open(base / "nothing-here", error));
}

// The real server: the page and the rooms on one address.
TEST_F(WebRootFolder, TheServerServesThePageAndTheRoomsOnOneAddress) {
    // Port 0 lets the system pick a free port, so parallel runs don't collide. The real number is
    // known only from the line the server prints.
    ChildProcess server(BRIMVALE_ROOMS_BINARY,
                        {"--host", "127.0.0.1", "--port", "0", "--web-root", root.string()});
    const std::string line = server.WaitForLine("listening on ", kPatience);
    ASSERT_FALSE(line.empty());
    // Takes the digits after the last colon: a line ending in ":40123" gives 40123.
    const int port = std::stoi(line.substr(line.rfind(':') + 1));
    EXPECT_FALSE(server.WaitForLine("serving the files of", kPatience).empty());

    // Files one after the other on one kept connection, two of them sent before the first
    // answer is read; a refused path ends it. A raw way up that a browser would have
    // normalised away gets nothing.
    {
        net::io_context ioc;
        tcp::socket socket(ioc);
        socket.connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
        // Only writes the request, so calling it twice before answer() puts two requests on the
        // wire together.
        auto ask = [&](const char* target) {
            http::request<http::empty_body> request{http::verb::get, target, 11};
            request.set(http::field::host, "127.0.0.1");
            request.set(http::field::accept_encoding, "gzip");
            http::write(socket, request);
        };
        // Shared by all the reads on this connection. One read may bring in bytes of the next
        // answer, and they wait here; a new buffer for each answer would lose them.
        beast::flat_buffer buffer;
        auto answer = [&] {
            http::response<http::string_body> response;
            http::read(socket, buffer, response);
            return response;
        };
        ask("/app.js");
        ask("/");
        const auto first = answer();
        EXPECT_EQ(first.body(), "GZ");
        EXPECT_TRUE(first.keep_alive());
        const auto second = answer();
        EXPECT_EQ(second.body(), "<p>page");
        EXPECT_TRUE(second.keep_alive());
        ask("/app.js");
        EXPECT_EQ(answer().body(), "GZ");
        // Beast sends the target exactly as given, so the dots reach the server.
        ask("/../outside.txt");
        const auto refused = answer();
        EXPECT_EQ(refused.body(), "Not found\n");
        EXPECT_FALSE(refused.keep_alive());
        beast::error_code ec;
        char byte;
        // Blocks until the server sends something or closes; end of file is the proof that it
        // closed.
        socket.read_some(net::buffer(&byte, 1), ec);
        EXPECT_EQ(ec, net::error::eof) << "the server closed it: " << ec.message();
    }

    ServiceSettings settings;
    settings.address = "ws://127.0.0.1:" + std::to_string(port);
    ExpectServed(settings);
}

// Clients that ask for a large file and never read it, from several addresses, with the
// smallest receive buffers: the server holds one copy of the file for all of them, goes on
// serving rooms, and a client that reads slowly still gets every byte, over TCP and over TLS.
class SilentReaders : public WebRootFolder, public ::testing::WithParamInterface<bool> {};

// A fixed start value gives the same bytes on each run. They don't fall into a short repeating
// pattern, so a lost, doubled or swapped chunk shows up in the comparison. The start must not be
// zero, since the shifts and xors would then yield only zeros.
std::string Pattern(std::size_t n) {
    std::string bytes(n, '\0');
    std::uint32_t x = 2463534242u;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return bytes;
}

// A template, so that the same code reads from a plain socket and from a TLS stream.
template <class Stream>
std::string FetchSlowly(Stream& stream, const char* target) {
    http::request<http::empty_body> request{http::verb::get, target, 11};
    request.set(http::field::host, "127.0.0.1");
    http::write(stream, request);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // 64 MiB, well above the 3 MiB file, so the limit can't be what ends the read.
    parser.body_limit(64u << 20);
    beast::error_code ec;
    http::read_header(stream, buffer, parser, ec);
    // An error in the header read skips the loop, and one in the body ends it. Either way the
    // check below reports it and the part received so far is returned.
    while (!ec && !parser.is_done()) {
        // A phone on a poor line: a little at a time.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        http::read_some(stream, buffer, parser, ec);
    }
    EXPECT_FALSE(ec) << ec.message();
    return parser.get().body();
}

TEST_P(SilentReaders, CostOneCopyOfTheFileAndBlockNobody) {
    const bool tls = GetParam();
    // 3 << 20 is 3145728 bytes, far more than the small receive buffers of the silent clients can
    // take in.
    const std::string big = Pattern(3u << 20);
    Write(root / "big.wasm", big);
    std::vector<std::string> args = {
        "--host",      "127.0.0.1",           "--port", "0", "--web-root",
        root.string(), "--handshake-timeout", "60"};
    const std::string cert = (base / "cert.pem").string(), key = (base / "key.pem").string();
    if (tls) {
        const std::string make =
            "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=localhost "
            "-addext subjectAltName=DNS:localhost -keyout " +
            key + " -out " + cert + " >/dev/null 2>&1";
        // Without a working openssl command the TLS variant is skipped, not failed; the plain one
        // never gets here.
        if (std::system(make.c_str()) != 0) GTEST_SKIP() << "no openssl program";
        args.insert(args.end(), {"--tls-certificate", cert, "--tls-key", key});
    }
    ChildProcess server(BRIMVALE_ROOMS_BINARY, args);
    const std::string line = server.WaitForLine("listening on ", kPatience);
    ASSERT_FALSE(line.empty());
    // Comes after the port line, the last output this test needs.
    server.DiscardOutput();
    const auto port = static_cast<unsigned short>(std::stoi(line.substr(line.rfind(':') + 1)));
    const tcp::endpoint at{net::ip::make_address("127.0.0.1"), port};

    net::io_context ioc;
    net::ssl::context ctx(net::ssl::context::tls_client);
    // These raw streams accept the self-signed certificate unchecked; the room client is given it
    // through caFile instead.
    ctx.set_verify_mode(net::ssl::verify_none);
    // Holds the connections open to the end of the test, so the room client and the slow reader
    // both run while all of them are stalled. The io_context and the TLS context are declared
    // earlier and therefore outlive the streams.
    std::vector<std::unique_ptr<net::ssl::stream<tcp::socket>>> silent;
    for (int i = 0; i < 240; ++i) {
        auto stream = std::make_unique<net::ssl::stream<tcp::socket>>(ioc, ctx);
        tcp::socket& socket = stream->next_layer();
        socket.open(tcp::v4());
        // Set between open and connect: the option needs an open socket, and the buffer size
        // should be in place when TCP settles its window.
        socket.set_option(net::socket_base::receive_buffer_size(1024));
        const std::string source = "127.0.24." + std::to_string(2 + i % 4);
        socket.bind({net::ip::make_address(source), 0});
        socket.connect(at);
        // In the plain variant the TLS stream merely owns the socket: no handshake is made and the
        // request goes to the inner layer.
        if (tls) stream->handshake(net::ssl::stream_base::client);
        const std::string ask = "GET /big.wasm HTTP/1.1\r\nHost: x\r\n\r\n";
        if (tls)
            net::write(*stream, net::buffer(ask));
        else
            net::write(socket, net::buffer(ask));
        silent.push_back(std::move(stream));
    }

    ServiceSettings settings;
    settings.address =
        std::string(tls ? "wss://localhost:" : "ws://127.0.0.1:") + std::to_string(port);
    if (tls) settings.caFile = cert;
    ExpectServed(settings);

    net::ssl::stream<tcp::socket> reader(ioc, ctx);
    reader.next_layer().open(tcp::v4());
    // Larger than the silent clients' buffers but still small, so the server has to send the file
    // in many pieces.
    reader.next_layer().set_option(net::socket_base::receive_buffer_size(16384));
    reader.next_layer().connect(at);
    std::string got;
    if (tls) {
        reader.handshake(net::ssl::stream_base::client);
        got = FetchSlowly(reader, "/big.wasm");
    } else {
        got = FetchSlowly(reader.next_layer(), "/big.wasm");
    }
    EXPECT_EQ(got.size(), big.size());
    // Compared inside EXPECT_TRUE so that a mismatch doesn't print two 3 MiB strings.
    EXPECT_TRUE(got == big) << "the file arrived changed";
}

// Bool() runs the test with false and then true, and the lambda turns these into the suffixes
// Plain and Tls.
INSTANTIATE_TEST_SUITE_P(PlainAndTls, SilentReaders, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

// Needs no fixture, since the folder must not exist. The server has to name the problem and then
// exit by itself with code 1.
TEST(WebRootServer, AMissingFolderStopsTheStart) {
    ChildProcess server(BRIMVALE_ROOMS_BINARY,
                        {"--host", "127.0.0.1", "--port", "0", "--web-root", "/nonexistent/page"});
    EXPECT_FALSE(server.WaitForLine("the web root is not a folder", kPatience).empty());
    const int status = server.Wait(kPatience);
    // WEXITSTATUS means something only after a normal exit, so WIFEXITED is asked first and a
    // death by signal fails too. The number printed on failure is the raw wait status, not the
    // exit code.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

}  // namespace
}  // namespace bv
