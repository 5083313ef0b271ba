/*
 * Runs a private Redis server as a child process on a loopback port, with a temporary folder of
 * its own that goes when the object does. Start picks a port, launches the server and returns once
 * it reports that it is ready; Query then asks it through redis-cli with the same port and
 * credentials. Certificates and RequireTlsAndAuth have to come before Start, since the server gets
 * them on its command line. Kill keeps the port and the folder, so a later Start tries the same
 * address first.
 */
#include "rooms/net/RedisProcess.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include "rooms/e2e/ChildProcess.h"

namespace bv {

namespace {
constexpr const char* kProgram = "/usr/bin/redis-server";
}  // namespace

// Binds to port 0, for which the kernel picks a free port, and reads the choice back. The socket
// is closed again before the return, so the port is free but not reserved. Returns 0 if the bind
// or the lookup fails.
int RedisProcess::FreePort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(fd);
    return port;
}

RedisProcess::RedisProcess() {
    std::string t = (std::filesystem::temp_directory_path() / "bv-redis-XXXXXX").string();
    // mkdtemp writes the final name over the X's in `t`. An empty folder_ records that no folder
    // was made.
    folder_ = ::mkdtemp(t.data()) ? t : std::string();
}

RedisProcess::~RedisProcess() {
    // The server goes before the folder it was given to work in. The error code keeps remove_all
    // from throwing out of a destructor.
    process_.reset();
    std::error_code ec;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

bool RedisProcess::Installed(std::string& why) {
    if (::access(kProgram, X_OK) == 0) return true;
    why = std::string(kProgram) + " is not installed (scripts/setup installs it)";
    return false;
}

bool RedisProcess::Start() {
    // Another test may take the port between the look and the bind: then another one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The first attempt keeps a port from an earlier run, so clients find a restarted server
        // where it was; only a retry moves to another.
        if (port_ == 0 || attempt > 0) port_ = FreePort();
        std::vector<std::string> args{"--bind", "127.0.0.1",    "--dir", folder_,       "--save",
                                      "",       "--appendonly", "no",    "--daemonize", "no"};
        if (cert_.empty()) {
            args.insert(args.end(), {"--port", std::to_string(port_)});
        } else {
            // Port 0 turns the plain listener off. The certificate is self-signed and so serves as
            // its own CA. With the default user off, a client must log in as user_, who may run
            // all commands on all keys and channels.
            args.insert(args.end(), {"--port",
                                     "0",
                                     "--tls-port",
                                     std::to_string(port_),
                                     "--tls-cert-file",
                                     cert_,
                                     "--tls-key-file",
                                     key_,
                                     "--tls-ca-cert-file",
                                     cert_,
                                     "--tls-auth-clients",
                                     "no",
                                     "--user",
                                     "default",
                                     "off",
                                     "--user",
                                     user_,
                                     "on",
                                     ">" + password_,
                                     "~*",
                                     "&*",
                                     "+@all"});
        }
        process_ = std::make_unique<ChildProcess>(kProgram, args);
        // An empty result means the ready line never came, as when the port was taken; the process
        // is dropped and the next attempt begins.
        if (!process_->WaitForLine("Ready to accept connections", 10).empty()) {
            process_->DiscardOutput();
            return true;
        }
        process_.reset();
    }
    return false;
}

// Writes a self-signed pair into the folder: the name "server" gives server-cert.pem and
// server-key.pem. `names` is in openssl's form, such as IP:127.0.0.1. The key has no passphrase,
// so the server can load it unattended.
bool RedisProcess::MakeCertificate(const std::string& name, const std::string& names) const {
    const std::string base = folder_ + "/" + name;
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=" + name +
                             " -addext subjectAltName=" + names + " -keyout " + base +
                             "-key.pem -out " + base + "-cert.pem >/dev/null 2>&1";
    return std::system(make.c_str()) == 0;
}

void RedisProcess::RequireTlsAndAuth(std::string cert, std::string key, std::string user,
                                     std::string password) {
    // A non-empty cert_ is what switches both Start and Query to TLS.
    cert_ = std::move(cert);
    key_ = std::move(key);
    user_ = std::move(user);
    password_ = std::move(password);
}

std::string RedisProcess::Query(const std::vector<std::string>& words) const {
    std::vector<std::string> args{"-h", "127.0.0.1", "-p", std::to_string(port_), "--raw"};
    if (!cert_.empty())
        args.insert(args.end(), {"--tls", "--cacert", cert_, "--user", user_, "--pass", password_,
                                 "--no-auth-warning"});
    args.insert(args.end(), words.begin(), words.end());
    ChildProcess cli("/usr/bin/redis-cli", args);
    // No line holds a newline: this reads every line up to the end of the output.
    cli.WaitForLine("\n", 10);
    cli.Wait(10);
    std::string out;
    // An empty answer is printed as one empty line.
    for (const std::string& line : cli.Lines()) {
        // Empty lines inside an answer are dropped too: "a", "", "b" comes back as "a\nb\n".
        if (!line.empty()) out += line + "\n";
    }
    return out;
}

int RedisProcess::Pid() const { return process_ ? process_->Pid() : -1; }

void RedisProcess::Kill() {
    if (!process_) return;
    // SIGKILL leaves the server no chance to shut down in order, as in a crash. The wait lets it
    // end before the process object goes.
    process_->Kill(SIGKILL);
    process_->Wait(10);
    process_.reset();
}

}  // namespace bv
