/*
 * Checks how a page folder is served over HTTP, first by handing request bytes to a WebRoot
 * directly and then against the real server program. The fixture builds a new folder tree for each
 * of its tests, with a file beside it that must stay out of reach. Ask turns a request into bytes,
 * passes them through AnswerRaw and parses the reply, so those cases need no socket. The server
 * tests start a child process and read its output, in one case to learn the port on which both
 * files and room clients are then tried.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Seconds, for each wait on the server's output or its exit.
constexpr double kPatience = 15.0;

using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

// The answer to `request` in the bytes the server would send, read back.
Response Ask(const WebRoot& web, const Request& request) {
    std::ostringstream out;
    out << request;
    const std::optional<std::string> raw = web.AnswerRaw(out.str());
    http::response_parser<http::string_body> parser;
    // The answer to a HEAD request names a length but carries no body. Without the skip the parser
    // would go on waiting for those bytes and never be done.
    parser.skip(request.method() == http::verb::head);
    // Lets the single put below go on past the header into the body; otherwise it would stop after
    // the header.
    parser.eager(true);
    beast::error_code ec;
    if (raw) parser.put(net::buffer(*raw), ec);
    // Three things must hold: there was an answer, it parsed, and it was complete. A body shorter
    // than its Content-Length fails on is_done. The test goes on afterwards with whatever was
    // parsed.
    EXPECT_TRUE(raw && !ec && parser.is_done())
        << request.target() << ": " << (raw ? *raw : "no answer") << " " << ec.message();
    return parser.release();
}

void Write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the file is fully written when
    // the function returns.
    std::ofstream(path, std::ios::binary) << text;
}

// A page folder with a file outside it that must never be served, and the ways a request
// could reach for it: a way up, hidden names, and links that lead out.
class WebRootFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's folders.
        base = fs::temp_directory_path() /
               ("brimvale-webroot-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so leftovers of a run that ended before its TearDown
        // are cleared first; create_symlink would fail on an existing name.
        fs::remove_all(base);
        root = base / "page";
        Write(base / "outside.txt", "secret");
        Write(root / "index.html", "<p>page");
        Write(root / "app.js", "js");
        // Not real gzip data: the differing contents only tell a test which of the two files was
        // sent.
        Write(root / "app.js.gz", "GZ");
        Write(root / "game.wasm", "wasm");
        Write(root / "sub" / "index.html", "<p>sub");
        Write(root / ".hidden", "hidden");
        Write(root / "evil.js", "evil");
        // The plain file lies inside the folder but its gzip neighbour leads out, so the link
        // check has to cover the compressed copy too.
        fs::create_symlink(base / "outside.txt", root / "evil.js.gz");
        // A relative link target is resolved from the link's own folder, so this one stays inside
        // the root.
        fs::create_symlink("app.js", root / "link-in");
        fs::create_symlink(base / "outside.txt", root / "link-out");
        // Points at the parent of the root, which makes /dir-out/outside.txt a path with no ".."
        // in it that still leads out.
        fs::create_symlink(base, root / "dir-out");
    }
    // remove_all deletes links themselves and does not follow them, so dir-out does no harm here.
    void TearDown() override { fs::remove_all(base); }

    fs::path base, root;
};

TEST_F(WebRootFolder, ARawRequestIsAnsweredWholeAndAnUpgradeIsLeftToTheRooms) {
    std::string error;
    std::optional<WebRoot> web = WebRoot::Open(root, error);
    ASSERT_TRUE(web) << error;
    const std::optional<std::string> file =
        web->AnswerRaw("GET /app.js HTTP/1.1\r\nHost: x\r\nAccept-Encoding: gzip\r\n\r\n");
    ASSERT_TRUE(file);
    // With a start position of 0, rfind can match only at the very beginning, which makes this a
    // "starts with" check.
    EXPECT_EQ(file->rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << *file;
    EXPECT_NE(file->find("Content-Encoding: gzip\r\n"), std::string::npos) << *file;
    EXPECT_NE(file->find("Connection: close\r\n"), std::string::npos) << *file;
    EXPECT_EQ(file->substr(file->size() - 2), "GZ");
    // No answer at all is how WebRoot leaves a request to the rooms. Upgrade is the second item of
    // its header and WebSocket is in mixed case, so the match must read the list and ignore case.
    EXPECT_FALSE(
        web->AnswerRaw("GET / HTTP/1.1\r\nHost: x\r\nConnection: keep-alive, Upgrade\r\n"
                       "Upgrade: WebSocket\r\n\r\n"));
    // Unlike an upgrade, bytes that are not HTTP do get an answer.
    const std::optional<std::string> bad = web->AnswerRaw("NOT HTTP AT ALL\r\n\r\n");
    ASSERT_TRUE(bad);
    EXPECT_EQ(bad->rfind("HTTP/1.1 400 Bad Request\r\n", 0), 0u) << *bad;
}

struct FileCase {
    const char* target;
    // When empty, the request is sent without an Accept-Encoding header.
    const char* acceptEncoding;
    http::status status;
    const char* body;
    const char* contentType;  // "" when not checked
    bool gzip;
};

TEST_F(WebRootFolder, ServesOnlyTheFilesInsideTheFolder) {
    const http::status ok = http::status::ok, missing = http::status::not_found;
    // For /app.js, "gzip;q=0" rules gzip out and gives "js", while the star in "br, *;q=0.5"
    // covers gzip and gives "GZ". Once decoded, %2e is a dot and %2f a slash, so those targets
    // climb out just as a plain ".." does. Each refused target expects the same 404 and text, so
    // an answer does not tell a barred file from a missing one.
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
        // The target is kept as written, with no tidying of "..", so the awkward paths reach
        // WebRoot unchanged. 11 stands for HTTP/1.1.
        Request request{http::verb::get, c.target, 11};
        if (*c.acceptEncoding) request.set(http::field::accept_encoding, c.acceptEncoding);
        Response res = Ask(*web, request);
        EXPECT_EQ(res.result(), c.status) << c.target;
        EXPECT_EQ(res.body(), c.body) << c.target;
        if (*c.contentType) {
            EXPECT_EQ(res[http::field::content_type], c.contentType) << c.target;
        }
        // A header that is absent reads as empty, so this also checks that plain answers do not
        // claim to be gzip.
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
    // The size of "wasm", told although no body is sent.
    EXPECT_EQ(head[http::field::content_length], "4");
    for (http::verb verb : {http::verb::post, http::verb::put, http::verb::delete_}) {
        // The file exists, so the refusal can only be due to the method.
        Response res = Ask(*web, {verb, "/index.html", 11});
        EXPECT_EQ(res.result(), http::status::method_not_allowed);
        EXPECT_EQ(res[http::field::allow], "GET, HEAD");
    }
}

TEST_F(WebRootFolder, ARootThatIsNoFolderIsRefused) {
    std::string error;
    // One path is a file and the other does not exist; both must be refused.
    EXPECT_FALSE(WebRoot::Open(root / "index.html", error));
    EXPECT_NE(error.find("not a folder"), std::string::npos) << error;
    EXPECT_FALSE(WebRoot::Open(base / "nothing-here", error));
}

// The real server: the page and the rooms on one address.
TEST_F(WebRootFolder, TheServerServesThePageAndTheRoomsOnOneAddress) {
    // Port 0 lets the system choose a free one. The server reports it in its "listening on" line,
    // where the digits follow the last colon.
    ChildProcess server(BRIMVALE_ROOMS_BINARY,
                        {"--host", "127.0.0.1", "--port", "0", "--web-root", root.string()});
    const std::string line = server.WaitForLine("listening on ", kPatience);
    ASSERT_FALSE(line.empty());
    const int port = std::stoi(line.substr(line.rfind(':') + 1));
    EXPECT_FALSE(server.WaitForLine("serving the files of", kPatience).empty());

    // Each file on a connection of its own, which the server closes after it; a raw way up
    // that a browser would have normalised away gets nothing.
    const std::pair<const char*, const char*> asked[] = {
        {"/app.js", "GZ"}, {"/../outside.txt", "Not found\n"}, {"/", "<p>page"}};
    // Every request accepts gzip, yet "/" comes back plain because index.html has no .gz beside
    // it.
    for (const auto& [target, body] : asked) {
        net::io_context ioc;
        tcp::socket socket(ioc);
        socket.connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
        http::request<http::empty_body> request{http::verb::get, target, 11};
        request.set(http::field::host, "127.0.0.1");
        request.set(http::field::accept_encoding, "gzip");
        http::write(socket, request);
        beast::flat_buffer buffer;
        http::response<http::string_body> response;
        http::read(socket, buffer, response);
        EXPECT_EQ(response.body(), body) << target;
        // False here means that the answer announced the close.
        EXPECT_FALSE(response.keep_alive()) << target;
    }

    NetRoomClient client;
    Recorder recorder;
    client.AddListener(&recorder);
    ServiceSettings settings;
    settings.address = "ws://127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(client.Connect(settings, "1.0.0"));
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    // A successful Connect is only the beginning: the client is serviced until it is Ready or 15
    // seconds have passed.
    while (client.State() != ClientState::Ready && std::chrono::steady_clock::now() < until) {
        client.Service();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(client.State(), ClientState::Ready) << ::testing::PrintToString(recorder.lines);
}

TEST(WebRootServer, AMissingFolderStopsTheStart) {
    ChildProcess server(BRIMVALE_ROOMS_BINARY,
                        {"--host", "127.0.0.1", "--port", "0", "--web-root", "/nonexistent/page"});
    EXPECT_FALSE(server.WaitForLine("the web root is not a folder", kPatience).empty());
    const int status = server.Wait(kPatience);
    // The exit code means something only after a normal exit, so WIFEXITED is asked first; a crash
    // would fail here too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
}

}  // namespace
}  // namespace bv
