#include "rooms/net/BackgroundRoomServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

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

}  // namespace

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

BackgroundRoomServer::Outcome BackgroundRoomServer::EnsureServed(const std::string& address,
                                                                 const std::string& program,
                                                                 const std::string& logPath,
                                                                 int idleExitSeconds) {
    auto a = ServiceAddress::Parse(address);
    // A wss:// address needs a certificate that no window has.
    if (!a || a->tls || !a->IsLoopback()) return {Result::NotLocal, ""};
    const std::string host = a->host == "localhost" ? "127.0.0.1" : a->host;
    if (Listening(host, a->port)) return {Result::AlreadyServed, ""};
    if (program.empty())
        return {Result::Failed, std::string("no ") + kProgram +
                                    " beside this program or on PATH to serve " + address};

    std::error_code ec;
    const std::filesystem::path log(logPath);
    if (log.has_parent_path()) std::filesystem::create_directories(log.parent_path(), ec);
    if (std::filesystem::file_size(log, ec) > kLogLimitBytes && !ec)
        std::filesystem::rename(log, std::filesystem::path(logPath + ".old"), ec);
    const int logFd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (logFd < 0)
        return {Result::Failed, "cannot open the room server's log " + logPath + ": " +
                                    std::system_category().message(errno)};
    const bool spawned = SpawnDetached({program, "--host", host, "--port", a->port, "--idle-exit",
                                        std::to_string(idleExitSeconds)},
                                       logFd);
    ::close(logFd);
    if (!spawned) return {Result::Failed, "cannot start " + program};

    // Whichever process won the address (this one, or another window's at the same moment).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < until) {
        if (Listening(host, a->port)) return {Result::Started, program};
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {Result::Failed,
            program + " did not start listening at " + address + "; see " + logPath};
}

}  // namespace bv
