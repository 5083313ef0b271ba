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
    // A loopback port that nothing listened on a moment ago.
    static int FreePort();
    // True once it accepts connections.
    bool Start();
    void Kill();
    // What redis-cli prints for one command with these words (shell-free), one reply a line, ""
    // when there is none.
    std::string Query(const std::vector<std::string>& words) const;
    std::string Url() const { return "redis://127.0.0.1:" + std::to_string(port_); }
    int Port() const { return port_; }

  private:
    std::unique_ptr<ChildProcess> process_;
    std::string folder_;
    int port_ = 0;
};

}  // namespace bv
