// Address groups and fair shares against a real brimvale-rooms: many loopback addresses that
// hold all the server will give them, and one IPv6 /64 in a network namespace that the test
// makes for itself and removes.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "RawClient.h"

namespace bv {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr double kPatience = 15.0;
const std::string kHello = R"({"t":"hello","v":1,"game":"1.0.0"})";

int PortOf(ChildProcess& server) {
    const std::string line = server.WaitForLine("listening on ", kPatience);
    return line.empty() ? 0 : std::stoi(line.substr(line.rfind(':') + 1));
}

// A client from `source` that said hello and was welcomed; null when the server closed it.
std::unique_ptr<RawClient> Greeted(int port, const std::string& source) {
    try {
        auto c = std::make_unique<RawClient>(port, 0, source.c_str());
        c->Send(kHello);
        if (c->Read().find("welcome") == std::string::npos) return nullptr;
        return c;
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Each of `groups` addresses takes connections until the server refuses one.
std::vector<std::unique_ptr<RawClient>> Hoard(int port, const std::string& prefix, int groups) {
    std::vector<std::unique_ptr<RawClient>> held;
    for (int g = 1; g <= groups; ++g) {
        const std::string source = prefix + std::to_string(g);
        for (int i = 0; i < 400; ++i) {
            std::unique_ptr<RawClient> c = Greeted(port, source);
            if (!c) break;
            held.push_back(std::move(c));
        }
    }
    return held;
}

// Sixty-four groups hold all they can of a server of 160 connections, beside a shared address
// (a NAT) with a live match and many idle connections. A client from any new group is still
// served, every time; the shared address's idle connections make way, its match never does.
TEST(FairShares, HoardingGroupsLeaveRoomForNewOnesAndNoLiveMatchIsClosed) {
    ChildProcess server(BRIMVALE_ROOMS_BINARY, {"--host", "127.0.0.1", "--port", "0",
                                                "--max-connections", "160", "--threads", "2"});
    const int port = PortOf(server);
    ASSERT_NE(port, 0);
    server.DiscardOutput();

    const std::string shared = "127.0.40.1";
    std::unique_ptr<RawClient> host = Greeted(port, shared);
    std::unique_ptr<RawClient> guest = Greeted(port, shared);
    ASSERT_TRUE(host && guest);
    host->Send(R"({"t":"create","name":"honest","options":{"max":2,"open":true,"visible":false,)"
               R"("props":{},"lobby":[]}})");
    ASSERT_NE(host->Read().find("joined"), std::string::npos);
    guest->Send(R"({"t":"join","name":"honest"})");
    ASSERT_NE(guest->Read().find("joined"), std::string::npos);
    host->Read();  // the guest entered
    std::vector<std::unique_ptr<RawClient>> idle;
    for (int i = 0; i < 30; ++i) idle.push_back(Greeted(port, shared));

    std::vector<std::unique_ptr<RawClient>> hoard = Hoard(port, "127.0.41.", 64);
    EXPECT_GE(hoard.size(), 64u);
    for (int i = 1; i <= 8; ++i) {
        EXPECT_TRUE(Greeted(port, "127.0.42." + std::to_string(i)))
            << "a client from new group " << i << " was not served";
        // And again while the newcomer's connections stay.
        hoard.push_back(Greeted(port, "127.0.43." + std::to_string(i)));
        EXPECT_TRUE(hoard.back()) << "a second new group " << i;
    }
    // The match still relays both ways.
    host->Send(R"({"t":"event","code":7,"content":[],"to":"others"})");
    EXPECT_NE(guest->Read().find("\"code\":7"), std::string::npos) << "the match was closed";
    guest->Send(R"({"t":"event","code":8,"content":[],"to":"others"})");
    EXPECT_NE(host->Read().find("\"code\":8"), std::string::npos) << "the match was closed";
}

// A network namespace of the test's own, with one IPv6 /64 (and one address of another) on its
// loopback; removed when the test ends.
class Ipv6Namespace : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "making a network namespace needs root";
        name = "bv24-" + std::to_string(getpid());
        if (Run("ip netns add " + name) != 0) GTEST_SKIP() << "no network namespaces here";
        made = true;
        ASSERT_EQ(Run(In() + "ip link set lo up"), 0);
        for (const char* a :
             {"fd24::1", "fd24::10", "fd24::11", "fd24::12", "fd24::13", "fd24:0:0:1::10"})
            ASSERT_EQ(Run(In() + "ip -6 addr add " + std::string(a) + "/64 dev lo"), 0) << a;
    }
    void TearDown() override {
        if (made) Run("ip netns del " + name);
    }
    static int Run(const std::string& command) {
        return std::system((command + " >/dev/null 2>&1").c_str());
    }
    std::string In() const { return "ip netns exec " + name + " "; }

    // A connection from `source` to the server in the namespace, greeted; false when the
    // server closed it. The socket is made inside the namespace and keeps to it.
    bool Connect(const std::string& source, int port) {
        const int original = open("/proc/self/ns/net", O_RDONLY);
        const int inside = open(("/var/run/netns/" + name).c_str(), O_RDONLY);
        bool ok = original >= 0 && inside >= 0 && setns(inside, CLONE_NEWNET) == 0;
        auto ws = std::make_unique<boost::beast::websocket::stream<tcp::socket>>(ioc);
        if (ok) {
            try {
                tcp::socket& s = ws->next_layer();
                s.open(tcp::v6());
                s.bind({net::ip::make_address(source), 0});
                s.connect({net::ip::make_address("fd24::1"), static_cast<unsigned short>(port)});
            } catch (const std::exception&) {
                ok = false;
            }
        }
        if (original >= 0) {
            EXPECT_EQ(setns(original, CLONE_NEWNET), 0);
            close(original);
        }
        if (inside >= 0) close(inside);
        if (!ok) return false;
        timeval tv{10, 0};
        setsockopt(ws->next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        boost::beast::error_code ec;
        ws->handshake("[fd24::1]", "/", ec);
        if (ec) return false;
        ws->text(true);
        ws->write(net::buffer(kHello), ec);
        boost::beast::flat_buffer b;
        if (!ec) ws->read(b, ec);
        if (ec || boost::beast::buffers_to_string(b.data()).find("welcome") == std::string::npos)
            return false;
        held.push_back(std::move(ws));
        return true;
    }

    std::string name;
    bool made = false;
    net::io_context ioc;
    std::vector<std::unique_ptr<boost::beast::websocket::stream<tcp::socket>>> held;
};

TEST_F(Ipv6Namespace, OneSlash64CountsAsOneClientUnlessThePrefixSaysOtherwise) {
    struct Case {
        const char* prefix;
        bool fourthServed;
    };
    for (const Case& c : {Case{"64", false}, Case{"128", true}}) {
        SCOPED_TRACE(std::string("--ipv6-prefix ") + c.prefix);
        held.clear();
        ChildProcess server(
            "/usr/sbin/ip",
            {"netns", "exec", name, BRIMVALE_ROOMS_BINARY, "--host", "fd24::1", "--port", "0",
             "--max-connections-per-address", "3", "--ipv6-prefix", c.prefix});
        const int port = PortOf(server);
        ASSERT_NE(port, 0);
        // Three addresses of the /64 take its three connections; a fourth address of it is one
        // client too many, and an address of another /64 is someone else.
        for (const char* a : {"fd24::10", "fd24::11", "fd24::12"})
            EXPECT_TRUE(Connect(a, port)) << a;
        EXPECT_EQ(Connect("fd24::13", port), c.fourthServed);
        if (!c.fourthServed) {
            EXPECT_FALSE(
                server.WaitForLine("3 connections from this address group already", kPatience)
                    .empty());
        }
        EXPECT_TRUE(Connect("fd24:0:0:1::10", port)) << "another /64";
    }
}

}  // namespace
}  // namespace bv
