#pragma once
// A room service of several nodes on this machine, for tests and benchmarks: a real
// redis-server (RedisProcess) and real brimvale-rooms nodes sharing it, each on a free port of
// 127.0.0.1 (a port that another program takes first is tried again on another). Everything it
// started is killed when it goes.

#include <memory>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "rooms/net/RedisProcess.h"

namespace bv {

class LocalCluster {
  public:
    explicit LocalCluster(std::string rooms) : rooms_(std::move(rooms)) {}

    RedisProcess& Redis() { return redis_; }
    // One more node with these flags besides its address and Redis's, pinned to `cpus` (a
    // taskset list) when given; its index, or -1 when it did not start. `address` is the
    // address it gives its clients, `{port}` standing for its port.
    int AddNode(const std::vector<std::string>& flags = {}, const std::string& cpus = "",
                const std::string& address = "ws://127.0.0.1:{port}");

    ChildProcess& Node(std::size_t i) { return *nodes_[i].process; }
    std::size_t Nodes() const { return nodes_.size(); }
    int NodePort(std::size_t i) const { return nodes_[i].port; }
    // The address node `i` gives its clients.
    const std::string& Address(std::size_t i) const { return nodes_[i].address; }

  private:
    struct Started {
        std::unique_ptr<ChildProcess> process;
        int port = 0;
        std::string address;
    };

    std::string rooms_;
    RedisProcess redis_;
    std::vector<Started> nodes_;
};

}  // namespace bv
