// brimvale-rooms: the room server that online matches run through.

#include <pthread.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "rooms/RoomSettings.h"
#include "rooms/net/RoomServer.h"

namespace {

// One write per line, whole: standard error is unbuffered, so each piece streamed to it was a
// system call of its own (four a line, a measurable share of the server's time when players
// come and go by the thousand), and lines of two threads could interleave.
void LogLine(const std::string& line) {
    std::time_t t = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char when[32];
    std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ ", &utc);
    std::string text;
    text.reserve(line.size() + 24);
    text.append(when).append(line).push_back('\n');
    static std::mutex m;
    std::lock_guard<std::mutex> lock(m);
    for (size_t at = 0; at < text.size();) {
        const ssize_t n = ::write(STDERR_FILENO, text.data() + at, text.size() - at);
        if (n > 0)
            at += static_cast<size_t>(n);
        else if (n < 0 && errno != EINTR)
            return;  // nowhere to log to (a closed descriptor); the server goes on
    }
}

}  // namespace

int main(int argc, char** argv) {
    bv::RoomSettings settings;
    CLI::App app{"Brimvale room server: rooms, matchmaking and relay for online matches."};
    for (const bv::SettingRow& row : bv::RoomSettingsTable()) {
        std::string flag = std::string("--") + row.name;
        std::visit(
            [&](auto field) {
                auto* opt = app.add_option(flag, settings.*field, row.help)->capture_default_str();
                using T = std::decay_t<decltype(settings.*field)>;
                if constexpr (std::is_arithmetic_v<T>) {
                    opt->check(CLI::Range(static_cast<T>(row.min), static_cast<T>(row.max)));
                }
            },
            row.field);
    }
    CLI11_PARSE(app, argc, argv);

    // SIGINT and SIGTERM end the server cleanly; one thread waits for them.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    bv::RoomServer server(settings, LogLine);
    std::string error;
    if (!server.Start(error)) {
        LogLine("brimvale-rooms: " + error);
        return 1;
    }
    LogLine("process " + std::to_string(::getpid()) +
            "; SIGTERM drains it, SIGINT (or a second SIGTERM) stops it, SIGHUP reloads its "
            "certificate");
    std::atomic<bool> ended{false};
    std::thread waiter([&] {
        int sig = 0;
        bool draining = false;
        for (;;) {
            sigwait(&signals, &sig);
            if (ended) return;
            if (sig == SIGHUP) {
                // A renewed certificate, as an ACME client leaves it; open connections go on.
                server.ReloadCertificates();
                continue;
            }
            // The first SIGTERM drains (a rolling restart); SIGINT, or a second SIGTERM,
            // stops at once.
            if (sig == SIGTERM && !draining) {
                draining = true;
                server.Drain();
                continue;
            }
            break;
        }
        LogLine(std::string("stopping on ") + (sig == SIGINT ? "SIGINT" : "SIGTERM"));
        server.Stop();
    });
    server.Run();
    // The waiter is still blocked when Run ends another way (the idle stop); a signal to
    // ourselves frees it.
    ended = true;
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    LogLine("stopped");
    return 0;
}
