// Load generator for brimvale-rooms: starts the real server on a free port of 127.0.0.1,
// fills rooms of two network clients that send events to each other, and prints
// - relay latency p50 and p99 (client to server to the other client) at a fixed event rate,
// - the highest event rate the server held (everything delivered, p99 under 50 ms),
// - the server's memory per idle connection.
// Every client runs on this one thread, polled as a game's frame loop would poll it, so the
// latency includes up to one loop of this program (well under a millisecond).

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ChildProcess.h"
#include "rooms/net/NetRoomClient.h"

namespace {

using Clock = std::chrono::steady_clock;

double NowSeconds() {
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

struct Client : bv::RoomListener {
    bv::NetRoomClient net;
    std::vector<double>* latencies = nullptr;
    long received = 0;
    bool ready = false;
    bool joined = false;
    Client() { net.AddListener(this); }
    void OnConnectedToMaster() override { ready = true; }
    void OnJoinedRoom(bool) override { joined = true; }
    void OnEvent(std::uint8_t, const bv::NetArray& content, int) override {
        ++received;
        if (latencies && content.size() == 1) {
            if (auto s = std::get_if<std::string>(&content[0]))
                latencies->push_back(NowSeconds() - std::stod(*s));
        }
    }
};

bool PumpUntil(std::vector<std::unique_ptr<Client>>& cs, const std::function<bool()>& done,
               double seconds = 20) {
    double until = NowSeconds() + seconds;
    while (NowSeconds() < until) {
        if (done()) return true;
        for (auto& c : cs) c->net.Service();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return done();
}

std::vector<std::unique_ptr<Client>>& idlersNone() {
    static std::vector<std::unique_ptr<Client>> none;
    return none;
}

long RssKiB(int pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

struct Run {
    double p50 = 0, p99 = 0;
    long offered = 0, delivered = 0;
};

// `rooms` rooms of two; each client sends `rate` events a second to the other for `seconds`.
Run Exchange(const std::string& address, int rooms, double rate, double seconds, int round) {
    std::vector<std::unique_ptr<Client>> cs;
    std::vector<double> latencies;
    bv::ServiceSettings s;
    s.address = address;
    for (int i = 0; i < rooms * 2; ++i) {
        cs.push_back(std::make_unique<Client>());
        cs.back()->latencies = &latencies;
        cs.back()->net.Connect(s, "1.0.0");
    }
    PumpUntil(cs,
              [&] { return std::all_of(cs.begin(), cs.end(), [](auto& c) { return c->ready; }); });
    for (int r = 0; r < rooms; ++r) {
        std::string name = "load-" + std::to_string(round) + "-" + std::to_string(r);
        cs[2 * r]->net.CreateRoom(name, {});
        PumpUntil(cs, [&] { return cs[2 * r]->joined; });
        cs[2 * r + 1]->net.JoinRoom(name);
    }
    PumpUntil(cs,
              [&] { return std::all_of(cs.begin(), cs.end(), [](auto& c) { return c->joined; }); });

    Run run;
    double start = NowSeconds();
    std::vector<long> sent(cs.size(), 0);
    while (NowSeconds() - start < seconds) {
        double elapsed = NowSeconds() - start;
        long due = static_cast<long>(elapsed * rate);
        for (std::size_t i = 0; i < cs.size(); ++i) {
            for (; sent[i] < due; ++sent[i]) {
                char t[32];
                std::snprintf(t, sizeof t, "%.9f", NowSeconds());
                cs[i]->net.RaiseEvent(11, {std::string(t)}, bv::Receivers::Others);
            }
        }
        for (auto& c : cs) c->net.Service();
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    for (long n : sent) run.offered += n;
    // What is still on its way gets a moment to arrive.
    PumpUntil(
        cs,
        [&] {
            long got = 0;
            for (auto& c : cs) got += c->received;
            return got >= run.offered;
        },
        2);
    for (auto& c : cs) run.delivered += c->received;
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        run.p50 = latencies[latencies.size() / 2];
        run.p99 = latencies[latencies.size() * 99 / 100];
    }
    for (auto& c : cs) c->net.Disconnect();
    PumpUntil(
        cs, [] { return false; }, 0.2);
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    int rooms = argc > 1 ? std::stoi(argv[1]) : 20;
    double rate = argc > 2 ? std::stod(argv[2]) : 20;
    int idle = argc > 3 ? std::stoi(argv[3]) : 200;

    bv::ChildProcess server(BRIMVALE_ROOMS_BINARY,
                            {"--port", "0", "--messages-per-second", "100000", "--message-burst",
                             "100000", "--max-connections", "5000"});
    std::string line = server.WaitForLine("listening on ws://127.0.0.1:", 10);
    if (line.empty()) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    std::string address = "ws://127.0.0.1:" + line.substr(line.rfind(':') + 1);
    server.DiscardOutput();
    int pid = -1;
    {
        // The server's pid, for its memory: the child of this process.
        std::ifstream f("/proc/self/task/" + std::to_string(getpid()) + "/children");
        f >> pid;
    }

    Run fixed = Exchange(address, rooms, rate, 5, 0);
    std::printf("fixed rate: %d rooms x 2 clients x %.0f events/s = %.0f events/s\n", rooms, rate,
                rooms * 2 * rate);
    std::printf("  relay latency p50 %.3f ms, p99 %.3f ms; delivered %ld of %ld\n", fixed.p50 * 1e3,
                fixed.p99 * 1e3, fixed.delivered, fixed.offered);

    double held = 0;
    for (double r = 50; r <= 12800; r *= 2) {
        Run run = Exchange(address, rooms, r, 3, static_cast<int>(r));
        bool ok = run.delivered >= run.offered && run.p99 < 0.050;
        std::printf("  %8.0f events/s: p50 %.3f ms, p99 %.3f ms, delivered %ld of %ld%s\n",
                    rooms * 2 * r, run.p50 * 1e3, run.p99 * 1e3, run.delivered, run.offered,
                    ok ? "" : "  (not held)");
        if (!ok) break;
        held = rooms * 2 * r;
    }
    std::printf("highest event rate held: %.0f events/s\n", held);

    // Memory on a fresh server, so that what the runs above freed does not hide the growth.
    bv::ChildProcess fresh(BRIMVALE_ROOMS_BINARY, {"--port", "0", "--max-connections", "5000"});
    line = fresh.WaitForLine("listening on ws://127.0.0.1:", 10);
    std::string freshAddress = "ws://127.0.0.1:" + line.substr(line.rfind(':') + 1);
    fresh.DiscardOutput();
    int freshPid = -1;
    {
        std::ifstream f("/proc/self/task/" + std::to_string(getpid()) + "/children");
        while (f >> freshPid) {
            if (freshPid != pid) break;
        }
    }
    PumpUntil(
        idlersNone(), [] { return false; }, 0.5);
    long before = RssKiB(freshPid);
    std::vector<std::unique_ptr<Client>> idlers;
    bv::ServiceSettings s;
    s.address = freshAddress;
    for (int i = 0; i < idle; ++i) {
        idlers.push_back(std::make_unique<Client>());
        idlers.back()->net.Connect(s, "1.0.0");
    }
    bool all = PumpUntil(idlers, [&] {
        return std::all_of(idlers.begin(), idlers.end(), [](auto& c) { return c->ready; });
    });
    PumpUntil(
        idlers, [] { return false; }, 1);
    long after = RssKiB(freshPid);
    std::printf("memory per idle connection: %.1f KiB (server RSS %ld -> %ld KiB for %d%s)\n",
                double(after - before) / idle, before, after, idle,
                all ? "" : ", not all connected");
    return 0;
}
