/*
 * Checks how a window gets a room service on a local address: it takes one that already answers,
 * starts one in the background, or says why it can do neither. EnsureServed is run against real
 * server processes, raw WebSocket clients and a script that occupies the port. The log file shows
 * what the outcome does not, such as how many servers came to listen and under which process id. A
 * started server outlives the call, so the tests let it end by its idle time or send SIGTERM to
 * the logged process.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "ClosedPort.h"
#include "rooms/CaseNames.h"
#include "rooms/MessageCodec.h"
#include "rooms/net/BackgroundRoomServer.h"
#include "rooms/net/RoomServer.h"
#include "rooms/net/ServiceAddress.h"

namespace bv {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Result = BackgroundRoomServer::Result;

// The servers these tests start stop after this long without a connection.
constexpr int kIdleSeconds = 2;

// Binds port 0 to let the system choose, then reads the number. The probe is destroyed on return,
// which leaves the port to the server the test starts next.
int FreePort() {
    RoomSettings s;
    s.port = 0;
    RoomServer probe(s, {});
    std::string error;
    EXPECT_TRUE(probe.Start(error)) << error;
    return probe.Port();
}

// A file that cannot be opened gives "", so a missing log shows up as a count of 0 and not as an
// exception.
std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int Count(const std::string& text, const std::string& needle) {
    int n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// The process the log names in its "process N" line, or 0.
pid_t LoggedProcess(const std::string& log) {
    // The marker is ten characters long, so the digits start at at + 10, and atoi stops where they
    // end.
    const auto at = log.find("Z process ");
    return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + 10);
}

struct Folder {
    std::filesystem::path path;
    Folder() {
        // mkdtemp replaces the XXXXXX inside the string's own buffer, so t holds the real name
        // afterwards and must not be const. On failure the path stays empty.
        std::string t = (std::filesystem::temp_directory_path() / "bv-bg-XXXXXX").string();
        path = ::mkdtemp(t.data()) ? t : std::string();
    }
    ~Folder() {
        // The error_code overload does not throw on a file system error, which matters in a
        // destructor.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Waits up to 30 s, however slow the machine, for the address to stop accepting connections.
bool GoneWithin30s(int port) {
    // A steady clock keeps the limit right even if the system time is changed during the wait.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < until) {
        if (!BackgroundRoomServer::Listening("127.0.0.1", std::to_string(port))) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// A player that creates a room over a raw WebSocket and answers the secret the room gives it.
std::string CreateRoomAndTakeToken(int port, const std::string& room) {
    net::io_context ioc;
    websocket::stream<tcp::socket> ws(ioc);
    tcp::resolver resolver(ioc);
    net::connect(ws.next_layer(), resolver.resolve("127.0.0.1", std::to_string(port)));
    ws.handshake("127.0.0.1", "/");
    ws.text(true);
    // Writes one message and reads one reply, so it relies on the server sending exactly one
    // message for each request made here: the welcome, then the joined.
    auto exchange = [&](const msg::ClientMessage& m) {
        ws.write(net::buffer(codec::Encode(m)));
        beast::flat_buffer buffer;
        ws.read(buffer);
        return codec::DecodeServer(beast::buffers_to_string(buffer.data()));
    };
    // The hello has to come first. Its reply is read only so that the next read gets the answer to
    // CreateRoom.
    exchange(msg::Hello{msg::kProtocolVersion, "1.0.0"});
    RoomOptions options;
    options.maxPlayers = 2;
    auto joined = exchange(msg::CreateRoom{room, options});
    // Null when the reply could not be decoded or is of another kind, and the caller then gets "".
    // The pointer refers into joined, so it stays valid after the socket is closed.
    const auto* j = joined.message ? std::get_if<msg::Joined>(&*joined.message) : nullptr;
    // The server's idle time runs only without connections, so this one must be closed for the
    // server to stop later.
    ws.close(websocket::close_code::normal);
    return j ? j->token : "";
}

TEST(BackgroundRoomServer, StartedOnceFoundByLaterWindowsGoneAfterItsIdleTimeNoTokenLogged) {
    Folder dir;
    const int port = FreePort();
    const std::string address = "ws://127.0.0.1:" + std::to_string(port);
    // The "data" folder does not exist yet. The log can be read below only if it was created on
    // the way.
    const std::string log = (dir.path / "data" / "brimvale-rooms.log").string();

    auto first =
        BackgroundRoomServer::EnsureServed(address, BRIMVALE_ROOMS_BINARY, log, kIdleSeconds);
    ASSERT_EQ(first.result, Result::Started) << first.detail;
    auto later =
        BackgroundRoomServer::EnsureServed(address, BRIMVALE_ROOMS_BINARY, log, kIdleSeconds);
    EXPECT_EQ(later.result, Result::AlreadyServed) << later.detail;

    const std::string token = CreateRoomAndTakeToken(port, "ada1234");
    // An empty token would be found at position 0 of the log, so the search at the end would
    // report a leak that is none.
    ASSERT_FALSE(token.empty());

    EXPECT_TRUE(GoneWithin30s(port)) << "the server is still there after its idle time";
    const std::string text = ReadFile(log);
    // One such line shows that the second call really reused the first server and did not start
    // another.
    EXPECT_EQ(Count(text, "listening on " + address), 1) << text;
    EXPECT_EQ(Count(text, "stopping"), 1) << text;
    EXPECT_EQ(text.find(token), std::string::npos) << "the log holds a token:\n" << text;
}

TEST(BackgroundRoomServer, TwoWindowsAtOnceAndAServerByHandLeaveOneServerOnTheAddress) {
    Folder dir;
    const int port = FreePort();
    const std::string address = "ws://127.0.0.1:" + std::to_string(port);
    const std::string log = (dir.path / "brimvale-rooms.log").string();

    // The thread writes b and this one writes a, and neither is read before the join. The idle
    // time of 60 seconds keeps the server up for the checks that follow, so it has to be stopped
    // by hand.
    BackgroundRoomServer::Outcome a, b;
    std::thread other(
        [&] { b = BackgroundRoomServer::EnsureServed(address, BRIMVALE_ROOMS_BINARY, log, 60); });
    a = BackgroundRoomServer::EnsureServed(address, BRIMVALE_ROOMS_BINARY, log, 60);
    other.join();
    // Either call may win the race, so both results are accepted for both. The count of listening
    // lines in the log below is what proves there is one server.
    for (const auto* o : {&a, &b})
        EXPECT_TRUE(o->result == Result::Started || o->result == Result::AlreadyServed)
            << o->detail;

    // A server started by hand on the same address cannot take it either.
    ChildProcess byHand(BRIMVALE_ROOMS_BINARY,
                        {"--host", "127.0.0.1", "--port", std::to_string(port)});
    const int status = byHand.Wait(15);
    ASSERT_TRUE(WIFEXITED(status)) << "the second server is still running";
    EXPECT_EQ(WEXITSTATUS(status), 1);

    const std::string text = ReadFile(log);
    EXPECT_EQ(Count(text, "listening on "), 1) << text;
    const pid_t served = LoggedProcess(text);
    // Has to stop the test on 0, because kill with process id 0 signals the caller's whole process
    // group, the test program included.
    ASSERT_GT(served, 0) << text;
    ::kill(served, SIGTERM);
    EXPECT_TRUE(GoneWithin30s(port));
}

TEST(BackgroundRoomServer, ServesOnlyPlainAddressesOnThisMachineAndSaysWhyNot) {
    const ClosedPort closed;
    ASSERT_GT(closed.Port(), 0);
    // The table below keeps only a pointer to these characters, so the string needs a name that
    // outlives it.
    const std::string nothingListens = closed.Address();
    const struct {
        const char* address;
        const char* program;
        Result expected;
    } cases[] = {
        {"ws://192.0.2.1:7350", BRIMVALE_ROOMS_BINARY, Result::NotLocal},
        {"wss://127.0.0.1:7350", BRIMVALE_ROOMS_BINARY, Result::NotLocal},
        {"not an address", BRIMVALE_ROOMS_BINARY, Result::NotLocal},
        {nothingListens.c_str(), "", Result::Failed},
    };
    for (const auto& c : cases) {
        // None of these cases may start a server, so the log path can be one that does not exist.
        // The result tells an address that is not served here from a program that cannot be found.
        auto o = BackgroundRoomServer::EnsureServed(c.address, c.program, "/nonexistent/log", 1);
        EXPECT_EQ(o.result, c.expected) << c.address;
        if (c.expected == Result::Failed) {
            EXPECT_NE(o.detail.find("brimvale-rooms"), std::string::npos) << o.detail;
        }
    }
}

TEST(BackgroundRoomServer, FindsTheProgramOnPath) {
    Folder dir;
    const std::filesystem::path fake = dir.path / "brimvale-rooms";
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // it is made executable.
    std::ofstream(fake) << "#!/bin/sh\n";
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    const char* saved = std::getenv("PATH");
    // Copied because the setenv call below may invalidate the pointer that getenv returned.
    const std::string old = saved ? saved : "";
    ::setenv("PATH", ("relative:" + dir.path.string() + ":" + old).c_str(), 1);
    // PATH now begins with a relative entry, which must not keep the search from reaching the
    // absolute folder after it. The old value is put back before the result is checked.
    const std::string found = BackgroundRoomServer::FindProgram();
    ::setenv("PATH", old.c_str(), 1);
    // The test program has no brimvale-rooms beside it, so the one on PATH is the answer.
    EXPECT_EQ(found, fake.string());
}

// --- another program on the port ---

constexpr const char* kSquatter = BRIMVALE_E2E_SOURCE "/squatter.py";

// squatter.py in `mode`, as this user or (`asUser`) another: its port, or 0.
struct Squatter {
    std::unique_ptr<ChildProcess> process;
    int port = 0;
    Squatter(const std::string& mode, int asUser = -1) {
        if (asUser < 0) {
            process = std::make_unique<ChildProcess>("/usr/bin/python3",
                                                     std::vector<std::string>{kSquatter, mode});
        } else {
            // setpriv switches user and group, drops the extra groups and then runs python in the
            // same process, so the handle still controls the script itself.
            const std::string id = std::to_string(asUser);
            process = std::make_unique<ChildProcess>(
                "/usr/bin/setpriv",
                std::vector<std::string>{"--reuid=" + id, "--regid=" + id, "--clear-groups",
                                         "/usr/bin/python3", kSquatter, mode});
        }
        // The script picks its own port and prints it. Without that line the port stays 0, which
        // the tests check for before using it where the squatter matters.
        const std::string line = process->WaitForLine("listening on ", 15);
        if (!line.empty()) port = std::atoi(line.c_str() + line.find("on ") + 3);
    }
};

// Stops the server the outcome names (by the pid its log gives for its address).
void StopServerAt(const std::string& log, const std::string& address) {
    // Several servers may share one log, so the search for the process line starts at the line
    // with this address. It relies on a server logging its process after its address. No match
    // gives 0, which is skipped because kill would take it as the whole process group.
    const std::string text = ReadFile(log);
    const auto at = text.find("listening on " + address);
    if (at == std::string::npos) return;
    if (pid_t pid = LoggedProcess(text.substr(at))) ::kill(pid, SIGTERM);
}

struct SquatterCase {
    const char* what;
    const char* mode;
    bool otherUser;  // run as another user (nobody): only root can start it so
};

class PortSquatters : public ::testing::TestWithParam<SquatterCase> {};

// Whatever holds the port, the window names it and plays through a server of the user's own on
// a free port, which the user's next window finds through the record in the runtime folder.
TEST_P(PortSquatters, AreNamedAndTheUsersOwnServerServesEveryWindowOfTheUser) {
    const SquatterCase& c = GetParam();
    // Changing the user id needs root, so this case is skipped for anyone else while the others
    // still run.
    if (c.otherUser && ::geteuid() != 0) GTEST_SKIP() << "only root can run a program as another";
    Folder dir;
    const std::string runtime = (dir.path / "run").string();
    const std::string log = (dir.path / "brimvale-rooms.log").string();
    Squatter squatter(c.mode, c.otherUser ? 65534 : -1);
    ASSERT_GT(squatter.port, 0) << "the squatter did not start";
    const std::string port = std::to_string(squatter.port);
    const std::string address = "ws://127.0.0.1:" + port;

    std::string what;
    EXPECT_EQ(BackgroundRoomServer::Identify("127.0.0.1", port, &what),
              BackgroundRoomServer::Answer::Other);
    // Sixty seconds of idle time keep the server alive until the second call, even on a slow
    // machine. With the plain two seconds it could be gone by then, and that call would start a
    // new one.
    auto first = BackgroundRoomServer::EnsureServed(address, BRIMVALE_ROOMS_BINARY, log,
                                                    kIdleSeconds * 30, runtime);
    ASSERT_EQ(first.result, Result::Started) << first.detail;
    EXPECT_EQ(first.squatter, "Another program is using port " + port);
    ASSERT_NE(first.address, address);
    // The outcome's own address is asked as well, so a server that was started but does not answer
    // as this game's would be noticed.
    const auto own = ServiceAddress::Parse(first.address);
    ASSERT_TRUE(own);
    EXPECT_EQ(BackgroundRoomServer::Identify(own->host, own->port, nullptr),
              BackgroundRoomServer::Answer::Ours);

    // Asks for the occupied address again, not for first.address, as another window of the same
    // user would. The squatter must be named this time too, though nothing had to be started.
    auto second = BackgroundRoomServer::EnsureServed(address, BRIMVALE_ROOMS_BINARY, log,
                                                     kIdleSeconds * 30, runtime);
    EXPECT_EQ(second.result, Result::AlreadyServed) << second.detail;
    EXPECT_EQ(second.address, first.address) << "expected the second window on the same server";
    EXPECT_EQ(second.squatter, first.squatter);
    EXPECT_EQ(Count(ReadFile(log), "listening on "), 1);
    StopServerAt(log, first.address);
}

// The first four differ in what they answer. The last gives the right welcome, so only the user it
// runs as can tell it from the game's own server.
INSTANTIATE_TEST_SUITE_P(
    Window, PortSquatters,
    ::testing::Values(SquatterCase{"a program that never answers", "silent", false},
                      SquatterCase{"a web server", "http", false},
                      SquatterCase{"a WebSocket service of no game", "stranger", false},
                      SquatterCase{"this game's service of another version", "otherver", false},
                      SquatterCase{"another user with this game's very welcome", "perfect", true}),
    NamedByWhat());

// The record is trusted only as a file of the user's own that nobody else may write, naming a
// server that answers as this game's own: anything else is passed over and replaced. The
// records that are no such file name a real server of this user's, which would be taken but
// for the file's own check.
TEST(BackgroundRoomServer, ARecordThatIsNotTheUsersOwnOrNamesAnotherProgramIsPassedOver) {
    Folder dir;
    const std::filesystem::path runtime = dir.path / "run";
    const std::string log = (dir.path / "brimvale-rooms.log").string();
    // Occupies the wanted port, so EnsureServed cannot simply use the address and has to turn to
    // the record.
    Squatter squatter("stranger");
    ASSERT_GT(squatter.port, 0);
    const std::string port = std::to_string(squatter.port);
    const std::string address = "ws://127.0.0.1:" + port;
    Squatter other("stranger");
    const std::string stranger = "ws://127.0.0.1:" + std::to_string(other.port);
    const int realPort = FreePort();
    ChildProcess real(BRIMVALE_ROOMS_BINARY,
                      {"--host", "127.0.0.1", "--port", std::to_string(realPort)});
    // The server must be answering before a record names it. Otherwise the record could be passed
    // over because nobody answers, and the check of the file would go untested.
    ASSERT_FALSE(real.WaitForLine("listening on", 15).empty());
    const std::string ours = "ws://127.0.0.1:" + std::to_string(realPort);
    std::filesystem::create_directories(runtime);
    // Gives the folder owner-only access, so that the record inside is the only thing that can be
    // found wrong.
    std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
    // The file is named after the port the window asked for, not the port of the server written in
    // it.
    const std::filesystem::path record = runtime / ("rooms-" + port);

    const auto plain = std::filesystem::perms::owner_read | std::filesystem::perms::owner_write;
    // Each case plants one record, and named is the address that must not come back. The first
    // file has the mode 0777. The second is a link whose target is well-formed and private, so
    // only being a link counts against it. The third is a proper file that names the wrong
    // program.
    const struct {
        const char* what;
        std::string named;
        std::function<void()> plant;
    } cases[] = {
        {"a record others may write", ours,
         [&] {
             std::ofstream(record) << ours << "\n";
             std::filesystem::permissions(record, std::filesystem::perms::all);
         }},
        {"a link to a record", ours,
         [&] {
             const auto target = dir.path / "elsewhere";
             std::ofstream(target) << ours << "\n";
             std::filesystem::permissions(target, plain);
             std::filesystem::create_symlink(target, record);
         }},
        {"a record naming a program that is no room service", stranger,
         [&] {
             std::ofstream(record) << stranger << "\n";
             std::filesystem::permissions(record, plain);
         }},
    };
    std::vector<std::string> started;
    for (const auto& c : cases) {
        std::error_code ignored;
        // Takes away the record the previous round left, without which create_symlink would throw
        // because the name exists. It also makes that round's server, still running, unknown to
        // this one, so Started is the right result each time.
        std::filesystem::remove(record, ignored);
        c.plant();
        auto o = BackgroundRoomServer::EnsureServed(address, BRIMVALE_ROOMS_BINARY, log,
                                                    kIdleSeconds * 30, runtime.string());
        EXPECT_EQ(o.result, Result::Started) << c.what << ": " << o.detail;
        EXPECT_NE(o.address, c.named) << c.what;
        started.push_back(o.address);
        // The record now names the new server, and is the user's own.
        struct stat st {};
        // lstat looks at the entry itself. stat would follow a link that was left in place and
        // report its target as a regular file.
        ASSERT_EQ(::lstat(record.c_str(), &st), 0) << c.what;
        EXPECT_TRUE(S_ISREG(st.st_mode)) << c.what;
        // The mask 077 covers the group and other bits, so a mode of 0600 gives 0, while 0644
        // would give 044 and fail.
        EXPECT_EQ(st.st_mode & 077, 0u) << c.what;
        EXPECT_EQ(ReadFile(record), o.address + "\n") << c.what;
    }
    // The three servers write to the same log, so each is looked up by its own address.
    for (const std::string& a : started) StopServerAt(log, a);
}

}  // namespace
}  // namespace bv
