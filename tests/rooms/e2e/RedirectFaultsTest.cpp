// The network client against a node that lies about where a room is: it answers every join with
// a redirect, to itself again or to an address that is no room service's. The client follows a
// bounded number of redirects, never a bad one, and ends the join as failed.

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <functional>
#include <ostream>
#include <thread>
#include <vector>

#include "rooms/CaseNames.h"
#include "rooms/RoomRecorder.h"
#include "rooms/net/NetRoomClient.h"

namespace bv {
namespace {

namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace net = boost::asio;
using tcp = net::ip::tcp;

// Serves each connection on a thread of its own (a client following a redirect keeps the
// connection that sent it open meanwhile): a welcome for the hello that lists the service's
// nodes (`target(port)` among them when `listed`, else only itself), then a redirect to
// `target(port)` for every join, until the client goes.
class LyingNode {
  public:
    LyingNode(const std::function<std::string(int)>& target, bool listed) {
        acceptor_.open(tcp::v4());
        acceptor_.bind({net::ip::make_address("127.0.0.1"), 0});
        acceptor_.listen();
        port_ = acceptor_.local_endpoint().port();
        target_ = target(port_);
        const std::string self = "ws://127.0.0.1:" + std::to_string(port_);
        nodes_ = "[\"" + self + "\"" + (listed ? ",\"" + target_ + "\"" : "") + "]";
        thread_ = std::thread([this] { Serve(); });
    }
    ~LyingNode() {
        ::shutdown(acceptor_.native_handle(), SHUT_RDWR);
        thread_.join();
        for (std::thread& t : served_) t.join();
    }
    int Port() const { return port_; }
    int Connections() const { return connections_; }

  private:
    void Serve() {
        for (;;) {
            tcp::socket socket(ioc_);
            beast::error_code ec;
            acceptor_.accept(socket, ec);
            if (ec) return;
            ++connections_;
            timeval tv{5, 0};
            setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            served_.emplace_back([this, s = std::move(socket)]() mutable { Talk(std::move(s)); });
        }
    }

    void Talk(tcp::socket socket) {
        beast::error_code ec;
        websocket::stream<tcp::socket> ws(std::move(socket));
        ws.accept(ec);
        ws.text(true);
        while (!ec) {
            beast::flat_buffer b;
            ws.read(b, ec);
            if (ec) break;
            const std::string text = beast::buffers_to_string(b.data());
            std::string answer;
            if (text.find(R"("t":"hello")") != std::string::npos)
                answer = R"({"t":"welcome","v":1,"rejoin":30,"nodes":)" + nodes_ + "}";
            else if (text.find(R"("t":"join")") != std::string::npos)
                answer = R"({"t":"redirect","kind":"join","address":")" + target_ +
                         R"(","room":"ann4821","reservation":"r1"})";
            else if (text.find(R"("t":"ping")") != std::string::npos)
                answer = R"({"t":"pong"})";
            if (!answer.empty()) ws.write(net::buffer(answer), ec);
        }
    }

    std::string target_;
    std::string nodes_;
    net::io_context ioc_;
    tcp::acceptor acceptor_{ioc_};
    int port_ = 0;
    std::atomic<int> connections_{0};
    std::thread thread_;
    std::vector<std::thread> served_;  // the accepting thread's own
};

// A port of 127.0.0.1 where nothing listens now.
int UnusedPort() {
    net::io_context ioc;
    tcp::acceptor a(ioc, {net::ip::make_address("127.0.0.1"), 0});
    return a.local_endpoint().port();
}

struct LieCase {
    const char* what;
    std::function<std::string(int)> target;
    bool listed;      // the node lists the target among the service's nodes
    int connections;  // the client's, to the lying node, before the join fails
};
void PrintTo(const LieCase& c, std::ostream* os) { *os << c.what; }

class Lies : public ::testing::TestWithParam<LieCase> {};

TEST_P(Lies, TheJoinFailsAndTheClientStaysReadyOnTheFirstNode) {
    const LieCase& c = GetParam();
    LyingNode node(c.target, c.listed);
    NetRoomClient client;
    Recorder rec;
    client.AddListener(&rec);
    ServiceSettings s;
    s.address = "ws://127.0.0.1:" + std::to_string(node.Port());
    ASSERT_TRUE(client.Connect(s, "1.0.0"));
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    bool asked = false;
    while (std::chrono::steady_clock::now() < until && rec.lines.size() < 2) {
        client.Service();
        if (!asked && client.State() == ClientState::Ready) asked = client.JoinRoom("ann4821");
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(rec.lines, (Lines{"connected", "join failed 1"}));
    EXPECT_EQ(client.State(), ClientState::Ready);
    EXPECT_EQ(node.Connections(), c.connections);
}

INSTANTIATE_TEST_SUITE_P(
    Redirects, Lies,
    ::testing::Values(
        // One connection, then one for each redirect followed.
        LieCase{"back to itself without end",
                [](int port) { return "ws://127.0.0.1:" + std::to_string(port); }, true,
                1 + RoomClientBase::kMaxRedirects},
        LieCase{"to something that is not a room service", [](int) { return "http://127.0.0.1:1"; },
                true, 1},
        LieCase{"to a port where nothing listens",
                [](int) { return "ws://127.0.0.1:" + std::to_string(UnusedPort()); }, true,
                // The first connection, then back to it once the room's node fails.
                2},
        // The squatter on another port, or a host of the attacker's: never followed.
        LieCase{"to a node it does not list",
                [](int) { return "ws://127.0.0.1:" + std::to_string(UnusedPort()); }, false, 1},
        LieCase{"to a node it lists but by another scheme",
                [](int port) { return "wss://127.0.0.1:" + std::to_string(port); }, true, 1}),
    NamedByWhat());

}  // namespace
}  // namespace bv
