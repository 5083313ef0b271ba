#pragma once
// The room directory that several nodes of the service share, in Redis. Each node keeps its
// own rooms in memory for the decisions it can make alone (which of its event loops holds a
// room, how many rooms it holds) and writes their listings through to Redis; the steps that
// involve every node (a seat by name, a random seat, a name unique across nodes, a reservation
// spent) are Lua scripts, each atomic in Redis. One thread of its own talks to Redis, so the
// event loops never wait on a round trip: they queue, and claims are answered through their
// callbacks. The node renews a key with a short expiry; a node whose key lapsed is dead, and
// its rooms leave the directory. When Redis is out of reach, claims fail at once with
// room_error::kDirectoryUnavailable, and the node registers and lists its rooms again when it
// is back.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

#include "rooms/MemoryRoomDirectory.h"
#include "rooms/net/RedisConnection.h"
#include "rooms/net/ServerMetrics.h"

struct redisReply;

namespace bv {

class RedisRoomDirectory : public RoomDirectory {
  public:
    using LogFn = std::function<void(const std::string&)>;
    struct Options {
        std::string url;          // redis://host:port, or rediss://host:port over TLS
        std::string nodeAddress;  // where clients reach this node
        double nodeExpirySeconds = 3.0;
        double reservationExpirySeconds = 10.0;
        ServerMetrics* metrics = nullptr;  // round trips and errors counted here when given
        std::string caFile;                // for rediss://: the CA of the server's certificate
        std::string user;                  // AUTH's, when `password` is set
        std::string password;
        // How long the names of this node's rooms stay taken after its registration lapsed.
        double codeHoldSeconds = 0;
        // Seats held on other nodes for one address group at once; one never used counts
        // for `unusedReservationSeconds` after it was given.
        int maxReservationsPerAddress = 2;
        double unusedReservationSeconds = 30;
        // The budget of failed joins of the codes of one name part, shared by every node:
        // as AddressLedger keeps it for one node.
        int joinFailuresFreePerName = 32;
        double joinFailureDelayMaxPerName = 1;
        double nameForgetSeconds = 900;
        // A pipeline to Redis goes at most this long after the one before: under load one
        // pipeline carries several steps.
        double gatherSeconds = 0.0005;
    };

    RedisRoomDirectory(Options options, LogFn log);
    // Stop()s first.
    ~RedisRoomDirectory() override;
    RedisRoomDirectory(const RedisRoomDirectory&) = delete;
    RedisRoomDirectory& operator=(const RedisRoomDirectory&) = delete;

    // Host and port of a redis://host:port or rediss://host:port URL (`tls` set for the
    // second); false with `error` set for anything else, a user or password in it included.
    static bool ParseUrl(const std::string& url, std::string& host, int& port, std::string& error,
                         bool* tls = nullptr);
    // Starts the thread that connects, registers the node and serves the queue.
    void Start();
    // Takes the node and its rooms out of the directory when Redis is there, answers what
    // is still queued with kDirectoryUnavailable and ends the thread. No claim is answered
    // after it.
    void Stop();
    // Registered and reachable now.
    bool Up() const;
    const std::string& NodeId() const { return node_; }
    // This node leaves random matchmaking for good: its rooms are found by name only.
    void Drain();
    bool Draining() const;
    // Seconds since a Redis this node had reached was lost; 0 while it is there.
    double UnreachableFor() const;

    bool Add(const RoomListing& listing) override;
    void Update(const RoomListing& listing) override;
    void Remove(const std::string& name) override;
    bool Contains(const std::string& name) const override;
    std::optional<RoomListing> Find(const std::string& name) const override;
    std::optional<std::string> FindRandom(const std::string& gameVersion,
                                          const PropertyTable& filter,
                                          int maxPlayers) const override;
    std::optional<std::string> AddUnlessWaiting(const RoomListing& listing,
                                                const PropertyTable& filter, bool& added) override;
    std::size_t Count() const override;
    bool Shared() const override { return true; }
    // As of the last renewal; this node's own at least.
    std::vector<std::string> NodeAddresses() const override;
    // SHA-256, in hex: a room's tokens are kept in Redis only so while it moves between nodes.
    std::string Digest(const std::string& secret) const override;
    void Claim(const SeatClaim& claim, std::function<void(SeatAnswer)> done) override;
    void Seated(const std::string& room, const std::string& reservation) override;
    void Seated(const RoomListing& listing, const std::string& reservation) override;

  private:
    struct Job {
        std::vector<std::string> args;
        // With the reply, on the Redis thread; null for writes whose reply says nothing.
        std::function<void(const redisReply&)> answer;
        // Instead of `answer` when the connection went before the reply came.
        std::function<void()> lost;
    };

    void Run();
    bool Connect();
    void Disconnect(const std::string& why);
    // Sends the jobs in one pipeline and hands each its reply; false when the connection
    // failed on the way (every job without a reply has then been told it is lost).
    bool Send(std::vector<Job>& jobs);
    // The node's key renewed; a node whose key had lapsed lists its rooms again.
    bool Renew();
    // Reads the addresses of the registered nodes, for the welcome of a client.
    void ReadNodeAddresses();
    // What registers this node and lists every room of it, for a fresh connection.
    std::vector<Job> Registration();
    // Keeps the names of this node's rooms taken for a while after its registration lapses.
    Job HoldJob() const;
    Job ListJob(const RoomListing& listing, std::function<void(const redisReply&)> answer = {});
    std::vector<std::string> Script(int which, std::vector<std::string> args) const;
    // Queues a write through; dropped while Redis is out of reach (the listing goes again on
    // registration).
    void Write(std::vector<std::string> args);
    // The room's count and state written, with the reservation its new player spent if any.
    void WriteCount(const RoomListing& listing, const std::string& reservation);
    // What Redis holds of the room is not known for sure any more: the next update writes.
    void Untold(const std::string& room);
    SeatAnswer Read(const SeatClaim& claim, const redisReply& reply);
    // A claim's answer {'fail', code, ...} as the engine is told it.
    SeatAnswer Failure(const SeatClaim& claim, const redisReply& reply);
    std::string NewToken();
    long long Millis(double seconds) const;
    void CountError();

    Options options_;
    LogFn log_;
    std::string host_;
    int port_ = 0;
    std::string node_;

    // Guards everything below it; the local directory changes with its writes in one step,
    // so that a registration lists exactly what the queued writes had not yet said.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    MemoryRoomDirectory local_;
    std::deque<Job> queue_;
    // Listed by a create claim, not yet added: the event loop that will open each. A seat in
    // one of them may be handed out before that loop has opened it.
    std::unordered_map<std::string, int> claimed_;
    // What Redis holds (or will, once the queue is sent) of each room's count and state, as
    // this node, the only one that writes them, last wrote them: an update that would write
    // the same again is left out.
    struct Told {
        int players = 0;
        bool open = false;
        bool visible = false;
        static Told Of(const RoomListing& l) { return {l.playerCount, l.isOpen, l.isVisible}; }
        bool operator==(const Told& o) const {
            return players == o.players && open == o.open && visible == o.visible;
        }
    };
    std::unordered_map<std::string, Told> told_;
    std::vector<std::string> nodeAddresses_;  // of the registered nodes, at the last renewal
    bool up_ = false;                         // claims are taken
    bool writing_ = false;  // writes are queued: from the registration's listing on
    bool stopping_ = false;
    bool started_ = false;
    bool draining_ = false;
    std::chrono::steady_clock::time_point downSince_;  // when a registered node lost Redis

    // The Redis thread's own.
    std::thread thread_;
    std::unique_ptr<RedisConnection> context_;
    bool tls_ = false;
    std::vector<std::string> shas_;
    bool downLogged_ = false;
    bool everUp_ = false;
};

}  // namespace bv
