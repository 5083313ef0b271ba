#pragma once
// A real redis-server for a test: on a free loopback port, in a scratch folder of its own,
// without persistence, killed when the test ends. Started again on the same port after a
// Kill(), as a Redis that came back.

#include <memory>
#include <string>
#include <vector>

namespace bv {

class ChildProcess;

class RedisProcess {
  public:
    RedisProcess();
    ~RedisProcess();
    RedisProcess(const RedisProcess&) = delete;
    RedisProcess& operator=(const RedisProcess&) = delete;

    // False, with the reason, when redis-server is not installed.
    static bool Installed(std::string& why);
    // A self-signed certificate for these subject names ("DNS:localhost,IP:127.0.0.1") made
    // with the openssl program in Folder(), as NAME-cert.pem and NAME-key.pem; false without it.
    bool MakeCertificate(const std::string& name, const std::string& names) const;
    const std::string& Folder() const { return folder_; }
    // A loopback port that nothing listened on a moment ago.
    static int FreePort();
    // From the next Start on: only TLS (this certificate and key) and only the user `user`
    // with `password` (the default user is off).
    void RequireTlsAndAuth(std::string cert, std::string key, std::string user,
                           std::string password);
    // True once it accepts connections.
    bool Start();
    void Kill();
    // What redis-cli prints for one command with these words (shell-free), one reply a line, ""
    // when there is none.
    std::string Query(const std::vector<std::string>& words) const;
    std::string Url() const {
        return (cert_.empty() ? "redis://127.0.0.1:" : "rediss://127.0.0.1:") +
               std::to_string(port_);
    }
    int Port() const { return port_; }
    // The server's process id, or -1 when it is not running.
    int Pid() const;

  private:
    std::unique_ptr<ChildProcess> process_;
    std::string folder_;
    int port_ = 0;
    std::string cert_, key_, user_, password_;
};

}  // namespace bv
