#pragma once
// A child process of a test with its output read line by line, killed when the test ends.

#include <sys/types.h>

#include <string>
#include <thread>
#include <vector>

namespace bv {

class ChildProcess {
  public:
    ChildProcess(const std::string& program, const std::vector<std::string>& args);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits up to `seconds` for a line (stdout or stderr) that holds `needle`; answers it or "".
    std::string WaitForLine(const std::string& needle, double seconds);
    void Kill(int signal);
    pid_t Pid() const { return pid_; }
    // Waits up to `seconds` for the exit; its status as from waitpid, or -1.
    int Wait(double seconds);
    const std::vector<std::string>& Lines() const { return lines_; }
    // From now on the output is read and dropped on a thread of its own, so that a chatty
    // child never blocks on a full pipe. No other call may read after this.
    void DiscardOutput();

  private:
    bool ReadSome(int timeoutMs);
    pid_t pid_ = -1;
    int fd_ = -1;
    std::string partial_;
    std::vector<std::string> lines_;
    std::size_t scanned_ = 0;
    std::thread drain_;
};

}  // namespace bv
