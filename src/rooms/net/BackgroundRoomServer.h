#pragma once
// The room server that the game windows of one machine share. A window whose room address is
// on this machine and finds nothing listening there starts brimvale-rooms as a process of its
// own, which outlives the window, serves every later window and stops by itself once it has
// had no connection for a while.
//
// Two windows that look at the same moment may both start one: the listening socket decides,
// since only one process can bind the address; the other one fails to bind and ends.
//
// What answers on the port must be this game's room service: its welcome names the game and
// speaks this protocol, and its listening socket belongs to this user, to root or to the
// system's brimvale-rooms service (another local user could imitate any welcome). Anything else
// is another program: the window says so and uses a server of this user's own on a free port,
// which it records in a file of the user's runtime folder (checked to be the user's own, and
// written by one window at a time) where the user's other windows find it.

#include <string>

namespace bv {

struct BackgroundRoomServer {
    enum class Result {
        Started,        // a server was started and now listens at `address`
        AlreadyServed,  // this game's service listens at `address` already: use it
        NotLocal,       // the address is not a ws:// address on this machine
        Failed,         // nothing serves it; `detail` says why
    };
    struct Outcome {
        Result result = Result::Failed;
        std::string detail;  // the program started, or what went wrong
        // Where the window's room service is: the address asked for, or, when another program
        // answers there, the user's own server's.
        std::string address;
        // "Another program is using port N" when that is why `address` is another one.
        std::string squatter;
    };

    // The program to start: brimvale-rooms beside this process's own executable, else the first
    // one on PATH; "" when there is none.
    static std::string FindProgram();

    // Makes sure that `address` is served, or else a free port of this user's. A server it
    // starts listens on the address's host and port (or that free port), stops after
    // `idleExitSeconds` with no connection, and appends its log to `logPath`. Waits (a few
    // seconds at most) until the server answers. `runtimeFolder` holds the record of the
    // user's own server; "" for the default (RuntimeFolder()).
    static Outcome EnsureServed(const std::string& address, const std::string& program,
                                const std::string& logPath, int idleExitSeconds,
                                const std::string& runtimeFolder = "");

    // Whether a TCP connection to host:port is accepted now.
    static bool Listening(const std::string& host, const std::string& port);

    enum class Answer {
        Ours,     // this game's room service, of a trusted owner
        Other,    // something else accepts connections there; `what` says what
        Nothing,  // nothing accepts connections there
    };
    // What answers at host:port, within a few seconds.
    static Answer Identify(const std::string& host, const std::string& port, std::string* what);

    // $XDG_RUNTIME_DIR/brimvale, else /tmp/brimvale-UID.
    static std::string RuntimeFolder();
};

}  // namespace bv
