/*
 * Counts what the loops do in atomics and renders the totals in the Prometheus text format.
 * Counting is a relaxed add, so it takes no lock; the cost falls on the reader, which adds up the
 * per-loop counts and turns histogram slots into running totals. MetricsText takes counters from
 * the metrics and present states from the gauges its caller filled in. Each value is read by
 * itself, so one answer may mix slightly different moments.
 */
#include "rooms/net/ServerMetrics.h"

#include <cmath>
#include <cstdio>

namespace bv {

namespace {

// 17 significant digits bring any double back exactly, at the price of looks: 0.1 prints as
// 0.10000000000000001. The longest result, with sign and exponent, fits the 32 bytes.
std::string Number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
}

// The format wants these two lines once per metric name, ahead of its samples, so a metric with
// labels calls this once and then appends its series. The help goes in unescaped: it must hold no
// line break or backslash.
std::string Head(const std::string& name, const char* type, const std::string& help) {
    return "# HELP " + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

std::string One(const std::string& name, const char* type, const std::string& help, double v) {
    return Head(name, type, help) + name + " " + Number(v) + "\n";
}

}  // namespace

void LatencyHistogram::Observe(double seconds) {
    // Written as a negation so that NaN, which fails every comparison, counts as 0 just as a
    // negative time does.
    if (!(seconds >= 0)) seconds = 0;
    // Bounds are inclusive: a time equal to a bound stays in that bucket, as the "le" label
    // promises. One past the last bound ends in the extra slot, printed as +Inf.
    std::size_t i = 0;
    while (i < kBounds.size() && seconds > kBounds[i]) ++i;
    counts_[i].fetch_add(1, std::memory_order_relaxed);
    // The sum is kept in whole microseconds so that an integer add will do: 0.0025 s adds 2500.
    microsTotal_.fetch_add(static_cast<std::uint64_t>(std::llround(seconds * 1e6)),
                           std::memory_order_relaxed);
}

std::string LatencyHistogram::Text(const std::string& name, const std::string& help) const {
    std::string out = Head(name, "histogram", help);
    std::uint64_t below = 0;
    for (std::size_t i = 0; i <= kBounds.size(); ++i) {
        // Slots are stored singly but the format wants them cumulative: counts of 2, 0 and 3 print
        // as 2, 2 and 5.
        below += counts_[i].load(std::memory_order_relaxed);
        const std::string le = i < kBounds.size() ? Number(kBounds[i]) : "+Inf";
        out += name + "_bucket{le=\"" + le + "\"} " + std::to_string(below) + "\n";
    }
    out += name + "_sum " + Number(microsTotal_.load(std::memory_order_relaxed) / 1e6) + "\n";
    // Taken from the running total, not a second read, so it equals the +Inf bucket even while
    // other threads observe.
    out += name + "_count " + std::to_string(below) + "\n";
    return out;
}

void ServerMetrics::CountRefusal(int code) {
    // The slot after the last known code gathers every code out of range, negative ones included.
    const std::size_t i = code >= 0 && code < kCodes ? static_cast<std::size_t>(code) : kCodes;
    refusals[i].fetch_add(1, std::memory_order_relaxed);
}

void ServerMetrics::CountRefusedConnection(bool serverFull) {
    (serverFull ? refusedServerFull : refusedPerAddress).fetch_add(1, std::memory_order_relaxed);
}

namespace {

std::uint64_t Sum(const ServerMetrics& m,
                  std::atomic<std::uint64_t> ServerMetrics::LoopCounts::*c) {
    std::uint64_t total = 0;
    for (const auto& loop : m.loops) total += (loop.*c).load(std::memory_order_relaxed);
    return total;
}

}  // namespace

std::uint64_t ServerMetrics::EventsRelayed() const {
    return Sum(*this, &LoopCounts::eventsRelayed);
}
std::uint64_t ServerMetrics::BytesIn() const { return Sum(*this, &LoopCounts::bytesIn); }
std::uint64_t ServerMetrics::BytesOut() const { return Sum(*this, &LoopCounts::bytesOut); }

std::string MetricsText(const ServerMetrics& m, const ServerGauges& g) {
    std::string out = Head("brimvale_connections", "gauge", "Connections open now, by state.");
    out += "brimvale_connections{state=\"handshake\"} " + std::to_string(g.handshaking) + "\n";
    out += "brimvale_connections{state=\"open\"} " + std::to_string(g.open) + "\n";
    out += One("brimvale_connections_accepted_total", "counter", "Connections accepted.",
               static_cast<double>(m.connectionsAccepted.load()));
    out += Head("brimvale_connections_refused_total", "counter",
                "Connections closed at once, by reason.");
    out += "brimvale_connections_refused_total{reason=\"server_full\"} " +
           std::to_string(m.refusedServerFull.load()) + "\n";
    out += "brimvale_connections_refused_total{reason=\"address_full\"} " +
           std::to_string(m.refusedPerAddress.load()) + "\n";
    out += One("brimvale_rooms", "gauge", "Rooms open on this node.", g.rooms);
    out += One("brimvale_events_relayed_total", "counter",
               "Events and remote calls delivered, one per receiver.",
               static_cast<double>(m.EventsRelayed()));
    out += Head("brimvale_bytes_total", "counter", "Bytes read from and written to clients.");
    out += "brimvale_bytes_total{direction=\"in\"} " + std::to_string(m.BytesIn()) + "\n";
    out += "brimvale_bytes_total{direction=\"out\"} " + std::to_string(m.BytesOut()) + "\n";
    out += Head("brimvale_refusals_total", "counter",
                "Requests refused and joins failed, by room error code.");
    bool any = false;
    // Codes never refused are left out; the last slot prints as "other".
    for (std::size_t i = 0; i < m.refusals.size(); ++i) {
        const std::uint64_t n = m.refusals[i].load();
        if (n == 0) continue;
        any = true;
        const std::string code = i < ServerMetrics::kCodes ? std::to_string(i) : "other";
        out += "brimvale_refusals_total{code=\"" + code + "\"} " + std::to_string(n) + "\n";
    }
    // A series that is there from the start, so that a rate over it works from the start.
    if (!any) out += "brimvale_refusals_total{code=\"7\"} 0\n";
    out += One("brimvale_send_queues_dropped_total", "counter",
               "Clients dropped because they stopped reading and their send queue filled.",
               static_cast<double>(m.queuesDropped.load()));
    out += m.joinSeconds.Text("brimvale_join_seconds",
                              "Seconds from a create, join, random join or rejoin to its answer.");
    out += One("brimvale_redis_up", "gauge",
               "1 while the shared room directory is reachable and this node is registered; 0 "
               "without one.",
               g.shared && g.redisUp ? 1 : 0);
    out += One("brimvale_redis_round_trips_total", "counter",
               "Pipelines sent to Redis and answered, or lost on the way.",
               static_cast<double>(m.redisRoundTrips.load()));
    out += One("brimvale_redis_errors_total", "counter",
               "Error answers from Redis and connections to it lost or refused.",
               static_cast<double>(m.redisErrors.load()));
    // The histogram writes its own HELP and TYPE lines, so no Head comes before it.
    out += m.redisSeconds.Text("brimvale_redis_round_trip_seconds",
                               "Seconds from a pipeline sent to Redis to its last answer.");
    out +=
        One("brimvale_draining", "gauge",
            "1 while this node leaves matchmaking and hands its rooms over.", g.draining ? 1 : 0);
    return out;
}

}  // namespace bv
