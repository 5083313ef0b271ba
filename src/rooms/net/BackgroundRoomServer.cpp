#include "rooms/net/BackgroundRoomServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "rooms/RoomMessages.h"
#include "rooms/net/NetRoomClient.h"
#include "rooms/net/ServiceAddress.h"

namespace bv {

namespace {

constexpr const char* kProgram = "brimvale-rooms";
// A log that has grown past this is set aside (one old copy kept) before the next start.
constexpr std::uintmax_t kLogLimitBytes = 1 << 20;

bool Executable(const std::filesystem::path& p) {
    std::error_code ec;
    return std::filesystem::is_regular_file(p, ec) && ::access(p.c_str(), X_OK) == 0;
}

// Starts `argv` in a session of its own, not a child of this process (so nothing has to wait
// for it and closing the window's terminal does not end it), with its output in `logFd`.
// Everything is prepared before the fork: between fork and exec only plain system calls run.
bool SpawnDetached(const std::vector<std::string>& args, int logFd) {
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const int devNull = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (devNull < 0) return false;
    const pid_t middle = ::fork();
    if (middle < 0) {
        ::close(devNull);
        return false;
    }
    if (middle == 0) {
        ::setsid();
        if (::fork() != 0) ::_exit(0);
        ::dup2(devNull, 0);
        ::dup2(logFd, 1);
        ::dup2(logFd, 2);
        // The window's own descriptors (its display connection among them) stay with it.
        if (::syscall(SYS_close_range, 3U, ~0U, 0U) != 0)
            for (int fd = 3; fd < 4096; ++fd) ::close(fd);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(devNull);
    int status = 0;
    while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

using Steady = std::chrono::steady_clock;

std::string AddressOf(const std::string& host, const std::string& port) {
    const bool v6 = host.find(':') != std::string::npos;
    return "ws://" + (v6 ? "[" + host + "]" : host) + ":" + port;
}

// The owners of the sockets listening on `port` at `host` or at the wildcard address, from the
// kernel's tables of this network namespace (/proc/net/tcp and tcp6: the local address as the
// raw words of the address in hexadecimal, a colon and the port; the state, 0A for listening;
// the owner's uid in the eighth column).
std::vector<uid_t> ListenerOwners(const std::string& host, int port) {
    in_addr v4{};
    in6_addr v6{};
    const bool isV4 = ::inet_pton(AF_INET, host.c_str(), &v4) == 1;
    const bool isV6 = !isV4 && ::inet_pton(AF_INET6, host.c_str(), &v6) == 1;
    std::vector<uid_t> owners;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);  // the heading
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid;
            if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >>
                  uid))
                continue;
            const auto colon = local.find(':');
            if (state != "0A" || colon == std::string::npos) continue;
            if (std::strtol(local.c_str() + colon + 1, nullptr, 16) != port) continue;
            const std::string hex = local.substr(0, colon);
            // Each word as the kernel printed it, the address's own bytes read as a number.
            std::vector<std::uint32_t> words;
            for (std::size_t i = 0; i + 8 <= hex.size(); i += 8)
                words.push_back(
                    static_cast<std::uint32_t>(std::stoul(hex.substr(i, 8), nullptr, 16)));
            bool any = true;
            for (std::uint32_t w : words) any = any && w == 0;
            bool same = false;
            if (words.size() == 1 && isV4) same = words[0] == v4.s_addr;
            if (words.size() == 4 && isV6) {
                std::uint32_t raw[4];
                std::memcpy(raw, &v6, sizeof raw);
                same = std::equal(words.begin(), words.end(), raw);
            }
            if (any || same) owners.push_back(static_cast<uid_t>(std::stoul(uid)));
        }
    }
    return owners;
}

// This user, root, and the system's room service account (which only root can make).
bool TrustedOwner(uid_t uid) {
    if (uid == ::geteuid() || uid == 0) return true;
    const passwd* service = ::getpwnam("brimvale-rooms");
    return service != nullptr && service->pw_uid == uid;
}

// The folder for the record, made when it is missing; false (with `why`) unless it is a folder
// of this user's that nobody else may enter.
bool OwnFolder(const std::string& folder, std::string& why) {
    ::mkdir(folder.c_str(), 0700);
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0) {
        why = "cannot make " + folder + ": " + std::system_category().message(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
        why = folder + " is not a folder of this user's alone";
        return false;
    }
    return true;
}

// The text of a regular file of this user's that nobody else may write, read without following
// a link; "" for anything else.
std::string ReadOwnFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return "";
    struct stat st {};
    std::string text;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 022) == 0 && st.st_size > 0 && st.st_size < 256) {
        text.resize(static_cast<std::size_t>(st.st_size));
        const ssize_t n = ::read(fd, text.data(), text.size());
        text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    }
    ::close(fd);
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// Replaces the file at `path` with `text` in one step, readable by this user alone.
void WriteOwnFile(const std::string& path, const std::string& text) {
    const std::string temporary = path + ".new";
    ::unlink(temporary.c_str());
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string line = text + "\n";
    const bool written = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) ::unlink(temporary.c_str());
}

// A port of `host` that nothing listens on now.
std::string FreePort(const std::string& host) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), "0", &hints, &found) != 0) return "";
    std::string port;
    const int fd = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (fd >= 0 && ::bind(fd, found->ai_addr, found->ai_addrlen) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length) == 0) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&bound);
        port = std::to_string(ntohs(in->sin_port));  // the port sits alike in both families
    }
    if (fd >= 0) ::close(fd);
    ::freeaddrinfo(found);
    return port;
}

}  // namespace

std::string BackgroundRoomServer::RuntimeFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime && std::filesystem::path(runtime).is_absolute())
        return (std::filesystem::path(runtime) / "brimvale").string();
    return "/tmp/brimvale-" + std::to_string(::geteuid());
}

BackgroundRoomServer::Answer BackgroundRoomServer::Identify(const std::string& host,
                                                            const std::string& port,
                                                            std::string* what) {
    auto say = [&](const std::string& text) {
        if (what) *what = text;
        return Answer::Other;
    };
    if (!Listening(host, port)) return Answer::Nothing;
    const std::vector<uid_t> owners = ListenerOwners(host, std::atoi(port.c_str()));
    if (owners.empty()) return say("a listener whose owner cannot be told");
    for (uid_t uid : owners)
        if (!TrustedOwner(uid))
            return say("a program of another user (uid " + std::to_string(uid) + ")");
    NetRoomClient probe;
    ServiceSettings settings;
    settings.address = AddressOf(host, port);
    settings.connectTimeoutSeconds = 2;
    settings.timeoutSeconds = 2;
    if (!probe.Connect(settings, "probe")) return say("no room service");
    const auto until = Steady::now() + std::chrono::seconds(3);
    while (Steady::now() < until && probe.State() != ClientState::Ready &&
           probe.State() != ClientState::Disconnected) {
        probe.Service();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const bool ready = probe.State() == ClientState::Ready;
    const bool ours = ready && probe.ServiceName() == msg::kServiceName &&
                      probe.ServiceProtocol() == msg::kProtocolVersion;
    probe.Disconnect();
    probe.Service();
    if (ours) return Answer::Ours;
    return say(ready ? "a room service of another game or version"
                     : "a program that does not answer as this game's room service");
}

std::string BackgroundRoomServer::FindProgram() {
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path beside = self.parent_path() / kProgram;
        if (Executable(beside)) return beside.string();
    }
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        std::size_t end = dirs.find(':', start);
        if (end == std::string::npos) end = dirs.size();
        const std::string dir = dirs.substr(start, end - start);
        // An empty entry names the current folder, which is not where programs are looked for.
        if (!dir.empty() && std::filesystem::path(dir).is_absolute()) {
            const std::filesystem::path candidate = std::filesystem::path(dir) / kProgram;
            if (Executable(candidate)) return candidate.string();
        }
        start = end + 1;
    }
    return "";
}

bool BackgroundRoomServer::Listening(const std::string& host, const std::string& port) {
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return false;
    bool accepted = false;
    for (addrinfo* a = found; a && !accepted; a = a->ai_next) {
        const int fd =
            ::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
        if (fd < 0) continue;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0) {
            accepted = true;
        } else if (errno == EINPROGRESS) {
            pollfd p{fd, POLLOUT, 0};
            int error = 0;
            socklen_t length = sizeof error;
            accepted = ::poll(&p, 1, 500) == 1 &&
                       ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
        ::close(fd);
    }
    ::freeaddrinfo(found);
    return accepted;
}

namespace {

// Starts `program` on host:port and waits (10 s at most) until something listens there: the
// server, or whatever took the port first; `answer` says which.
BackgroundRoomServer::Outcome StartAt(const std::string& program, const std::string& host,
                                      const std::string& port, const std::string& logPath,
                                      int idleExitSeconds, BackgroundRoomServer::Answer& answer) {
    using Result = BackgroundRoomServer::Result;
    answer = BackgroundRoomServer::Answer::Nothing;
    const std::string address = AddressOf(host, port);
    if (program.empty())
        return {
            Result::Failed,
            std::string("no ") + kProgram + " beside this program or on PATH to serve " + address,
            address, ""};
    std::error_code ec;
    const std::filesystem::path log(logPath);
    if (log.has_parent_path()) std::filesystem::create_directories(log.parent_path(), ec);
    if (std::filesystem::file_size(log, ec) > kLogLimitBytes && !ec)
        std::filesystem::rename(log, std::filesystem::path(logPath + ".old"), ec);
    const int logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (logFd < 0)
        return {Result::Failed,
                "cannot open the room server's log " + logPath + ": " +
                    std::system_category().message(errno),
                address, ""};
    const bool spawned = SpawnDetached(
        {program, "--host", host, "--port", port, "--idle-exit", std::to_string(idleExitSeconds)},
        logFd);
    ::close(logFd);
    if (!spawned) return {Result::Failed, "cannot start " + program, address, ""};

    // Whichever process won the address (this one, or another window's at the same moment).
    const auto until = Steady::now() + std::chrono::seconds(10);
    while (Steady::now() < until) {
        answer = BackgroundRoomServer::Identify(host, port, nullptr);
        if (answer == BackgroundRoomServer::Answer::Ours)
            return {Result::Started, program, address, ""};
        if (answer == BackgroundRoomServer::Answer::Other) return {Result::Failed, "", address, ""};
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {Result::Failed, program + " did not start listening at " + address + "; see " + logPath,
            address, ""};
}

// Another program answers on `port`: this user's own server on a free port, the one an
// earlier window recorded in `folder` when it still answers, else a new one, recorded there.
// One window at a time looks and starts, under a lock beside the record.
BackgroundRoomServer::Outcome OwnServer(const std::string& host, const std::string& port,
                                        const std::string& program, const std::string& logPath,
                                        int idleExitSeconds, const std::string& folder) {
    using Result = BackgroundRoomServer::Result;
    using Answer = BackgroundRoomServer::Answer;
    std::string why;
    const bool usable = OwnFolder(folder, why);
    const std::string record = folder + "/rooms-" + port;
    int lock = -1;
    if (usable) {
        lock = ::open((record + ".lock").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (lock >= 0) ::flock(lock, LOCK_EX);
    }
    auto done = [&](BackgroundRoomServer::Outcome o) {
        if (lock >= 0) ::close(lock);  // and the lock with it
        if (!usable)
            o.detail += (o.detail.empty() ? "" : "; ") + why + ": other windows will not find it";
        return o;
    };
    if (usable) {
        const std::string recorded = ReadOwnFile(record);
        auto at = ServiceAddress::Parse(recorded);
        if (at && !at->tls && at->IsLoopback() &&
            BackgroundRoomServer::Identify(at->host, at->port, nullptr) == Answer::Ours)
            return done({Result::AlreadyServed, "", recorded, ""});
    }
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string free = FreePort(host);
        if (free.empty()) break;
        Answer answer = Answer::Nothing;
        BackgroundRoomServer::Outcome o =
            StartAt(program, host, free, logPath, idleExitSeconds, answer);
        if (o.result == Result::Started) {
            if (usable) WriteOwnFile(record, o.address);
            return done(o);
        }
        // Another program took the free port first: another one.
        if (answer != Answer::Other) return done(o);
    }
    return done({Result::Failed, "no free port of " + host + " for " + kProgram, "", ""});
}

}  // namespace

BackgroundRoomServer::Outcome BackgroundRoomServer::EnsureServed(const std::string& address,
                                                                 const std::string& program,
                                                                 const std::string& logPath,
                                                                 int idleExitSeconds,
                                                                 const std::string& runtimeFolder) {
    auto a = ServiceAddress::Parse(address);
    // A wss:// address needs a certificate that no window has.
    if (!a || a->tls || !a->IsLoopback()) return {Result::NotLocal, "", address, ""};
    const std::string host = a->host == "localhost" ? "127.0.0.1" : a->host;
    Answer answer = Identify(host, a->port, nullptr);
    if (answer == Answer::Ours) return {Result::AlreadyServed, "", address, ""};
    if (answer == Answer::Nothing) {
        Outcome o = StartAt(program, host, a->port, logPath, idleExitSeconds, answer);
        if (answer != Answer::Other) {
            o.address = address;
            return o;
        }
    }
    Outcome own = OwnServer(host, a->port, program, logPath, idleExitSeconds,
                            runtimeFolder.empty() ? RuntimeFolder() : runtimeFolder);
    own.squatter = "Another program is using port " + a->port;
    return own;
}

}  // namespace bv
