/*
 * Runs a program as a child process with its output and error streams joined in one pipe, and lets
 * a test wait for a line or for the exit. ReadSome splits what arrives into lines_ for both
 * WaitForLine and Wait, until DiscardOutput gives the pipe to a thread. Once the child is reaped
 * pid_ is -1, and later calls to Kill and Wait leave that number alone.
 */
#include "ChildProcess.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>

namespace bv {

ChildProcess::ChildProcess(const std::string& program, const std::vector<std::string>& args) {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(fds[1], 1);
        dup2(fds[1], 2);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(program.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    // While the parent held this end open, reading would never reach end of file, even after the
    // child's exit.
    close(fds[1]);
    fd_ = fds[0];
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0) {
        Kill(SIGKILL);
        if (drain_.joinable()) {
            // Blocking is fine here, since the child was just sent SIGKILL and the thread keeps
            // emptying the pipe.
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        } else {
            Wait(10);
        }
    }
    if (drain_.joinable()) drain_.join();
    if (fd_ >= 0) close(fd_);
}

void ChildProcess::DiscardOutput() {
    int fd = fd_;
    // From here on the thread owns the descriptor and closes it; -1 keeps ReadSome and the
    // destructor away from it.
    fd_ = -1;
    drain_ = std::thread([fd] {
        char buf[4096];
        while (read(fd, buf, sizeof buf) > 0) {
        }
        close(fd);
    });
}

bool ChildProcess::ReadSome(int timeoutMs) {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[4096];
    ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) {
        close(fd_);
        fd_ = -1;
        return false;
    }
    partial_.append(buf, static_cast<std::size_t>(n));
    std::size_t nl;
    // An unfinished last line stays in partial_ until its newline arrives.
    while ((nl = partial_.find('\n')) != std::string::npos) {
        lines_.push_back(partial_.substr(0, nl));
        partial_.erase(0, nl + 1);
    }
    return true;
}

std::string ChildProcess::WaitForLine(const std::string& needle, double seconds) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        // scanned_ outlasts the call, so the next search starts after the last match and no line
        // is returned twice.
        for (; scanned_ < lines_.size(); ++scanned_) {
            if (lines_[scanned_].find(needle) != std::string::npos) return lines_[scanned_++];
        }
        if (std::chrono::steady_clock::now() >= until) return "";
        // False may just mean 50 ms of silence; only a closed pipe ends the wait early.
        if (!ReadSome(50) && fd_ < 0) return "";
    }
}

void ChildProcess::Kill(int signal) {
    if (pid_ > 0) kill(pid_, signal);
}

int ChildProcess::Wait(double seconds) {
    if (pid_ <= 0) return -1;
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return status;
        }
        // Reading while waiting keeps the child from blocking on a full pipe and never exiting.
        ReadSome(20);
    }
    return -1;
}

}  // namespace bv
