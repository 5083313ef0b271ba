/*
 * Runs the real room server program in the background and checks when it is started, shared,
 * refused and stopped. The tests that start one take a free port, call EnsureServed, and then
 * judge by two things: whether the port still accepts connections, and what the server wrote to
 * its log. The log is also where the server's process number comes from, since the tests hold no
 * handle on that process. Files live in a temporary Folder that is removed at the end of each
 * test.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "ClosedPort.h"
#include "rooms/MessageCodec.h"
#include "rooms/net/BackgroundRoomServer.h"
#include "rooms/net/RoomServer.h"

namespace bv {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using Result = BackgroundRoomServer::Result;

// The servers these tests start stop after this long without a connection.
constexpr int kIdleSeconds = 2;

// Port 0 lets the system choose. The probe server is destroyed on return, which leaves the number
// for the server under test.
int FreePort() {
    RoomSettings s;
    s.port = 0;
    RoomServer probe(s, {});
    std::string error;
    EXPECT_TRUE(probe.Start(error)) << error;
    return probe.Port();
}

std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
int Count(const std::string& text, const std::string& needle) {
    int n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// The process the log names in its "process N" line, or 0.
pid_t LoggedProcess(const std::string& log) {
    // The searched text is 10 characters long, so at + 10 points at the first digit, and atoi
    // stops at the first character that is not one.
    const auto at = log.find("Z process ");
    return at == std::string::npos ? 0 : std::atoi(log.c_str() + at + 10);
}

// Declare it first in a test: it is then destroyed last, after whatever uses the files in it.
struct Folder {
    std::filesystem::path path;
    Folder() {
        std::string t = (std::filesystem::temp_directory_path() / "bv-bg-XXXXXX").string();
        // mkdtemp fills in the X characters in t itself, so t holds the real name by the time it
        // is copied. On failure the path stays empty.
        path = ::mkdtemp(t.data()) ? t : std::string();
    }
    ~Folder() {
        // The error_code form reports a failed removal without throwing, which a destructor must
        // not do.
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

// Waits up to 30 s, however slow the machine, for the address to stop accepting connections.
bool GoneWithin30s(int port) {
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
    // Sends one message and reads one reply. The answer to Hello has to be read as well, though it
    // is ignored, or the next call would take it for the answer to CreateRoom.
    auto exchange = [&](const msg::ClientMessage& m) {
        ws.write(net::buffer(codec::Encode(m)));
        beast::flat_buffer buffer;
        ws.read(buffer);
        return codec::DecodeServer(beast::buffers_to_string(buffer.data()));
    };
    exchange(msg::Hello{msg::kProtocolVersion, "1.0.0"});
    RoomOptions options;
    options.maxPlayers = 2;
    auto joined = exchange(msg::CreateRoom{room, options});
    // A reply that can't be decoded or isn't Joined gives null here and an empty token below,
    // which the caller checks for.
    const auto* j = joined.message ? std::get_if<msg::Joined>(&*joined.message) : nullptr;
    // Closing ends this player's connection, so it doesn't keep the server from reaching its idle
    // time.
    ws.close(websocket::close_code::normal);
    return j ? j->token : "";
}

TEST(BackgroundRoomServer, StartedOnceFoundByLaterWindowsGoneAfterItsIdleTimeNoTokenLogged) {
    Folder dir;
    const int port = FreePort();
    const std::string address = "ws://127.0.0.1:" + std::to_string(port);
    // Nothing in the test creates the "data" folder, so this also covers a log whose folder
    // doesn't exist yet.
    const std::string log = (dir.path / "data" / "brimvale-rooms.log").string();

    auto first =
        BackgroundRoomServer::EnsureServed(address, BRIMVALE_ROOMS_BINARY, log, kIdleSeconds);
    ASSERT_EQ(first.result, Result::Started) << first.detail;
    auto later =
        BackgroundRoomServer::EnsureServed(address, BRIMVALE_ROOMS_BINARY, log, kIdleSeconds);
    EXPECT_EQ(later.result, Result::AlreadyServed) << later.detail;

    const std::string token = CreateRoomAndTakeToken(port, "ada1234");
    // Without a real token, the search of the log at the end would prove nothing.
    ASSERT_FALSE(token.empty());

    // The log is read only once the port is closed, so that it covers the server's whole run,
    // including its stop.
    EXPECT_TRUE(GoneWithin30s(port)) << "the server is still there after its idle time";
    const std::string text = ReadFile(log);
    // A single "listening on" line shows that the second call reused the first server and didn't
    // start another.
    EXPECT_EQ(Count(text, "listening on " + address), 1) << text;
    EXPECT_EQ(Count(text, "stopping"), 1) << text;
    EXPECT_EQ(text.find(token), std::string::npos) << "the log holds a token:\n" << text;
}

TEST(BackgroundRoomServer, TwoWindowsAtOnceAndAServerByHandLeaveOneServerOnTheAddress) {
    Folder dir;
    const int port = FreePort();
    const std::string address = "ws://127.0.0.1:" + std::to_string(port);
    const std::string log = (dir.path / "brimvale-rooms.log").string();

    BackgroundRoomServer::Outcome a, b;
    // The thread writes b while this one writes a; b may be read only after join. The 60 seconds
    // of idle time keep the server up until the test stops it.
    std::thread other(
        [&] { b = BackgroundRoomServer::EnsureServed(address, BRIMVALE_ROOMS_BINARY, log, 60); });
    a = BackgroundRoomServer::EnsureServed(address, BRIMVALE_ROOMS_BINARY, log, 60);
    other.join();
    // Either call may win the race, so both results are accepted for each; the log below shows
    // that just one server got the address.
    for (const auto* o : {&a, &b})
        EXPECT_TRUE(o->result == Result::Started || o->result == Result::AlreadyServed)
            << o->detail;

    // A server started by hand on the same address cannot take it either.
    ChildProcess byHand(BRIMVALE_ROOMS_BINARY,
                        {"--host", "127.0.0.1", "--port", std::to_string(port)});
    // Wait gives -1 when time runs out, which WIFEXITED doesn't take for a normal exit, so the
    // next check also catches a server that keeps running.
    const int status = byHand.Wait(15);
    ASSERT_TRUE(WIFEXITED(status)) << "the second server is still running";
    EXPECT_EQ(WEXITSTATUS(status), 1);

    const std::string text = ReadFile(log);
    EXPECT_EQ(Count(text, "listening on "), 1) << text;
    const pid_t served = LoggedProcess(text);
    // This must stop the test when no process number was found: kill with 0 would signal the
    // test's own process group.
    ASSERT_GT(served, 0) << text;
    ::kill(served, SIGTERM);
    EXPECT_TRUE(GoneWithin30s(port));
}

TEST(BackgroundRoomServer, ServesOnlyPlainAddressesOnThisMachineAndSaysWhyNot) {
    const ClosedPort closed;
    ASSERT_GT(closed.Port(), 0);
    // Kept in a named string because the table below stores only a pointer to its characters.
    const std::string nothingListens = closed.Address();
    // The first three rows are turned down for their address: another machine, an encrypted
    // scheme, and text that is no address. The last one is local with nothing listening, so it
    // gets past that check and fails at the start, where the detail must name the program.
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
    // The temporary stream closes at the end of this statement, so the script is complete before
    // its permissions change.
    std::ofstream(fake) << "#!/bin/sh\n";
    // Includes the execute bit, which a newly written file lacks.
    std::filesystem::permissions(fake, std::filesystem::perms::owner_all);
    const char* saved = std::getenv("PATH");
    // Copied because setenv may invalidate the pointer that getenv returned.
    const std::string old = saved ? saved : "";
    ::setenv("PATH", ("relative:" + dir.path.string() + ":" + old).c_str(), 1);
    // PATH now begins with a relative entry, then the test folder. The expected answer is the full
    // path in the test folder.
    const std::string found = BackgroundRoomServer::FindProgram();
    ::setenv("PATH", old.c_str(), 1);
    // The test program has no brimvale-rooms beside it, so the one on PATH is the answer.
    EXPECT_EQ(found, fake.string());
}

}  // namespace
}  // namespace bv
