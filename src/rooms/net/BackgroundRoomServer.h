#pragma once
// The room server that the game windows of one machine share. A window whose room address is
// on this machine and finds nothing listening there starts brimvale-rooms as a process of its
// own, which outlives the window, serves every later window and stops by itself once it has
// had no connection for a while.
//
// Two windows that look at the same moment may both start one: the listening socket decides,
// since only one process can bind the address; the other one fails to bind and ends.

#include <string>

namespace bv {

struct BackgroundRoomServer {
    enum class Result {
        Started,        // a server was started and now listens at the address
        AlreadyServed,  // something listens there already: use it
        NotLocal,       // the address is not a ws:// address on this machine
        Failed,         // nothing serves it; `detail` says why
    };
    struct Outcome {
        Result result = Result::Failed;
        std::string detail;  // the program started, or what went wrong
    };

    // The program to start: brimvale-rooms beside this process's own executable, else the first
    // one on PATH; "" when there is none.
    static std::string FindProgram();

    // Makes sure that `address` is served. A server it starts listens on the address's host and
    // port, stops after `idleExitSeconds` with no connection, and appends its log to `logPath`.
    // Waits (a few seconds at most) until the address accepts connections.
    static Outcome EnsureServed(const std::string& address, const std::string& program,
                                const std::string& logPath, int idleExitSeconds);

    // Whether a TCP connection to host:port is accepted now.
    static bool Listening(const std::string& host, const std::string& port);
};

}  // namespace bv
