#pragma once
// The room server's figures for an operator: counters and gauges that every event loop and the
// Redis thread bump without a lock, and their text in the Prometheus exposition format, which
// the admin address serves at /metrics.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace bv {

// Seconds, as a cumulative histogram of fixed bounds.
class LatencyHistogram {
  public:
    static constexpr std::array<double, 12> kBounds = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                       0.1,   0.25,   0.5,   1.0,  2.5,   5.0};
    void Observe(double seconds);
    // The histogram's lines under `name`, with its HELP and TYPE.
    std::string Text(const std::string& name, const std::string& help) const;

  private:
    std::array<std::atomic<std::uint64_t>, kBounds.size() + 1> counts_{};  // the last: above all
    std::atomic<std::uint64_t> microsTotal_{0};
};

struct ServerMetrics {
    // Room error codes go up to this; any other is counted as code "other".
    static constexpr int kCodes = 32;

    void CountRefusal(int code);
    void CountRefusedConnection(bool serverFull);

    // What an event loop counts at every message, in a cache line of its own for each loop:
    // loops that shared one would pass it between their cores at every message.
    struct alignas(64) LoopCounts {
        std::atomic<std::uint64_t> eventsRelayed{0};  // events and remote calls, per receiver
        std::atomic<std::uint64_t> bytesIn{0};
        std::atomic<std::uint64_t> bytesOut{0};
    };
    static constexpr std::size_t kLoopSlots = 64;  // loops past this many share a slot
    LoopCounts& Loop(int index) { return loops[static_cast<std::size_t>(index) % kLoopSlots]; }
    // The sums over every loop.
    std::uint64_t EventsRelayed() const;
    std::uint64_t BytesIn() const;
    std::uint64_t BytesOut() const;

    std::array<LoopCounts, kLoopSlots> loops{};
    std::atomic<std::uint64_t> queuesDropped{0};  // clients dropped for a full send queue
    std::atomic<std::uint64_t> connectionsAccepted{0};
    std::atomic<std::uint64_t> refusedServerFull{0};
    std::atomic<std::uint64_t> refusedPerAddress{0};
    std::array<std::atomic<std::uint64_t>, kCodes + 1> refusals{};  // the last: other codes
    LatencyHistogram joinSeconds;  // from a join, create, random join or rejoin to its answer
    std::atomic<std::uint64_t> redisRoundTrips{0};
    std::atomic<std::uint64_t> redisErrors{0};  // error answers and lost connections
    LatencyHistogram redisSeconds;
};

// What the metrics text reads at the moment of a scrape besides the counters.
struct ServerGauges {
    int handshaking = 0;
    int open = 0;  // past the handshake
    int rooms = 0;
    bool shared = false;
    bool redisUp = false;
    bool draining = false;
};

std::string MetricsText(const ServerMetrics& m, const ServerGauges& g);

}  // namespace bv
