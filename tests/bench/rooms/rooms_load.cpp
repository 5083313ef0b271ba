// Load generator for brimvale-rooms. It starts the real server on a free port of 127.0.0.1
// (optionally pinned with taskset), pins itself to other cores, and drives it from several
// threads with a small WebSocket client of its own, much cheaper than the server it measures.
//
// Open loop: every sender has a fixed schedule and each event carries its scheduled send time,
// so a server that falls behind shows as latency (receive time minus scheduled send time),
// never as a generator that slows down with it. It reports offered and delivered rates,
// p50/p99/p99.9/max and the server's CPU time per relayed event (from /proc).
//
// Scenarios:
//   relay RATE...        500 rooms of two clients (--rooms), each client sending RATE/clients
//   idle N RATE          N idle connections (hello, then a ping every 2 s, the game's heartbeat,
//                        their phases spread) and a relay beside them
//   churn RATE...        sessions on a fixed schedule: connect, WebSocket upgrade, hello, a
//                        random join (or, when none is open, a create), --hold-ms in the room
//                        (500), leave, and the WebSocket close; reports sessions held a second,
//                        the join's latency from the scheduled start, and the server's CPU
//                        per session. Many sessions at once per thread, so the schedule holds
//   floor RATE...        the least such session: connect, upgrade, hello and close, against
//                        --floor-server (bare_relay, started beside the server on the same
//                        cores); latency to the hello's answer. `churn R... floor R...` runs
//                        both in one go, --repeat N times over
//   pairs RATE...        as churn, but a session that made the room waits there for the
//                        searcher who joins it (2 s at most) before it leaves: every join is
//                        a pairing, as in the game. Reports joins per second (both players
//                        of a pair count), the service's CPU, and Redis's CPU per join
//
// With --nodes N it starts a room service of N nodes sharing one redis-server instead of one
// server, and spreads the clients over the nodes in turn; a churn session that is sent to
// another node follows the redirect there. --server-cpus then takes one CPU list per node,
// separated by ":" (used in turn).
//
//   rooms_load [--server-cpus 0,1] [--cpus 2-9] [--threads 8] [--server-threads N]
//              [--server BINARY] [--rooms 500] [--seconds 10]
//              [--nodes N] [--redis-cpus 14] [--hold-ms 500] [--floor-server BINARY]
//              [--repeat N] SCENARIO ARGS...

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <queue>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "LocalCluster.h"

namespace {

using Nanos = std::int64_t;

// Monotonic, so a change of the wall clock cannot bend a latency. The timer in RunSenders runs on
// the same clock, which is why these values can be handed to it as absolute times.
Nanos Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return Nanos(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct Options {
    std::string serverCpus;
    std::string cpus;
    int threads = 8;
    int serverThreads = 0;  // 0: the server's default
    std::string server = BRIMVALE_ROOMS_BINARY;
    int rooms = 500;
    double seconds = 10;
    std::string scenario = "relay";
    std::vector<double> args;
    int nodes = 0;          // 0: one server without Redis
    std::string redisCpus;  // with --nodes: where redis-server runs
    double holdMs = 500;    // churn: how long a session stays in its room
    std::string floorServer = BARE_RELAY_BINARY;
    int repeat = 1;
    // churn and floor: the runs in order, each a scenario and a rate.
    std::vector<std::pair<std::string, double>> runs;
};

// Expands a list such as "0,2-4" to 0, 2, 3, 4. An empty text gives an empty list, which PinTo
// takes as "do not pin".
std::vector<int> CpuList(const std::string& text) {
    std::vector<int> out;
    std::stringstream ss(text);
    std::string part;
    while (std::getline(ss, part, ',')) {
        auto dash = part.find('-');
        int lo = std::stoi(part.substr(0, dash));
        int hi = dash == std::string::npos ? lo : std::stoi(part.substr(dash + 1));
        for (int c = lo; c <= hi; ++c) out.push_back(c);
    }
    return out;
}

void PinTo(const std::vector<int>& cpus, pid_t pid = 0) {
    if (cpus.empty()) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    for (int c : cpus) CPU_SET(c, &set);
    sched_setaffinity(pid, sizeof set, &set);
}

// --- a small WebSocket client: masked frames out (mask 0), plain frames in ---

std::string ClientFrame(const std::string& text) {
    // 0x81 is the final-fragment bit with the text opcode. The second byte holds the mask bit and
    // the length, or 126 when the length follows in two bytes, high byte first: 300 bytes of text
    // give 126, 1, 44. The eight-byte form is not written, so the text must stay below 65,536
    // bytes.
    std::string f;
    f.push_back(static_cast<char>(0x81));
    if (text.size() < 126) {
        f.push_back(static_cast<char>(0x80 | text.size()));
    } else {
        f.push_back(static_cast<char>(0x80 | 126));
        f.push_back(static_cast<char>(text.size() >> 8));
        f.push_back(static_cast<char>(text.size() & 0xff));
    }
    // The mask bit set above announces these four key bytes, which have to stand between the
    // length and the payload.
    f.append(4, '\0');
    f += text;
    return f;
}

// Takes the next whole server message off the front of `in`; false while none is complete.
bool NextMessage(std::string& in, std::size_t& at, std::string_view& text) {
    // Nothing is erased here: `at` moves past the message and `text` points into `in`, so the view
    // holds only until the caller appends to `in` or erases from it. On false `at` has not moved,
    // and the same call can be made again once more bytes have arrived.
    if (in.size() - at < 2) return false;
    auto b1 = static_cast<std::uint8_t>(in[at + 1]) & 0x7f;
    std::size_t head = 2, len = b1;
    if (b1 == 126) {
        if (in.size() - at < 4) return false;
        len = (static_cast<std::uint8_t>(in[at + 2]) << 8) | static_cast<std::uint8_t>(in[at + 3]);
        head = 4;
    } else if (b1 == 127) {
        if (in.size() - at < 10) return false;
        // The long form: eight length bytes, high byte first, which put the payload ten bytes
        // after the start of the frame.
        len = 0;
        for (int i = 0; i < 8; ++i) len = (len << 8) | static_cast<std::uint8_t>(in[at + 2 + i]);
        head = 10;
    }
    if (in.size() - at < head + len) return false;
    text = std::string_view(in.data() + at + head, len);
    at += head + len;
    return true;
}

// The relay's and the idle connections come from this many loopback addresses (127.1.0.1 and
// on): the server holds each address group to its share of its capacity, about the capacity
// over one more than the groups present, so one address could hold only half of it.
constexpr int kSourceAddresses = 200;

std::uint32_t SourceAddress(long k) {
    return (127u << 24) | (1u << 16) | static_cast<std::uint32_t>(1 + k % kSourceAddresses);
}

// `from`: the loopback address to connect from (0: the kernel's choice, 127.0.0.1).
int Connect(int port, std::uint32_t from = 0) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (from != 0) {
        sockaddr_in b{};
        b.sin_family = AF_INET;
        b.sin_addr.s_addr = htonl(from);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&b), sizeof b) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer into an
// error return; otherwise SIGPIPE would end the generator.
bool SendAll(int fd, const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
        if (n <= 0) return false;
        at += static_cast<std::size_t>(n);
    }
    return true;
}

// A blocking connection for the set-up steps (and for pairs sessions).
struct Blocking {
    // There is no destructor, so the socket outlives this object unless Close is called. Populate
    // relies on that when it hands the descriptor to a Sender; whoever keeps a Blocking to itself
    // must close it.
    int fd = -1;
    std::string in;
    // Where the unread bytes of `in` begin; what lies before has been consumed but not erased.
    std::size_t at = 0;

    bool Open(int port, std::uint32_t from = 0) {
        fd = Connect(port, from);
        if (fd < 0) return false;
        if (!SendAll(fd,
                     "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                     "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                     "Sec-WebSocket-Version: 13\r\n\r\n"))
            return false;
        for (;;) {
            auto end = in.find("\r\n\r\n");
            if (end != std::string::npos) {
                at = end + 4;
                return in.compare(0, 12, "HTTP/1.1 101") == 0;
            }
            if (!ReadMore()) return false;
        }
    }
    bool ReadMore() {
        char buf[8192];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) return false;
        in.append(buf, static_cast<std::size_t>(n));
        return true;
    }
    // Waits for a message holding one of `needles`; the others are dropped.
    bool Await(std::initializer_list<std::string_view> needles, std::string* found = nullptr) {
        for (;;) {
            std::string_view text;
            while (NextMessage(in, at, text)) {
                if (std::any_of(needles.begin(), needles.end(), [&](std::string_view n) {
                        return text.find(n) != std::string_view::npos;
                    })) {
                    if (found) *found = std::string(text);
                    return true;
                }
            }
            if (!ReadMore()) return false;
        }
    }
    bool Await(const std::string& needle, std::string* found = nullptr) {
        return Await({needle}, found);
    }
    bool Send(const std::string& text) { return SendAll(fd, ClientFrame(text)); }
    bool Hello() { return Send(R"({"t":"hello","v":1,"game":"1.0.0"})") && Await("\"welcome\""); }
    void Close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

// --- the server ---

struct ServerProcess {
    std::unique_ptr<bv::ChildProcess> process;
    // Stays 0 when the server did not report a port, which is how StartService recognises a failed
    // start.
    int port = 0;
    int pid = -1;
};

ServerProcess StartServer(const Options& o, std::vector<std::string> args) {
    // Port 0 lets the kernel pick a free port; the real one is read from the line the server
    // prints.
    args.insert(args.begin(), {"--port", "0"});
    std::string program = o.server;
    if (!o.serverCpus.empty()) {
        // The command becomes "taskset -c 0,1 BINARY --port 0 ...". taskset replaces itself with
        // the program, so the pid taken below is the server's own and its /proc figures are the
        // ones wanted.
        args.insert(args.begin(), {"-c", o.serverCpus, program});
        program = "/usr/bin/taskset";
    }
    ServerProcess s;
    s.process = std::make_unique<bv::ChildProcess>(program, args);
    std::string line = s.process->WaitForLine("listening on ws://127.0.0.1:", 10);
    if (line.empty()) return s;
    s.port = std::stoi(line.substr(line.rfind(':') + 1));
    s.pid = s.process->Pid();
    s.process->DiscardOutput();
    return s;
}

// One server, or Redis and --nodes nodes sharing it.
struct Service {
    ServerProcess single;
    std::unique_ptr<bv::LocalCluster> cluster;
    // One entry per node, in the same order as `pids`; a single server is a list of one, so the
    // scenarios need not tell the two cases apart.
    std::vector<int> ports;
    std::vector<int> pids;

    // Deals clients out in turn: with three nodes, k = 4 goes to ports[1]. The list must not be
    // empty, which a successful StartService ensures for one node or more.
    int Port(std::size_t k) const { return ports[k % ports.size()]; }
};

bool StartService(const Options& o, Service& service) {
    // Every client comes from 127.0.0.1, so the limits per address are lifted with the others.
    std::vector<std::string> args = {
        "--messages-per-second", "100000", "--message-burst", "100000", "--max-connections",
        "20000", "--max-connections-per-address", "20000", "--creates-per-minute-per-address",
        "1000000", "--max-rooms", "100000", "--max-waiting-rooms-per-address", "1000000",
        "--join-failures-free", "100000", "--join-failures-free-per-address", "1000000",
        "--join-failures-free-per-name", "1000000",
        // Seats on other nodes held for one address at once: with every searcher behind one
        // address, the cap of 2 would keep most of them to rooms of their own node.
        "--max-reservations-per-address", "1000"};
    if (o.serverThreads > 0)
        args.insert(args.end(), {"--threads", std::to_string(o.serverThreads)});
    if (o.nodes == 0) {
        service.single = StartServer(o, args);
        service.ports = {service.single.port};
        service.pids = {service.single.pid};
        return service.single.port != 0;
    }
    std::vector<std::string> cpus;
    std::stringstream ss(o.serverCpus);
    for (std::string group; std::getline(ss, group, ':');) cpus.push_back(group);
    service.cluster = std::make_unique<bv::LocalCluster>(o.server);
    if (!service.cluster->Redis().Start()) return false;
    PinTo(CpuList(o.redisCpus), service.cluster->Redis().Pid());
    for (int k = 0; k < o.nodes; ++k) {
        const int i =
            service.cluster->AddNode(args, cpus.empty() ? "" : cpus[std::size_t(k) % cpus.size()]);
        if (i < 0) return false;
        service.cluster->Node(std::size_t(i)).DiscardOutput();
        service.ports.push_back(service.cluster->NodePort(std::size_t(i)));
        service.pids.push_back(service.cluster->Node(std::size_t(i)).Pid());
    }
    return true;
}

// User plus system time of a process, in seconds.
double CpuSeconds(int pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string all((std::istreambuf_iterator<char>(f)), {});
    // The second field is the program's name in parentheses and may itself contain spaces or
    // parentheses, so counting starts behind the last ")". The first field read there is number 3.
    auto close = all.rfind(')');
    std::stringstream rest(all.substr(close + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) stime = std::stol(field);
    }
    // Both fields are in clock ticks: at 100 ticks a second, 250 user and 50 system ticks make 3.0
    // seconds.
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

long RssKiB(int pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line)) {
        // The line reads like "VmRSS:   5120 kB"; stol skips the blanks and stops at the unit. -1
        // means that no such line was found.
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

// Of every node together.
double CpuSeconds(const Service& service) {
    // Only the node processes are in `pids`, so with --nodes the work of redis-server is not part
    // of the CPU time per event.
    double sum = 0;
    for (int pid : service.pids) sum += CpuSeconds(pid);
    return sum;
}
long RssKiB(const Service& service) {
    // Pages that several nodes share, such as the program's code, are counted once for each node.
    long sum = 0;
    for (int pid : service.pids) sum += RssKiB(pid);
    return sum;
}

// The value of the string field `key` of a message the service wrote ("" when absent).
std::string Field(const std::string& text, const std::string& key) {
    // A plain search, not a JSON parser: the value ends at the next quote, so it must not contain
    // an escaped one.
    const std::string head = "\"" + key + "\":\"";
    auto at = text.find(head);
    if (at == std::string::npos) return "";
    at += head.size();
    return text.substr(at, text.find('"', at) - at);
}

// Waits for the answer to a join; a redirect is followed to the named node (hello, then the
// join with the reservation) until the answer is joined or join_failed there. The connection
// that sent the redirect stays open until the next one has its answer, as the game's client
// keeps it: its node gives the seat back only once it closes.
bool Answer(Blocking& c, std::string& answer) {
    Blocking entry;
    auto done = [&](bool ok) {
        entry.Close();
        return ok;
    };
    for (int hop = 0; hop <= 3; ++hop) {
        if (!c.Await({"\"t\":\"joined\"", "\"t\":\"join_failed\"", "\"t\":\"redirect\""}, &answer))
            return done(false);
        if (answer.find("\"t\":\"redirect\"") == std::string::npos) return done(true);
        const std::string address = Field(answer, "address");
        entry.Close();
        entry = c;
        c = Blocking{};
        if (!c.Open(std::stoi(address.substr(address.rfind(':') + 1))) || !c.Hello() ||
            !c.Send(R"({"t":"join","name":")" + Field(answer, "room") + R"(","reservation":")" +
                    Field(answer, "reservation") + "\"}"))
            return done(false);
    }
    return done(false);
}

// --- pairs: searchers on a fixed schedule, each pair's creator waiting for its guest ---

// Where Redis's time went since its statistics were reset, per join: each command's calls and
// microseconds as Redis counts them (the commands a script calls are counted in its own line
// and, once more, each in theirs), the costliest first.
void PrintCommandStats(const bv::RedisProcess& redis, double joins) {
    struct Stat {
        std::string name;
        double calls = 0, usec = 0;
    };
    std::vector<Stat> stats;
    std::stringstream lines(redis.Query({"INFO", "commandstats"}));
    for (std::string line; std::getline(lines, line);) {
        // cmdstat_evalsha:calls=10,usec=250,usec_per_call=25.00,...
        const auto colon = line.find(':');
        if (line.rfind("cmdstat_", 0) != 0 || colon == std::string::npos) continue;
        Stat s{line.substr(8, colon - 8)};
        std::sscanf(line.c_str() + colon + 1, "calls=%lf,usec=%lf", &s.calls, &s.usec);
        stats.push_back(s);
    }
    std::sort(stats.begin(), stats.end(),
              [](const Stat& a, const Stat& b) { return a.usec > b.usec; });
    std::printf("          redis per join:");
    for (const Stat& s : stats)
        std::printf(" %s %.2f calls %.1f us;", s.name.c_str(), s.calls / joins, s.usec / joins);
    std::printf("\n");
}

// One pairs run at `rate` sessions a second: what it prints.
void Pairs(const Options& o, const Service& service, double rate) {
    const Nanos start = Now() + 200'000'000;
    const Nanos end = start + static_cast<Nanos>(o.seconds * 1e9);
    const Nanos period = static_cast<Nanos>(1e9 * o.threads / rate);
    const std::size_t threads = static_cast<std::size_t>(o.threads);
    std::vector<std::vector<std::int32_t>> lat(threads);
    std::vector<long> failed(threads, 0), unpaired(threads, 0);
    const int redisPid = service.cluster ? service.cluster->Redis().Pid() : -1;
    if (service.cluster) service.cluster->Redis().Query({"CONFIG", "RESETSTAT"});
    const double cpuBefore = CpuSeconds(service);
    const double redisBefore = redisPid > 0 ? CpuSeconds(redisPid) : 0;
    const double ownBefore = CpuSeconds(static_cast<int>(::getpid()));
    const Nanos measuredFrom = Now();
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            for (Nanos when = start + period * Nanos(t) / o.threads; when < end; when += period) {
                while (Now() < when)
                    std::this_thread::sleep_for(
                        std::chrono::microseconds(std::max<Nanos>(1, (when - Now()) / 1000)));
                Blocking c;
                const int port = service.Port(t + static_cast<std::size_t>(when / period));
                std::string answer;
                bool ok =
                    c.Open(port) && c.Hello() &&
                    c.Send(R"({"t":"join_random","filter":{"random_room":{"i":1}},"max":2})") &&
                    Answer(c, answer);
                bool made = false;
                if (ok && answer.find("join_failed") != std::string::npos) {
                    made = true;
                    ok =
                        c.Send(
                            R"({"t":"create","name":"","options":{"max":2,"open":true,)"
                            R"("visible":true,"props":{"random_room":{"i":1}},"lobby":["random_room"]}})") &&
                        Answer(c, answer);
                    // A searcher that found this one's room on the way is sent here instead.
                    made = ok && answer.find("\"local\":1,") != std::string::npos;
                }
                ok = ok && answer.find("\"t\":\"joined\"") != std::string::npos;
                const Nanos joined = Now();
                if (ok && made) {
                    timeval two{2, 0};
                    ::setsockopt(c.fd, SOL_SOCKET, SO_RCVTIMEO, &two, sizeof two);
                    if (!c.Await("\"player_entered\"")) ++unpaired[t];
                }
                // The guest drops its connection, its slot kept for a rejoin, before the room's
                // maker leaves: a room that one of the pair left would be open to searchers
                // again for the moment before the other leaves too, and those sent to it would
                // find it closed.
                if (ok && made) ok = c.Send(R"({"t":"leave"})") && c.Await("\"left_room\"");
                c.Close();
                if (!ok) {
                    ++failed[t];
                    continue;
                }
                lat[t].push_back(static_cast<std::int32_t>((joined - when) / 1000));
            }
        });
    }
    for (auto& w : workers) w.join();
    const double took = (Now() - measuredFrom) / 1e9;
    const double cpu = CpuSeconds(service) - cpuBefore;
    const double redisCpu = redisPid > 0 ? CpuSeconds(redisPid) - redisBefore : 0;
    const double ownCpu = CpuSeconds(static_cast<int>(::getpid())) - ownBefore;
    std::vector<std::int32_t> all;
    long fails = 0, alone = 0;
    for (std::size_t t = 0; t < threads; ++t) {
        all.insert(all.end(), lat[t].begin(), lat[t].end());
        fails += failed[t];
        alone += unpaired[t];
    }
    std::sort(all.begin(), all.end());
    auto at = [&](double q) {
        return all.empty() ? 0.0
                           : all[std::min(all.size() - 1, std::size_t(q * all.size()))] / 1000.0;
    };
    const double joins = double(all.size());
    std::printf("%8.0f  %8.0f  %8.3f  %8.3f  %8.3f  %6.0f  %8.1f  %8.1f  %6.0f  %6.0f  %6ld  %ld\n",
                rate, joins / o.seconds, at(0.5), at(0.99), at(0.999), 100.0 * cpu / took,
                joins > 0 ? cpu * 1e6 / joins : 0.0, joins > 0 ? redisCpu * 1e6 / joins : 0.0,
                100.0 * redisCpu / took, 100.0 * ownCpu / took, alone, fails);
    if (service.cluster && joins > 0) PrintCommandStats(service.cluster->Redis(), joins);
}

// --- churn and its floor: each thread keeps many sessions going at once ---

// A session is a small state machine driven by its thread's epoll: connect, upgrade, hello,
// then for churn a random join (or, when none is open, a create), the hold in the room, leave
// and close; for the floor, the close straight after the hello's answer. The close is the
// WebSocket one: the client's close frame, the server's answer and the server's FIN (so the
// server's side keeps the TIME_WAIT and the generator's ports come back at once).
enum class Step { Connecting, Upgrading, Greeting, Searching, Creating, Holding, Leaving, Closing };

struct ChurnSession {
    int fd = -1;
    Step step = Step::Connecting;
    Nanos scheduled = 0;
    Nanos joined = 0;  // churn: the join's answer; floor: the hello's
    std::string in;
    std::size_t at = 0;
    std::string room, reservation;  // where a redirect sent it
    int hops = 0;
    std::uint32_t generation = 0;
    bool live = false;
};

struct ChurnResult {
    std::vector<std::int32_t> latencyUs;
    long failed = 0;
};

const std::string kUpgrade =
    "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
    "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Sec-WebSocket-Version: 13\r\n\r\n";

std::string ClientClose() {
    std::string f = {static_cast<char>(0x88), static_cast<char>(0x82), 0, 0, 0, 0};
    f += std::string{static_cast<char>(1000 >> 8), static_cast<char>(1000 & 0xff)};
    return f;
}

// One thread's share of a churn (or floor) run: sessions scheduled every `period` from
// `first`, until `end`; each must be done within 10 s of its start.
void RunChurn(const Service& service, bool floor, Nanos hold, Nanos first, Nanos end, Nanos period,
              std::size_t portBase, ChurnResult& r) {
    constexpr Nanos kSessionLimit = 10'000'000'000;
    const std::string hello = ClientFrame(R"({"t":"hello","v":1,"game":"1.0.0"})");
    const std::string search =
        ClientFrame(R"({"t":"join_random","filter":{"random_room":{"i":1}},"max":2})");
    const std::string create =
        ClientFrame(R"({"t":"create","name":"","options":{"max":2,"open":true,)"
                    R"("visible":true,"props":{"random_room":{"i":1}},"lobby":["random_room"]}})");
    const std::string leave = ClientFrame(R"({"t":"leave"})");
    const std::string bye = ClientClose();

    int ep = epoll_create1(0);
    int timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK);
    epoll_event tev{EPOLLIN, {.u64 = ~0ull}};
    epoll_ctl(ep, EPOLL_CTL_ADD, timer, &tev);
    std::vector<ChurnSession> sessions;
    std::vector<std::size_t> spare;
    // Hold ends and session limits: (when, slot, generation).
    struct Due {
        Nanos when;
        std::size_t slot;
        std::uint32_t generation;
        bool operator>(const Due& o) const { return when > o.when; }
    };
    std::priority_queue<Due, std::vector<Due>, std::greater<>> due;
    std::size_t live = 0;
    long started = 0;

    auto key = [](std::size_t slot, std::uint32_t generation) {
        return (std::uint64_t(generation) << 32) | slot;
    };
    auto finish = [&](std::size_t i, bool ok) {
        ChurnSession& s = sessions[i];
        if (s.fd >= 0) ::close(s.fd);  // also takes it out of the epoll set
        s.fd = -1;
        if (ok)
            r.latencyUs.push_back(static_cast<std::int32_t>((s.joined - s.scheduled) / 1000));
        else
            ++r.failed;
        s.live = false;
        s.in.clear();
        --live;
        spare.push_back(i);
    };
    auto connectTo = [&](std::size_t i, int port) {
        ChurnSession& s = sessions[i];
        s.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (s.fd < 0) return finish(i, false);
        int one = 1;
        setsockopt(s.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(s.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS)
            return finish(i, false);
        s.in.clear();
        s.at = 0;
        // Over loopback the handshake is done by the time connect returns, most often: the
        // upgrade goes at once, and only a connection still on its way waits to be writable.
        const bool sent = ::send(s.fd, kUpgrade.data(), kUpgrade.size(), MSG_NOSIGNAL) ==
                          static_cast<ssize_t>(kUpgrade.size());
        s.step = sent ? Step::Upgrading : Step::Connecting;
        epoll_event ev{sent ? std::uint32_t(EPOLLIN) : std::uint32_t(EPOLLOUT),
                       {.u64 = key(i, s.generation)}};
        epoll_ctl(ep, EPOLL_CTL_ADD, s.fd, &ev);
    };
    auto send = [&](std::size_t i, const std::string& bytes) {
        // Small messages on a socket with room: one send takes each whole.
        ChurnSession& s = sessions[i];
        if (::send(s.fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(bytes.size())) {
            finish(i, false);
            return false;
        }
        return true;
    };
    auto joined = [&](std::size_t i) {
        ChurnSession& s = sessions[i];
        s.joined = Now();
        s.step = Step::Holding;
        if (hold <= 0) {
            s.step = Step::Leaving;
            send(i, leave);
            return;
        }
        due.push({s.joined + hold, i, s.generation});
    };
    // What the session makes of one whole message; false once it is finished.
    auto onMessage = [&](std::size_t i, std::string_view text) {
        ChurnSession& s = sessions[i];
        auto is = [&](std::string_view t) { return text.find(t) != std::string_view::npos; };
        switch (s.step) {
            case Step::Greeting:
                if (!is("\"t\":\"welcome\"")) return true;
                if (floor) {
                    s.joined = Now();
                    s.step = Step::Closing;
                    return send(i, bye);
                }
                s.step = Step::Searching;
                if (s.room.empty()) return send(i, search);
                return send(i, ClientFrame(R"({"t":"join","name":")" + s.room +
                                           R"(","reservation":")" + s.reservation + "\"}"));
            case Step::Searching:
            case Step::Creating:
                if (is("\"t\":\"joined\"")) {
                    joined(i);
                    return sessions[i].live;
                }
                if (is("\"t\":\"redirect\"") && s.hops < 3) {
                    const std::string answer(text);
                    const std::string address = Field(answer, "address");
                    s.room = Field(answer, "room");
                    s.reservation = Field(answer, "reservation");
                    ++s.hops;
                    ::close(s.fd);
                    s.fd = -1;
                    connectTo(i, std::stoi(address.substr(address.rfind(':') + 1)));
                    return false;  // a new connection: nothing more to read on this one
                }
                if (is("\"t\":\"join_failed\"") && s.step == Step::Searching && s.room.empty()) {
                    s.step = Step::Creating;
                    return send(i, create);
                }
                if (is("\"t\":\"join_failed\"") || is("\"t\":\"redirect\"")) {
                    finish(i, false);
                    return false;
                }
                return true;
            case Step::Leaving:
                if (!is("\"t\":\"left_room\"")) return true;
                s.step = Step::Closing;
                return send(i, bye);
            default:
                return true;  // the server's close, player_entered and the like
        }
    };
    auto onReady = [&](std::size_t i, std::uint32_t events) {
        ChurnSession& s = sessions[i];
        if (s.step == Step::Connecting) {
            if (events & (EPOLLERR | EPOLLHUP)) return finish(i, false);
            if (!send(i, kUpgrade)) return;
            s.step = Step::Upgrading;
            epoll_event ev{EPOLLIN, {.u64 = key(i, s.generation)}};
            epoll_ctl(ep, EPOLL_CTL_MOD, s.fd, &ev);
            return;
        }
        char buf[16384];
        ssize_t m = ::recv(s.fd, buf, sizeof buf, 0);
        if (m < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        if (m <= 0) return finish(i, m == 0 && s.step == Step::Closing);
        s.in.append(buf, static_cast<std::size_t>(m));
        if (s.step == Step::Upgrading) {
            auto head = s.in.find("\r\n\r\n");
            if (head == std::string::npos) return;
            if (s.in.compare(0, 12, "HTTP/1.1 101") != 0) return finish(i, false);
            s.at = head + 4;
            s.step = Step::Greeting;
            if (!send(i, hello)) return;
        }
        std::string_view text;
        while (NextMessage(s.in, s.at, text))
            if (!onMessage(i, text)) return;
        if (s.at > 0) {
            s.in.erase(0, s.at);
            s.at = 0;
        }
    };

    std::vector<epoll_event> events(512);
    Nanos next = first;
    Nanos armed = -1;  // when the timer is set to go off
    for (;;) {
        Nanos now = Now();
        for (; next <= now && next < end; next += period) {
            std::size_t i;
            if (spare.empty()) {
                i = sessions.size();
                sessions.emplace_back();
            } else {
                i = spare.back();
                spare.pop_back();
            }
            ChurnSession& s = sessions[i];
            ++s.generation;
            s.live = true;
            s.scheduled = next;
            s.room.clear();
            s.reservation.clear();
            s.hops = 0;
            ++live;
            due.push({next + kSessionLimit, i, s.generation});
            connectTo(i, service.Port(portBase + static_cast<std::size_t>(started++)));
        }
        while (!due.empty() && due.top().when <= now) {
            const Due d = due.top();
            due.pop();
            ChurnSession& s = sessions[d.slot];
            if (!s.live || s.generation != d.generation) continue;
            if (s.step == Step::Holding && d.when < s.scheduled + kSessionLimit) {
                s.step = Step::Leaving;
                send(d.slot, leave);
            } else if (d.when >= s.scheduled + kSessionLimit) {
                finish(d.slot, false);
            }
        }
        if (next >= end && live == 0) break;
        Nanos wake = next < end ? next : Nanos(INT64_MAX);
        if (!due.empty()) wake = std::min(wake, due.top().when);
        if (wake != armed) {  // a system call saved on most passes
            itimerspec wakeAt{};
            wakeAt.it_value.tv_sec = wake / 1000000000;
            wakeAt.it_value.tv_nsec = wake % 1000000000;
            timerfd_settime(timer, TFD_TIMER_ABSTIME, &wakeAt, nullptr);
            armed = wake;
        }
        int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 100);
        for (int k = 0; k < n; ++k) {
            const std::uint64_t tag = events[k].data.u64;
            if (tag == ~0ull) {
                std::uint64_t ticks = 0;
                [[maybe_unused]] ssize_t ignored = ::read(timer, &ticks, sizeof ticks);
                continue;
            }
            const std::size_t i = tag & 0xffffffffu;
            // An event of a connection closed earlier in this batch (a redirect's or a
            // finished session's) belongs to no one now.
            if (i >= sessions.size() || !sessions[i].live ||
                sessions[i].generation != std::uint32_t(tag >> 32) || sessions[i].fd < 0)
                continue;
            onReady(i, events[k].events);
        }
    }
    ::close(timer);
    ::close(ep);
}

// One churn (or floor) run at `rate` sessions a second against `service`: one line; false
// when not one session ended well.
bool Churn(const Options& o, const Service& service, bool floor, double rate) {
    const Nanos start = Now() + 200'000'000;
    const Nanos end = start + static_cast<Nanos>(o.seconds * 1e9);
    const Nanos period = static_cast<Nanos>(1e9 * o.threads / rate);
    const std::size_t threads = static_cast<std::size_t>(o.threads);
    const Nanos hold = floor ? 0 : static_cast<Nanos>(o.holdMs * 1e6);
    std::vector<ChurnResult> results(threads);
    const double cpuBefore = CpuSeconds(service);
    const double ownBefore = CpuSeconds(getpid());
    const Nanos measuredFrom = Now();
    std::vector<std::thread> workers;
    for (std::size_t t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            RunChurn(service, floor, hold, start + period * Nanos(t) / o.threads, end, period,
                     t * 7919, results[t]);
        });
    for (auto& w : workers) w.join();
    const double took = (Now() - measuredFrom) / 1e9;
    const double cpu = CpuSeconds(service) - cpuBefore;
    const double own = CpuSeconds(getpid()) - ownBefore;
    std::vector<std::int32_t> all;
    long fails = 0;
    for (auto& r : results) {
        all.insert(all.end(), r.latencyUs.begin(), r.latencyUs.end());
        fails += r.failed;
    }
    std::sort(all.begin(), all.end());
    auto at = [&](double q) {
        return all.empty() ? 0.0
                           : all[std::min(all.size() - 1, std::size_t(q * all.size()))] / 1000.0;
    };
    const double sessions = double(all.size());
    std::printf("%-6s %8.0f  %8.0f  %8.3f  %8.3f  %8.3f  %8.3f  %6.0f  %10.1f  %6.0f  %ld\n",
                floor ? "floor" : "churn", rate, sessions / o.seconds, at(0.5), at(0.99), at(0.999),
                all.empty() ? 0.0 : all.back() / 1000.0, 100.0 * cpu / took,
                sessions > 0 ? cpu * 1e6 / sessions : 0.0, 100.0 * own / took, fails);
    return !all.empty();
}

// --- the relay: rooms of two, each client sending on its own schedule ---

struct Sender {
    int fd = -1;
    // Frames not yet accepted by the kernel; `outAt` marks how much of them has been sent.
    std::string out;
    std::size_t outAt = 0;
    std::string in;
    std::size_t inAt = 0;
    // Absolute time of the next event or ping. Relay sets the first one, and RunSenders then moves
    // it on by whole periods.
    Nanos next = 0;
    Nanos period = 0;  // 0: an idle connection, which only pings
    // Mirrors whether EPOLLOUT is registered for the socket, so that flush calls epoll_ctl only on
    // a change.
    bool wantsWrite = false;
};

// Each sender thread fills its own, so no lock is needed; the results are merged after the threads
// have been joined.
struct ThreadResult {
    std::vector<std::int32_t> latencyUs;  // of events scheduled inside the window
    long offered = 0;
    long delivered = 0;
    long shed = 0;  // not sent: the client's own queue was full
    long errors = 0;
};

// Compared with the whole of `out`. The part already sent counts too, because flush clears the
// buffer only once everything in it has gone.
constexpr std::size_t kClientQueueCap = 1 << 20;

// An idle connection pings as often as the game's own client does when it has nothing to say.
constexpr Nanos kIdlePing = 2'000'000'000;

// Events scheduled from `start` up to, but not including, `end` are counted. Earlier ones are
// warm-up, sent but not counted; from `end` until `drainEnd` nothing new is sent and late arrivals
// are still received.
struct Window {
    Nanos start = 0, end = 0, drainEnd = 0;
};

void RunSenders(std::vector<Sender>& senders, const Window& w, ThreadResult& r) {
    int ep = epoll_create1(0);
    int timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK);
    epoll_event tev{EPOLLIN, {.u64 = ~0ull}};
    epoll_ctl(ep, EPOLL_CTL_ADD, timer, &tev);
    using Due = std::pair<Nanos, std::size_t>;
    std::priority_queue<Due, std::vector<Due>, std::greater<>> due;
    for (std::size_t i = 0; i < senders.size(); ++i) {
        Sender& s = senders[i];
        int flags = fcntl(s.fd, F_GETFL);
        fcntl(s.fd, F_SETFL, flags | O_NONBLOCK);
        epoll_event ev{EPOLLIN, {.u64 = i}};
        epoll_ctl(ep, EPOLL_CTL_ADD, s.fd, &ev);
        due.push({s.next, i});
    }
    auto flush = [&](std::size_t i) {
        Sender& s = senders[i];
        while (s.outAt < s.out.size()) {
            ssize_t n = ::send(s.fd, s.out.data() + s.outAt, s.out.size() - s.outAt, MSG_NOSIGNAL);
            if (n > 0) {
                s.outAt += static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
            ++r.errors;
            s.out.clear();
            s.outAt = 0;
            return;
        }
        if (s.outAt == s.out.size()) {
            s.out.clear();
            s.outAt = 0;
        }
        bool want = !s.out.empty();
        if (want != s.wantsWrite) {
            s.wantsWrite = want;
            epoll_event ev{
                static_cast<std::uint32_t>(EPOLLIN) | (want ? std::uint32_t(EPOLLOUT) : 0u),
                {.u64 = i}};
            epoll_ctl(ep, EPOLL_CTL_MOD, s.fd, &ev);
        }
    };
    std::vector<epoll_event> events(256);
    char buf[65536];
    for (;;) {
        Nanos now = Now();
        if (now >= w.drainEnd) break;
        while (!due.empty() && due.top().first <= now && due.top().first < w.end) {
            auto [when, i] = due.top();
            due.pop();
            Sender& s = senders[i];
            std::string text;
            if (s.period == 0) {
                text = R"({"t":"ping"})";
                s.next = when + kIdlePing;
            } else {
                bool counted = when >= w.start;
                if (counted) ++r.offered;
                text = R"({"t":"event","code":11,"content":[{"s":")" + std::to_string(when) +
                       R"("}],"to":"others"})";
                s.next = when + s.period;
                if (s.out.size() > kClientQueueCap) {
                    if (counted) ++r.shed;
                    due.push({s.next, i});
                    continue;
                }
            }
            s.out += ClientFrame(text);
            due.push({s.next, i});
            flush(i);
        }
        Nanos wake = due.empty() || due.top().first >= w.end ? w.drainEnd : due.top().first;
        itimerspec wakeAt{};
        wakeAt.it_value.tv_sec = wake / 1000000000;
        wakeAt.it_value.tv_nsec = wake % 1000000000;
        timerfd_settime(timer, TFD_TIMER_ABSTIME, &wakeAt, nullptr);
        int n = epoll_wait(ep, events.data(), static_cast<int>(events.size()), 100);
        Nanos got = Now();
        for (int k = 0; k < n; ++k) {
            if (events[k].data.u64 == ~0ull) {
                std::uint64_t ticks = 0;
                [[maybe_unused]] ssize_t ignored = ::read(timer, &ticks, sizeof ticks);
                continue;
            }
            std::size_t i = events[k].data.u64;
            Sender& s = senders[i];
            if (events[k].events & EPOLLOUT) flush(i);
            if (!(events[k].events & (EPOLLIN | EPOLLHUP | EPOLLERR))) continue;
            ssize_t m = ::recv(s.fd, buf, sizeof buf, 0);
            if (m <= 0) {
                if (m == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
                    ++r.errors;
                    epoll_ctl(ep, EPOLL_CTL_DEL, s.fd, nullptr);
                }
                continue;
            }
            s.in.append(buf, static_cast<std::size_t>(m));
            std::string_view text;
            while (NextMessage(s.in, s.inAt, text)) {
                auto at = text.find(R"("s":")");
                if (text.find(R"("t":"event")") == std::string_view::npos ||
                    at == std::string_view::npos)
                    continue;
                Nanos sent = std::strtoll(text.data() + at + 5, nullptr, 10);
                if (sent < w.start || sent >= w.end) continue;
                ++r.delivered;
                r.latencyUs.push_back(static_cast<std::int32_t>((got - sent) / 1000));
            }
            if (s.inAt > 0) {
                s.in.erase(0, s.inAt);
                s.inAt = 0;
            }
        }
    }
    ::close(timer);
    ::close(ep);
}

struct Summary {
    double offeredRate = 0, deliveredRate = 0;
    double p50 = 0, p99 = 0, p999 = 0, max = 0;  // ms
    long shed = 0, errors = 0, lost = 0;
};

Summary Summarise(std::vector<ThreadResult>& results, double seconds) {
    Summary s;
    std::vector<std::int32_t> all;
    long offered = 0, delivered = 0;
    for (auto& r : results) {
        offered += r.offered;
        delivered += r.delivered;
        s.shed += r.shed;
        s.errors += r.errors;
        all.insert(all.end(), r.latencyUs.begin(), r.latencyUs.end());
    }
    // `seconds` is the length of the counted window; warm-up and drain are in neither the counts
    // nor the divisor.
    s.offeredRate = offered / seconds;
    s.deliveredRate = delivered / seconds;
    // In a room of two each event has one receiver, so the counts compare one to one: 1000
    // offered, 990 delivered and 4 shed leave 6 lost.
    s.lost = offered - delivered - s.shed;
    std::sort(all.begin(), all.end());
    // Picks from the sorted list by rank: of 200 samples, 0.5 takes index 100 and 0.999 takes
    // index 199, the largest. The cap keeps the index inside the list, and the division turns
    // microseconds into milliseconds.
    auto at = [&](double q) {
        if (all.empty()) return 0.0;
        return all[std::min(all.size() - 1, static_cast<std::size_t>(q * all.size()))] / 1000.0;
    };
    s.p50 = at(0.5);
    s.p99 = at(0.99);
    s.p999 = at(0.999);
    s.max = all.empty() ? 0 : all.back() / 1000.0;
    return s;
}

// Opens `rooms` rooms of two (and `idle` idle connections), spread over the threads and, in
// turn, over the nodes (both players of a room on one node).
bool Populate(const Service& service, int rooms, int idle, int threads, int round,
              std::vector<std::vector<Sender>>& perThread) {
    perThread.assign(static_cast<std::size_t>(threads), {});
    std::atomic<bool> ok{true};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            auto& mine = perThread[static_cast<std::size_t>(t)];
            for (int r = t; r < rooms && ok; r += threads) {
                Blocking a, b;
                const int port = service.Port(static_cast<std::size_t>(r));
                std::string name = "load-" + std::to_string(round) + "-" + std::to_string(r);
                if (!a.Open(port, SourceAddress(2L * r)) || !a.Hello() ||
                    !b.Open(port, SourceAddress(2L * r + 1)) || !b.Hello() ||
                    !a.Send(
                        R"({"t":"create","name":")" + name +
                        R"(","options":{"max":2,"open":true,"visible":false,"props":{},"lobby":[]}})") ||
                    !a.Await("\"joined\"") || !b.Send(R"({"t":"join","name":")" + name + "\"}") ||
                    !b.Await("\"joined\"") || !a.Await("\"player_entered\"")) {
                    ok = false;
                    return;
                }
                for (Blocking* c : {&a, &b}) {
                    Sender s;
                    s.fd = c->fd;
                    s.in = c->in.substr(c->at);
                    s.period = 1;  // a sender; its period is set per run
                    mine.push_back(std::move(s));
                }
            }
            for (int i = t; i < idle && ok; i += threads) {
                Blocking c;
                if (!c.Open(service.Port(static_cast<std::size_t>(i)), SourceAddress(i)) ||
                    !c.Hello()) {
                    ok = false;
                    return;
                }
                Sender s;
                s.fd = c.fd;
                mine.push_back(std::move(s));
            }
        });
    }
    for (auto& w : workers) w.join();
    return ok;
}

// Idle connections past what one process may hold open (the file limit, 20,000 here) are held
// by child processes of the generator, each with its share, spread over the nodes in turn: a
// hello, then a ping every 2 s, each connection at its own phase, until the run ends.
constexpr int kIdlePerProcess = 18000;

// The children loop for ever, so they are killed and then waited for, which leaves no zombies. In
// main this object is declared after the service and so is destroyed before it.
struct IdleHolders {
    std::vector<pid_t> pids;
    ~IdleHolders() {
        for (pid_t p : pids) {
            ::kill(p, SIGKILL);
            ::waitpid(p, nullptr, 0);
        }
    }
};

bool HoldIdle(const Service& service, int count, IdleHolders& holders) {
    for (int start = 0; start < count; start += kIdlePerProcess) {
        const int n = std::min(kIdlePerProcess, count - start);
        int ready[2];
        if (::pipe(ready) != 0) return false;
        const pid_t pid = ::fork();
        if (pid < 0) return false;
        if (pid == 0) {
            ::close(ready[0]);
            std::vector<int> fds;
            char ok = 1;
            for (int i = 0; i < n && ok; ++i) {
                Blocking c;
                ok = c.Open(service.Port(static_cast<std::size_t>(start + i)),
                            SourceAddress(start + i)) &&
                     c.Hello();
                fds.push_back(c.fd);
            }
            [[maybe_unused]] ssize_t told = ::write(ready[1], &ok, 1);
            const std::string ping = ClientFrame(R"({"t":"ping"})");
            char buf[4096];
            const Nanos begin = Now();
            for (long k = 0;; ++k) {  // until the parent ends it
                const std::size_t i = static_cast<std::size_t>(k) % fds.size();
                const Nanos due =
                    begin + (k / static_cast<long>(fds.size())) * kIdlePing +
                    kIdlePing * static_cast<Nanos>(i) / static_cast<Nanos>(fds.size());
                const Nanos wait = due - Now();
                if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
                SendAll(fds[i], ping);
                while (::recv(fds[i], buf, sizeof buf, MSG_DONTWAIT) > 0) {
                }
            }
        }
        ::close(ready[1]);
        holders.pids.push_back(pid);
        char ok = 0;
        const bool told = ::read(ready[0], &ok, 1) == 1 && ok == 1;
        ::close(ready[0]);
        if (!told) return false;
    }
    return true;
}

// One relay run; the senders' periods are set, their phases are spread here.
Summary Relay(const Options& o, const Service& server, std::vector<std::vector<Sender>>& perThread,
              double& cpuPerEventUs) {
    Window w;
    const Nanos warm = 1'000'000'000;
    Nanos base = Now() + 200'000'000;
    w.start = base + warm;
    w.end = w.start + static_cast<Nanos>(o.seconds * 1e9);
    w.drainEnd = w.end + 2'000'000'000;
    long k = 0;
    for (auto& v : perThread) {
        for (auto& s : v) {
            // Phases spread so that the senders do not fire together; idle ones ping every 2 s.
            Nanos span = s.period != 0 ? s.period : kIdlePing;
            s.next = base + (span * (k % 997)) / 997;
            ++k;
        }
    }
    std::vector<ThreadResult> results(perThread.size());
    std::vector<std::thread> workers;
    double cpu = 0;
    std::thread meter([&] {
        auto at = [](Nanos t) {
            std::this_thread::sleep_for(std::chrono::nanoseconds(std::max<Nanos>(0, t - Now())));
        };
        at(w.start);
        cpu = CpuSeconds(server);
        at(w.end);
        cpu = CpuSeconds(server) - cpu;
    });
    for (std::size_t t = 0; t < perThread.size(); ++t)
        workers.emplace_back([&, t] { RunSenders(perThread[t], w, results[t]); });
    for (auto& th : workers) th.join();
    meter.join();
    Summary s = Summarise(results, o.seconds);
    cpuPerEventUs = s.deliveredRate > 0 ? cpu * 1e6 / (s.deliveredRate * o.seconds) : 0;
    return s;
}

void PrintRelay(const Summary& s, double cpuUs) {
    std::printf("%9.0f  %9.0f  %8.3f  %8.3f  %8.3f  %9.3f  %7.1f  %ld/%ld/%ld\n", s.offeredRate,
                s.deliveredRate, s.p50, s.p99, s.p999, s.max, cpuUs, s.shed, s.lost, s.errors);
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Options o;
    int i = 1;
    for (; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&] { return std::string(i + 1 < argc ? argv[++i] : ""); };
        if (a == "--server-cpus") {
            o.serverCpus = next();
        } else if (a == "--cpus") {
            o.cpus = next();
        } else if (a == "--threads") {
            o.threads = std::stoi(next());
        } else if (a == "--server-threads") {
            o.serverThreads = std::stoi(next());
        } else if (a == "--server") {
            o.server = next();
        } else if (a == "--rooms") {
            o.rooms = std::stoi(next());
        } else if (a == "--seconds") {
            o.seconds = std::stod(next());
        } else if (a == "--nodes") {
            o.nodes = std::stoi(next());
        } else if (a == "--redis-cpus") {
            o.redisCpus = next();
        } else if (a == "--hold-ms") {
            o.holdMs = std::stod(next());
        } else if (a == "--floor-server") {
            o.floorServer = next();
        } else if (a == "--repeat") {
            o.repeat = std::stoi(next());
        } else {
            break;
        }
    }
    if (i < argc) o.scenario = argv[i++];
    std::string current = o.scenario;
    bool floorRuns = false;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "churn" || a == "floor") {
            current = a;
            continue;
        }
        o.args.push_back(std::stod(a));
        o.runs.emplace_back(current, o.args.back());
        floorRuns = floorRuns || current == "floor";
    }

    Service server;
    if (!StartService(o, server)) {
        std::fprintf(stderr, "the service did not start\n");
        return 1;
    }
    // The floor's server, on the same cores; idle while the service is measured.
    Service floorService;
    if (floorRuns) {
        Options f = o;
        f.server = o.floorServer;
        f.nodes = 0;
        f.serverCpus = o.serverCpus.substr(0, o.serverCpus.find(':'));
        if (!StartService(f, floorService)) {
            std::fprintf(stderr, "the floor's server did not start\n");
            return 1;
        }
    }
    // The generator holds as many sockets as the server; as root it may hold more than the
    // server's own limit, which the server keeps.
    rlimit lim{65536, 65536};
    setrlimit(RLIMIT_NOFILE, &lim);
    PinTo(CpuList(o.cpus));
    if (o.nodes > 0) std::printf("%d nodes sharing one redis-server; ", o.nodes);
    std::printf("server pid %d on cpus [%s], generator on [%s] with %d threads\n", server.pids[0],
                o.serverCpus.c_str(), o.cpus.c_str(), o.threads);

    const char* header =
        "  offered  delivered   p50 ms    p99 ms  p99.9 ms     max ms  cpu us  "
        "shed/lost/errors\n";
    if (o.scenario == "relay" || o.scenario == "idle") {
        int idle = o.scenario == "idle" && !o.args.empty() ? static_cast<int>(o.args[0]) : 0;
        std::vector<double> rates;
        for (std::size_t k = o.scenario == "idle" ? 1 : 0; k < o.args.size(); ++k)
            rates.push_back(o.args[k]);
        if (rates.empty()) rates.push_back(20000);
        long rssBefore = RssKiB(server);
        std::vector<std::vector<Sender>> perThread;
        IdleHolders holders;
        const bool apart = idle > kIdlePerProcess;
        if ((apart && !HoldIdle(server, idle, holders)) ||
            !Populate(server, o.rooms, apart ? 0 : idle, o.threads, 0, perThread)) {
            std::fprintf(stderr, "could not open every connection\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        long rssAfter = RssKiB(server);
        std::printf("%d rooms of 2 clients, %d idle connections; server RSS %ld -> %ld KiB\n",
                    o.rooms, idle, rssBefore, rssAfter);
        if (idle > 0)
            std::printf("memory per connection: %.1f KiB\n",
                        double(rssAfter - rssBefore) / (idle + 2.0 * o.rooms));
        std::printf("%s", header);
        for (double rate : rates) {
            const Nanos period = static_cast<Nanos>(1e9 * 2.0 * o.rooms / rate);
            for (auto& v : perThread)
                for (auto& s : v)
                    if (s.period != 0) s.period = period;
            double cpuUs = 0;
            Summary s = Relay(o, server, perThread, cpuUs);
            PrintRelay(s, cpuUs);
        }
        return 0;
    }
    if (o.scenario == "churn" || o.scenario == "floor") {
        std::printf(
            "       offered   held/s    p50 ms    p99 ms  p99.9 ms    max ms  cpu %%  "
            "us/session  gen %%  failed\n");
        bool served = true;  // every run ended some session well
        for (int round = 0; round < o.repeat; ++round)
            for (const auto& [scenario, rate] : o.runs)
                served = Churn(o, scenario == "floor" ? floorService : server, scenario == "floor",
                               rate) &&
                         served;
        return served ? 0 : 1;
    }
    if (o.scenario == "pairs") {
        std::printf(
            " offered  joins/s   p50 ms    p99 ms  p99.9 ms  cpu %%  nodes us/join  "
            "redis us/join  redis %%  generator %%  alone  failed\n");
        for (double rate : o.args) Pairs(o, server, rate);
        return 0;
    }
    std::fprintf(stderr, "unknown scenario %s\n", o.scenario.c_str());
    return 2;
}
