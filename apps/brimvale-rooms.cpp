// brimvale-rooms: the room server that online matches run through.

#include <pthread.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <atomic>
#include <cerrno>
#include <condition_variable>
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

// The server's lines go to standard error from a thread of their own. A line is stamped and
// appended to what is waiting, and the writer writes all that is waiting in one write, at once
// when it was idle: a loop does not wait for the write (unless a mebibyte of lines waits
// already), and when players come and go by the thousand many lines share one system call
// (one write per line, and one wake-up of the reader each, took a tenth of the server's time).
// Lines stay whole and in order.
class LogWriter {
  public:
    LogWriter() : thread_([this] { Run(); }) {}
    ~LogWriter() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
            wake_.notify_one();
        }
        thread_.join();
    }
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    void Line(const std::string& line) {
        // The stamp is made once a second per thread.
        thread_local std::time_t stamped = -1;
        thread_local char when[32];
        const std::time_t t = std::time(nullptr);
        if (t != stamped) {
            std::tm utc{};
            gmtime_r(&t, &utc);
            std::strftime(when, sizeof when, "%Y-%m-%dT%H:%M:%SZ ", &utc);
            stamped = t;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        // A log that is not read (a pipe nobody drains) holds the server up as a write would,
        // rather than growing without end.
        room_.wait(lock, [this] { return waiting_.size() < kMaxWaiting || stop_; });
        waiting_.append(when).append(line).push_back('\n');
        if (idle_) {
            idle_ = false;
            wake_.notify_one();
        }
    }

  private:
    void Run() {
        std::string batch;
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            while (waiting_.empty() && !stop_) {
                idle_ = true;
                wake_.wait(lock);
            }
            if (waiting_.empty()) return;  // stopped, and everything written
            batch.swap(waiting_);
            room_.notify_all();
            lock.unlock();
            Write(batch);
            batch.clear();
            lock.lock();
        }
    }
    static void Write(const std::string& text) {
        for (size_t at = 0; at < text.size();) {
            const ssize_t n = ::write(STDERR_FILENO, text.data() + at, text.size() - at);
            if (n > 0)
                at += static_cast<size_t>(n);
            else if (n < 0 && errno != EINTR)
                return;  // nowhere to log to (a closed descriptor); the server goes on
        }
    }

    static constexpr std::size_t kMaxWaiting = 1 << 20;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable room_;
    std::string waiting_;
    bool idle_ = false;
    bool stop_ = false;
    std::thread thread_;  // last: it starts once the rest is made
};

LogWriter* writer = nullptr;

void LogLine(const std::string& line) { writer->Line(line); }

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

    // Made before the server and gone after it, with every line written.
    LogWriter log;
    writer = &log;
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
