// A real brimvale-rooms process with its admin address: what /metrics counts after raw clients
// connected, played and misbehaved, what /healthz and /readyz answer with and without a
// reachable room directory, and what the admin address refuses.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <memory>
#include <regex>
#include <thread>

#include "ChildProcess.h"
#include "ClosedPort.h"
#include "RawClient.h"

namespace bv {
namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

constexpr double kPatience = 15.0;

struct Node {
    std::unique_ptr<ChildProcess> process;
    int port = 0;
    int admin = 0;
};

// Gives 0 when the marker is missing, as in the empty line left by a wait that ran out. std::stoi
// stops at the first character that is no digit, so text after the port does no harm.
int PortAfter(const std::string& line, const std::string& marker) {
    const auto at = line.find(marker);
    return at == std::string::npos ? 0 : std::stoi(line.substr(at + marker.size()));
}

Node StartNode(std::vector<std::string> flags) {
    // Both ports are 0, so the system picks free ones and nodes can run side by side. The real
    // numbers are then read from the log.
    flags.insert(flags.end(),
                 {"--host", "127.0.0.1", "--port", "0", "--admin-address", "127.0.0.1:0"});
    Node n;
    n.process = std::make_unique<ChildProcess>(BRIMVALE_ROOMS_BINARY, flags);
    const std::string listening = n.process->WaitForLine("listening on ", kPatience);
    if (!listening.empty()) n.port = std::stoi(listening.substr(listening.rfind(':') + 1));
    n.admin = PortAfter(n.process->WaitForLine("admin address", kPatience), "http://127.0.0.1:");
    // These are EXPECT and not ASSERT because a gtest ASSERT cannot be used in a function that
    // returns a value. A node that failed to start comes back with port 0.
    EXPECT_NE(n.admin, 0) << "expected the admin address in the log";
    EXPECT_NE(n.port, 0) << "expected the server to listen";
    return n;
}

// The whole answer to one raw request on the admin port.
std::string Raw(int port, const std::string& request) {
    net::io_context io;
    tcp::socket s(io);
    boost::system::error_code ec;
    s.connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
    if (ec) return "";
    net::write(s, net::buffer(request), ec);
    std::string out;
    char buf[4096];
    // Reads until an error, end of stream included, so the server must close the connection after
    // its answer for this loop to end. It also means the whole answer has arrived when Raw
    // returns.
    for (;;) {
        std::size_t n = s.read_some(net::buffer(buf), ec);
        out.append(buf, n);
        if (ec) break;
    }
    return out;
}

std::string Get(int port, const std::string& path) {
    return Raw(port, "GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
}

int Status(const std::string& answer) {
    return answer.size() > 12 ? std::atoi(answer.c_str() + 9) : 0;
}

// The value of one series (its name with its labels, as printed), or -1 when it is missing.
double Series(const std::string& metrics, const std::string& series) {
    // The newline before and the space after make this match a whole series name at the start of a
    // line. "brimvale_rooms" therefore matches neither its own HELP line nor a longer name that
    // begins the same way.
    const std::string line = "\n" + series + " ";
    const auto at = metrics.find(line);
    return at == std::string::npos ? -1 : std::atof(metrics.c_str() + at + line.size());
}

struct Greeted {
    RawClient raw;
    explicit Greeted(int port) : raw(port) {
        raw.Send(R"({"t":"hello","v":1,"game":"1.0.0"})");
        EXPECT_NE(raw.Read().find("welcome"), std::string::npos);
    }
    // The next message of type `t` (skipping a bounded number of others), or "".
    std::string Await(const std::string& t) {
        // An empty read ends the wait at once and is returned as it is, so callers check for ""
        // whether the type never came or the reading failed.
        for (int i = 0; i < 16; ++i) {
            std::string m = raw.Read();
            if (m.empty() || m.find("\"t\":\"" + t + "\"") != std::string::npos) return m;
        }
        return "";
    }
};

TEST(AdminAddress, MetricsCountWhatClientsDid) {
    Node node = StartNode({});
    const std::string before = Get(node.admin, "/metrics");
    ASSERT_EQ(Status(before), 200) << before;
    EXPECT_NE(before.find("Content-Type: text/plain; version=0.0.4"), std::string::npos);
    // A missing series would give -1, so these lines also check that the counters are printed at 0
    // before anything has happened.
    EXPECT_EQ(Series(before, "brimvale_rooms"), 0);
    EXPECT_EQ(Series(before, "brimvale_join_seconds_count"), 0);

    Greeted host(node.port), guest(node.port), rude(node.port);
    const std::string options =
        R"(,"options":{"max":2,"open":true,"visible":false,"props":{},"lobby":[]}})";
    host.raw.Send(R"({"t":"create","name":"met1234")" + options);
    ASSERT_NE(host.Await("joined"), "");
    guest.raw.Send(R"({"t":"join","name":"met1234"})");
    ASSERT_NE(guest.Await("joined"), "");
    guest.raw.Send(R"({"t":"join","name":"nobody99"})");  // already in a room: refused, code 7
    guest.Await("error");
    rude.raw.Send(R"({"t":"join","name":"nobody99"})");  // no such room: code 1
    ASSERT_NE(rude.Await("join_failed"), "");
    // Each event is awaited at the guest before the next is sent. With one receiver in the room,
    // three events make exactly three relays.
    for (int i = 0; i < 3; ++i) {
        host.raw.Send(R"({"t":"event","code":7,"content":[{"i":5}],"to":"others"})");
        ASSERT_NE(guest.Await("event"), "");
    }
    RawClient handshaking(node.port);  // upgraded, no hello yet: counts as open
    (void)handshaking;

    // Starts empty, so Series gives -1 and the loop fetches at least once. It sleeps 100 times 50
    // ms at most, about 5 s, which covers many ticks.
    std::string m;
    // Rooms are counted by each event loop's tick, four times a second.
    for (int i = 0; i < 100 && Series(m, "brimvale_rooms") != 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m = Get(node.admin, "/metrics");
    }
    struct Want {
        const char* series;
        double least, most;
    };
    // Four connections are open: host, guest, rude and the one that never said hello. The two
    // refused joins give one refusal for each code. Byte counts get a wide range because message
    // sizes may change, and redis_up is 0 since this node was started without a directory.
    const Want wants[] = {
        {"brimvale_rooms", 1, 1},
        {"brimvale_connections{state=\"open\"}", 4, 4},
        {"brimvale_connections{state=\"handshake\"}", 0, 0},
        {"brimvale_connections_accepted_total", 4, 4},
        {"brimvale_events_relayed_total", 3, 3},
        {"brimvale_refusals_total{code=\"1\"}", 1, 1},
        {"brimvale_refusals_total{code=\"7\"}", 1, 1},
        {"brimvale_join_seconds_count", 3, 3},
        {"brimvale_join_seconds_bucket{le=\"+Inf\"}", 3, 3},
        {"brimvale_bytes_total{direction=\"in\"}", 200, 1e9},
        {"brimvale_bytes_total{direction=\"out\"}", 200, 1e9},
        {"brimvale_send_queues_dropped_total", 0, 0},
        {"brimvale_redis_up", 0, 0},
        {"brimvale_draining", 0, 0},
    };
    for (const Want& w : wants) {
        const double v = Series(m, w.series);
        // Every lower bound is 0 or more, so a missing series, read as -1, fails here too.
        EXPECT_TRUE(v >= w.least && v <= w.most)
            << w.series << ": expected " << w.least << " to " << w.most << ", got " << v;
    }
    // Every series is a sample line of a metric declared with HELP and TYPE before it.
    std::regex sample(R"(^([a-z_]+?)(_bucket|_sum|_count)?(\{[a-z_]+="[^"]*"\})? [0-9.e+-]+$)");
    std::size_t lines = 0;
    std::size_t start = 0;
    while (start < m.size()) {
        std::size_t end = m.find('\n', start);
        if (end == std::string::npos) end = m.size();
        const std::string line = m.substr(start, end - start);
        start = end + 1;
        // The text still holds the status line and headers, because Raw returns the whole answer.
        // Headers are recognised by their ": ", which the sample lines must therefore not contain.
        if (line.empty() || line.rfind("HTTP/", 0) == 0 || line.find(": ") != std::string::npos ||
            line == "\r")
            continue;
        if (line[0] == '#') continue;
        ++lines;
        std::smatch parts;
        ASSERT_TRUE(std::regex_match(line, parts, sample)) << "not a sample line: " << line;
        const std::string name = parts[1];
        // The lazy first group leaves a histogram suffix to the second:
        // brimvale_join_seconds_count splits into brimvale_join_seconds and _count, and TYPE is
        // declared for the former. The second search covers a plain metric whose own name happens
        // to end in such a suffix.
        EXPECT_TRUE(m.find("# TYPE " + name + " ") != std::string::npos ||
                    m.find("# TYPE " + name + parts[2].str() + " ") != std::string::npos)
            << "no TYPE for " << line;
    }
    // Keeps the check above from passing on an empty page or one where the lines were skipped.
    EXPECT_GT(lines, 20u);
}

TEST(AdminAddress, HealthAndReadinessAndWhatIsRefused) {
    Node alone = StartNode({});
    EXPECT_EQ(Status(Get(alone.admin, "/healthz")), 200);
    EXPECT_EQ(Status(Get(alone.admin, "/readyz")), 200) << "a node of its own is ready at once";
    struct Case {
        std::string request;
        int status;
    };
    // An unknown path gives 404 and a wrong method on a known path 405. A query string does not
    // change which path is meant. Input that is no request, or has a header of 9000 bytes, gives
    // 400.
    const Case cases[] = {
        {"GET /nothing HTTP/1.1\r\n\r\n", 404},
        {"POST /metrics HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 405},
        {"PUT /drain HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 405},
        {"GET /readyz?verbose=1 HTTP/1.1\r\n\r\n", 200},
        {"HEAD /metrics HTTP/1.1\r\n\r\n", 200},
        {"garbage\r\n\r\n", 400},
        {"GET /metrics HTTP/1.1\r\nX: " + std::string(9000, 'a') + "\r\n\r\n", 400},
    };
    for (const Case& c : cases) {
        const std::string answer = Raw(alone.admin, c.request);
        EXPECT_EQ(Status(answer), c.status)
            << c.request.substr(0, 40) << " answered " << answer.substr(0, 60);
    }
    // The status alone would not show a body sent by mistake, so the answer is searched for the
    // prefix of the metric names.
    EXPECT_EQ(Raw(alone.admin, "HEAD /metrics HTTP/1.1\r\n\r\n").find("brimvale_"),
              std::string::npos)
        << "expected no body for HEAD";

    // A node whose room directory cannot be reached lives, but is not ready.
    ClosedPort nothing;
    // The node address is given because settings with redis are refused without one, and the node
    // would then not start at all.
    Node cut = StartNode({"--redis", "redis://127.0.0.1:" + std::to_string(nothing.Port()),
                          "--node-address", "ws://127.0.0.1:7351"});
    EXPECT_EQ(Status(Get(cut.admin, "/healthz")), 200);
    const std::string readyz = Get(cut.admin, "/readyz");
    EXPECT_EQ(Status(readyz), 503) << readyz;
    std::string m = Get(cut.admin, "/metrics");
    // Its first try to connect may still be on its way.
    for (int i = 0; i < 100 && Series(m, "brimvale_redis_errors_total") < 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        m = Get(cut.admin, "/metrics");
    }
    // Checked after the wait for an error, so 0 here is the state after a failed try and not just
    // the value before the first one.
    EXPECT_EQ(Series(m, "brimvale_redis_up"), 0);
    EXPECT_GE(Series(m, "brimvale_redis_errors_total"), 1) << "expected the refused connection";
}

// POST /drain drains as SIGTERM does: not ready, the figure says so, and a node with no room
// left stops by itself.
TEST(AdminAddress, ADrainAskedForMakesTheNodeUnreadyAndStopsItOnceItHasNoRoom) {
    Node node = StartNode({});
    // Raw returns only once the answer is complete, so the requests below reach a node that has
    // already accepted the drain. It must keep answering on the admin port while it drains.
    EXPECT_EQ(Status(Raw(node.admin, "POST /drain HTTP/1.1\r\nContent-Length: 0\r\n\r\n")), 200);
    const std::string readyz = Get(node.admin, "/readyz");
    EXPECT_EQ(Status(readyz), 503) << readyz;
    EXPECT_EQ(Series(Get(node.admin, "/metrics"), "brimvale_draining"), 1);
    EXPECT_FALSE(node.process->WaitForLine("drained: no rooms left", kPatience).empty());
    // The wait status tells a normal exit from death by a signal, so a crash while draining does
    // not pass as a stop.
    const int status = node.process->Wait(kPatience);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST(AdminAddress, AnAddressThatIsNoneIsRefusedAtStart) {
    // In turn: a name where a numeric address is needed, a port above 65535, an IPv6 address
    // without brackets, and an empty port. Each must end the process with a non-zero code besides
    // logging the reason.
    for (const char* bad : {"localhost:9100", "127.0.0.1:99999", "::1:9100", "127.0.0.1:"}) {
        ChildProcess node(BRIMVALE_ROOMS_BINARY, {"--port", "0", "--admin-address", bad});
        EXPECT_FALSE(node.WaitForLine("admin-address must be", kPatience).empty()) << bad;
        const int status = node.Wait(kPatience);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << bad << ": " << status;
    }
}

}  // namespace
}  // namespace bv
