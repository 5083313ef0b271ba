/*
 * Starts room nodes as child processes that share one Redis, giving each a free port and keeping
 * it only once its own log says that it serves its address.
 */
#include "LocalCluster.h"

namespace bv {

namespace {
void Replace(std::string& s, const std::string& what, const std::string& with) {
    // The search resumes after the inserted text, so a replacement that holds `what` itself cannot
    // loop forever.
    for (auto at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size()))
        s.replace(at, what.size(), with);
}
}  // namespace

int LocalCluster::AddNode(const std::vector<std::string>& flags, const std::string& cpus,
                          const std::string& address) {
    std::vector<std::string> args = {"--host",  "127.0.0.1",  "--port",         "{port}",
                                     "--redis", redis_.Url(), "--node-address", address};
    args.insert(args.end(), flags.begin(), flags.end());
    std::string program = rooms_;
    if (!cpus.empty()) {
        // The program becomes an argument of taskset, ahead of its own flags.
        args.insert(args.begin(), {"-c", cpus, program});
        program = "/usr/bin/taskset";
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        Started s;
        s.port = RedisProcess::FreePort();
        const std::string port = std::to_string(s.port);
        // Copied for each attempt, so that `{port}` is still there to fill in with another port.
        std::vector<std::string> now = args;
        for (std::string& a : now) Replace(a, "{port}", port);
        s.address = address;
        Replace(s.address, "{port}", port);
        s.process = std::make_unique<ChildProcess>(program, now);
        // Registered in the directory, not only listening: ready to be sent clients.
        if (s.process->WaitForLine(" serves " + s.address, 15).empty()) continue;
        nodes_.push_back(std::move(s));
        return static_cast<int>(nodes_.size()) - 1;
    }
    return -1;
}

}  // namespace bv
