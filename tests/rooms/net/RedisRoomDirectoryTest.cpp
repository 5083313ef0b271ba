#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "rooms/net/RedisProcess.h"
#include "rooms/net/RedisRoomDirectory.h"

namespace bv {
namespace {

using Kind = SeatAnswer::Kind;

// Every wait is bounded, so that a fault fails the test instead of hanging it.
constexpr double kPatience = 10.0;

bool WaitFor(const std::function<bool()>& done, double seconds = kPatience) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

RoomListing Listing(const std::string& name, PropertyTable lobby = {}, int max = 2) {
    return RoomListing{name, "1.0.0", max, 1, true, true, std::move(lobby), 0};
}

SeatClaim Create(const std::string& name, bool search, PropertyTable lobby = {}) {
    SeatClaim c;
    c.kind = SeatClaim::Kind::Create;
    c.gameVersion = "1.0.0";
    c.listing = Listing(name, lobby);
    c.search = search;
    c.filter = lobby;
    c.maxPlayers = 2;
    return c;
}

SeatClaim ByName(SeatClaim::Kind kind, const std::string& name, std::string reservation = "",
                 std::string game = "1.0.0") {
    SeatClaim c;
    c.kind = kind;
    c.name = name;
    c.gameVersion = std::move(game);
    c.reservation = std::move(reservation);
    if (kind == SeatClaim::Kind::Use) {
        // As a node asks it: its room of two, with the holder counted.
        c.listing = Listing(name);
        c.listing.playerCount = 2;
    }
    return c;
}

std::string Describe(const SeatAnswer& a) {
    switch (a.kind) {
        case Kind::Failed:
            return "failed " + std::to_string(a.code) + " (" + a.message + ")";
        case Kind::Seat:
            return "seat in " + a.room + " at " + a.address + (a.here ? " here" : "");
        case Kind::Created:
            return "created " + a.room;
        case Kind::Used:
            return "used in " + a.room;
        case Kind::Located:
            return "located " + a.room + " at " + a.address + (a.record.empty() ? "" : " to adopt");
        case Kind::Moved:
            return "moved " + a.room + " to " + a.address;
    }
    return "?";
}

TEST(RedisRoomDirectoryUrl, OnlyHostAndPortAreTaken) {
    struct Case {
        const char* url;
        const char* host;  // nullptr: refused
        int port;
    };
    const Case cases[] = {
        {"redis://127.0.0.1:6379", "127.0.0.1", 6379},
        {"redis://cache.internal:7000/", "cache.internal", 7000},
        {"redis://[::1]:6379", "::1", 6379},
        {"redis://127.0.0.1", nullptr, 0},
        {"redis://127.0.0.1:0", nullptr, 0},
        {"redis://127.0.0.1:65536", nullptr, 0},
        {"redis://127.0.0.1:63x9", nullptr, 0},
        {"redis://:6379", nullptr, 0},
        {"http://127.0.0.1:6379", nullptr, 0},
        {"redis://user:secret@127.0.0.1:6379", nullptr, 0},
        {"rediss://cache.internal:6380", "cache.internal", 6380},
        {"rediss://:secret@cache.internal:6380", nullptr, 0},
        {"redisss://cache.internal:6380", nullptr, 0},
    };
    for (const Case& c : cases) {
        std::string host, error;
        int port = 0;
        const bool ok = RedisRoomDirectory::ParseUrl(c.url, host, port, error);
        EXPECT_EQ(ok, c.host != nullptr) << c.url << ": " << error;
        if (ok && c.host) {
            EXPECT_EQ(host, c.host) << c.url;
            EXPECT_EQ(port, c.port) << c.url;
        }
        EXPECT_EQ(error.find("secret"), std::string::npos) << "a password in an error: " << error;
    }
}

class RedisRoomDirectoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!RedisProcess::Installed(why)) GTEST_SKIP() << why;
        ASSERT_TRUE(redis.Start()) << "expected redis-server to start on a free port";
    }

    RedisRoomDirectory& Node(const std::string& address, double reservationSeconds = 10.0) {
        RedisRoomDirectory::Options o{redis.Url(), address, 1.0, reservationSeconds, nullptr, {},
                                      {},          {},      0};
        return Node(o);
    }
    // A node that may not get up: its directory, started.
    RedisRoomDirectory& Started(const RedisRoomDirectory::Options& o) {
        nodes.push_back(std::make_unique<RedisRoomDirectory>(o, [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(logMutex);
            log.push_back(line);
        }));
        RedisRoomDirectory& n = *nodes.back();
        n.Start();
        return n;
    }
    RedisRoomDirectory& Node(const RedisRoomDirectory::Options& o) {
        RedisRoomDirectory& n = Started(o);
        EXPECT_TRUE(WaitFor([&] { return n.Up(); }))
            << "expected " << o.nodeAddress << " to register";
        return n;
    }

    static SeatAnswer Ask(RedisRoomDirectory& node, const SeatClaim& claim) {
        auto promise = std::make_shared<std::promise<SeatAnswer>>();
        auto answer = promise->get_future();
        node.Claim(claim, [promise](SeatAnswer a) { promise->set_value(std::move(a)); });
        if (answer.wait_for(std::chrono::duration<double>(kPatience)) != std::future_status::ready)
            return SeatAnswer{Kind::Failed, -1, "no answer", {}, {}, false, {}};
        return answer.get();
    }

    bool Logged(const std::string& part) {
        std::lock_guard<std::mutex> lock(logMutex);
        for (const std::string& line : log) {
            if (line.find(part) != std::string::npos) return true;
        }
        return false;
    }

    RedisProcess redis;
    std::vector<std::unique_ptr<RedisRoomDirectory>> nodes;
    std::mutex logMutex;
    std::vector<std::string> log;
};

// Searchers on three nodes at the same moment: each either takes the seat of a room that
// waits or lists its own, in one step, so they end up in pairs and no room gets a third.
TEST_F(RedisRoomDirectoryTest, SearchersOnEveryNodeAtOnceEndUpInPairs) {
    RedisRoomDirectory* node[3] = {&Node("ws://a:1"), &Node("ws://b:2"), &Node("ws://c:3")};
    constexpr int kSearchers = 60;
    const PropertyTable lobby{{"random_room", 1}};
    std::vector<std::future<SeatAnswer>> answers;
    std::promise<void> go;
    std::shared_future<void> start = go.get_future().share();
    for (int i = 0; i < kSearchers; ++i) {
        answers.push_back(std::async(std::launch::async, [&, i] {
            start.wait();
            return Ask(*node[i % 3], Create("room-" + std::to_string(i), true, lobby));
        }));
    }
    go.set_value();
    std::map<std::string, int> createdBy;  // room: searcher
    std::map<std::string, int> seats;
    std::vector<SeatAnswer> got;
    for (int i = 0; i < kSearchers; ++i) {
        got.push_back(answers[i].get());
        const SeatAnswer& a = got.back();
        if (a.kind == Kind::Created)
            createdBy[a.room] = i;
        else if (a.kind == Kind::Seat)
            ++seats[a.room];
        else
            ADD_FAILURE() << "searcher " << i << ": expected a seat or a room, got " << Describe(a);
    }
    EXPECT_EQ(createdBy.size(), kSearchers / 2u) << "expected every searcher to have a partner";
    for (int i = 0; i < kSearchers; ++i) {
        const SeatAnswer& a = got[i];
        if (a.kind != Kind::Seat) continue;
        auto creator = createdBy.find(a.room);
        ASSERT_NE(creator, createdBy.end()) << "seat in a room nobody created: " << a.room;
        EXPECT_EQ(seats[a.room], 1) << a.room << " was given to more than one searcher";
        const char* addresses[3] = {"ws://a:1", "ws://b:2", "ws://c:3"};
        EXPECT_EQ(a.address, addresses[creator->second % 3]) << "the node of " << a.room;
        EXPECT_EQ(a.here, creator->second % 3 == i % 3) << a.room;
    }
}

// A private code names one room across the nodes, and its seats are counted across them.
TEST_F(RedisRoomDirectoryTest, ACodeIsUniqueAcrossNodesAndItsSeatsAreCountedThere) {
    RedisRoomDirectory& a = Node("ws://a:1");
    RedisRoomDirectory& b = Node("ws://b:2");
    RedisRoomDirectory& c = Node("ws://c:3");
    auto first = std::async(std::launch::async, [&] { return Ask(a, Create("ann1234", false)); });
    auto second = std::async(std::launch::async, [&] { return Ask(b, Create("ann1234", false)); });
    SeatAnswer x = first.get(), y = second.get();
    EXPECT_EQ((x.kind == Kind::Created) + (y.kind == Kind::Created), 1)
        << "expected one of two creators of a code to get it, got " << Describe(x) << " and "
        << Describe(y);
    const SeatAnswer& lost = x.kind == Kind::Created ? y : x;
    EXPECT_EQ(lost.code, room_error::kNameTaken) << Describe(lost);
    const std::string owner = x.kind == Kind::Created ? "ws://a:1" : "ws://b:2";

    struct Step {
        const char* what;
        SeatClaim claim;
        std::string expected;
    };
    using K = SeatClaim::Kind;
    const std::vector<Step> steps = {
        {"another game version", ByName(K::Join, "ann1234", "", "2.0.0"), "failed 11"},
        {"a code nobody has", ByName(K::Join, "bob0000"), "failed 1"},
        {"the code from a third node", ByName(K::Join, "ann1234"), "seat in ann1234 at " + owner},
        {"the code once its seat is held", ByName(K::Join, "ann1234"), "failed 2"},
        {"a rejoin's look", ByName(K::Locate, "ann1234"), "located ann1234 at " + owner},
    };
    for (const Step& s : steps) {
        std::string got = Describe(Ask(c, s.claim));
        EXPECT_EQ(got.substr(0, s.expected.size()), s.expected) << s.what << ": got " << got;
    }
}

// A reservation is spent once; one that runs out frees its seat, and is no good after.
TEST_F(RedisRoomDirectoryTest, AReservationWorksOnceAndRunsOut) {
    RedisRoomDirectory& host = Node("ws://host:1", 0.5);
    RedisRoomDirectory& other = Node("ws://other:2", 0.5);
    using K = SeatClaim::Kind;
    ASSERT_EQ(Ask(host, Create("once1234", false)).kind, Kind::Created);
    SeatAnswer seat = Ask(other, ByName(K::Join, "once1234"));
    ASSERT_EQ(seat.kind, Kind::Seat) << Describe(seat);
    EXPECT_FALSE(seat.here);
    SeatAnswer used = Ask(host, ByName(K::Use, "once1234", seat.reservation));
    EXPECT_EQ(used.kind, Kind::Used) << Describe(used);
    // The use counted its holder in the same step as it spent the reservation, so its second
    // use finds the room full rather than a seat of its own.
    SeatAnswer again = Ask(host, ByName(K::Use, "once1234", seat.reservation));
    EXPECT_EQ(Describe(again).substr(0, 8), "failed 2") << Describe(again);

    ASSERT_EQ(Ask(host, Create("late1234", false)).kind, Kind::Created);
    SeatAnswer held = Ask(other, ByName(K::Join, "late1234"));
    ASSERT_EQ(held.kind, Kind::Seat) << Describe(held);
    EXPECT_EQ(Ask(other, ByName(K::Join, "late1234")).code, room_error::kRoomFull);
    SeatAnswer next;
    EXPECT_TRUE(WaitFor([&] {
        next = Ask(other, ByName(K::Join, "late1234"));
        return next.kind == Kind::Seat;
    })) << "expected the seat back once the reservation ran out, got "
        << Describe(next);
    SeatAnswer stale = Ask(host, ByName(K::Use, "late1234", held.reservation));
    EXPECT_EQ(stale.code, room_error::kRoomFull)
        << "expected a lapsed reservation to be no good while the room's seat is held again, "
           "got "
        << Describe(stale);
}

// The listings follow the rooms: full rooms are not found at random, closed ones not by
// name, and a removed one not at all.
TEST_F(RedisRoomDirectoryTest, ListingsFollowTheRooms) {
    RedisRoomDirectory& host = Node("ws://host:1");
    RedisRoomDirectory& other = Node("ws://other:2");
    using K = SeatClaim::Kind;
    const PropertyTable lobby{{"random_room", 1}};
    RoomListing room = Listing("listed1", lobby);
    ASSERT_TRUE(host.Add(room));
    EXPECT_FALSE(host.Add(room)) << "expected a second listing of one name to be refused";
    SeatClaim random;
    random.kind = K::Random;
    random.gameVersion = "1.0.0";
    random.filter = lobby;
    random.maxPlayers = 2;
    SeatClaim otherFilter = random;
    otherFilter.filter = {{"random_room", 2}};

    struct Step {
        const char* what;
        std::function<void()> change;
        SeatClaim claim;
        std::string expected;
    };
    const std::vector<Step> steps = {
        {"another filter", [] {}, otherFilter, "failed 5"},
        {"full of players",
         [&] {
             room.playerCount = 2;
             host.Update(room);
         },
         random, "failed 5"},
        {"a seat free again",
         [&] {
             room.playerCount = 1;
             host.Update(room);
         },
         random, "seat in listed1 at ws://host:1"},
        {"closed",
         [&] {
             room.playerCount = 0;
             room.isOpen = false;
             host.Update(room);
         },
         ByName(K::Join, "listed1"), "failed 3"},
        {"removed", [&] { host.Remove("listed1"); }, ByName(K::Join, "listed1"), "failed 1"},
    };
    for (const Step& s : steps) {
        s.change();
        // Writes go through in order on the host's one connection; a look through it comes
        // after them.
        Ask(host, ByName(K::Locate, "listed1"));
        std::string got = Describe(Ask(other, s.claim));
        EXPECT_EQ(got.substr(0, s.expected.size()), s.expected) << s.what << ": got " << got;
    }
}

// Redis lost: claims are refused at once with their own code, said once in the log; Redis
// back: the node registers again and lists the rooms it kept.
TEST_F(RedisRoomDirectoryTest, ANodeRefusesClaimsWithoutRedisAndListsItsRoomsAgainAfter) {
    RedisRoomDirectory& host = Node("ws://host:1");
    RedisRoomDirectory& other = Node("ws://other:2");
    using K = SeatClaim::Kind;
    ASSERT_TRUE(host.Add(Listing("kept1234")));
    // The listing goes out on the host's own connection; a look through it comes after it.
    Ask(host, ByName(K::Locate, "kept1234"));
    EXPECT_EQ(Ask(other, ByName(K::Join, "kept1234")).kind, Kind::Seat);

    redis.Kill();
    SeatAnswer refused;
    EXPECT_TRUE(WaitFor([&] {
        refused = Ask(other, ByName(K::Join, "kept1234"));
        return refused.code == room_error::kDirectoryUnavailable;
    })) << "expected claims refused with code 12, got "
        << Describe(refused);
    EXPECT_TRUE(WaitFor([&] { return !host.Up(); }));
    EXPECT_TRUE(Logged("lost")) << "expected the loss in the log";

    ASSERT_TRUE(redis.Start()) << "expected redis-server to start again on its port";
    EXPECT_TRUE(WaitFor([&] { return host.Up() && other.Up(); })) << "expected both back";
    EXPECT_TRUE(Logged("room directory back at")) << "expected the return in the log";
    Ask(host, ByName(K::Locate, "kept1234"));
    SeatAnswer seat = Ask(other, ByName(K::Join, "kept1234"));
    EXPECT_EQ(Describe(seat).substr(0, 28), "seat in kept1234 at ws://hos")
        << "expected the kept room listed again, got " << Describe(seat);
}

// A Redis that takes only TLS and only its one user's password: a node with the CA, the
// user and the password registers and pairs; each thing it lacks keeps it out, says why in
// the log, and never says the password.
class SecureRedis : public RedisRoomDirectoryTest {
  protected:
    void SetUp() override {
        std::string why;
        if (!RedisProcess::Installed(why)) GTEST_SKIP() << why;
        if (!redis.MakeCertificate("redis", "DNS:localhost") ||
            !redis.MakeCertificate("stranger", "DNS:localhost"))
            GTEST_SKIP() << "no openssl program to make a certificate";
        ca = redis.Folder() + "/redis-cert.pem";
        redis.RequireTlsAndAuth(ca, redis.Folder() + "/redis-key.pem", "bvnode", kPassword);
        ASSERT_TRUE(redis.Start()) << "expected redis-server to start with TLS";
    }
    RedisRoomDirectory::Options Options(const std::string& address) const {
        return {"rediss://localhost:" + std::to_string(redis.Port()),
                address,
                1.0,
                10.0,
                nullptr,
                ca,
                "bvnode",
                kPassword,
                0};
    }
    static constexpr const char* kPassword = "s3cret-Wq7";
    std::string ca;
};

TEST_F(SecureRedis, ANodeWithTheCaUserAndPasswordPairsAndEveryLackKeepsItOut) {
    RedisRoomDirectory& host = Node(Options("ws://host:1"));
    RedisRoomDirectory& other = Node(Options("ws://other:2"));
    ASSERT_EQ(Ask(host, Create("tls1234", false)).kind, Kind::Created);
    SeatAnswer seat = Ask(other, ByName(SeatClaim::Kind::Join, "tls1234"));
    EXPECT_EQ(Describe(seat).substr(0, 28), "seat in tls1234 at ws://host") << Describe(seat);

    struct Case {
        const char* what;
        std::function<void(RedisRoomDirectory::Options&)> change;
        const char* logged;  // part of the reason in the log
    };
    const Case cases[] = {
        {"a wrong password", [](auto& o) { o.password = "guess"; }, "WRONGPASS"},
        {"no password", [](auto& o) { o.password.clear(); }, "NOAUTH"},
        {"the default user", [](auto& o) { o.user.clear(); }, "WRONGPASS"},
        {"another CA", [&](auto& o) { o.caFile = redis.Folder() + "/stranger-cert.pem"; },
         "certificate verify failed"},
        {"an address the certificate does not name",
         [&](auto& o) { o.url = "rediss://127.0.0.1:" + std::to_string(redis.Port()); },
         "certificate verify failed"},
        {"no TLS", [&](auto& o) { o.url = "redis://localhost:" + std::to_string(redis.Port()); },
         "cannot be reached"},
    };
    for (const Case& c : cases) {
        {
            std::lock_guard<std::mutex> lock(logMutex);
            log.clear();
        }
        RedisRoomDirectory::Options o = Options(std::string("ws://") + c.what + ":3");
        c.change(o);
        RedisRoomDirectory& node = Started(o);
        EXPECT_TRUE(WaitFor([&] { return Logged(c.logged); }))
            << c.what << ": expected \"" << c.logged << "\" in the log";
        EXPECT_FALSE(node.Up()) << c.what << ": expected the node kept out";
        EXPECT_EQ(Ask(node, ByName(SeatClaim::Kind::Join, "tls1234")).code,
                  room_error::kDirectoryUnavailable)
            << c.what;
        node.Stop();
    }
    std::lock_guard<std::mutex> lock(logMutex);
    for (const std::string& line : log)
        EXPECT_EQ(line.find(kPassword), std::string::npos) << "the password in the log: " << line;
}

TEST(RedisCredentials, FromAFileOrElseFromTheEnvironment) {
    const std::string file = ::testing::TempDir() + "redis_credentials_25";
    struct Case {
        const char* content;  // nullptr: no file at all
        const char* user;
        const char* password;  // nullptr: refused
    };
    const Case cases[] = {
        {"only-a-password\n", "", "only-a-password"},
        {"bvnode\r\npass word\r\n", "bvnode", "pass word"},
        {"\nbvnode\n\npw\n\n", "bvnode", "pw"},
        {"", "", nullptr},
        {"a\nb\nc\n", "", nullptr},
        {nullptr, "", nullptr},
    };
    for (const Case& c : cases) {
        std::remove(file.c_str());
        if (c.content) std::ofstream(file) << c.content;
        std::string user, password, error;
        const bool ok = RedisConnection::LoadCredentials(file, user, password, error);
        EXPECT_EQ(ok, c.password != nullptr) << (c.content ? c.content : "(no file)") << error;
        if (ok && c.password) {
            EXPECT_EQ(user, c.user);
            EXPECT_EQ(password, c.password);
        }
    }
    std::remove(file.c_str());
    ::setenv("BRIMVALE_REDIS_USER", "envuser", 1);
    ::setenv("BRIMVALE_REDIS_PASSWORD", "envpass", 1);
    std::string user, password, error;
    EXPECT_TRUE(RedisConnection::LoadCredentials("", user, password, error)) << error;
    EXPECT_EQ(user + " " + password, "envuser envpass");
    ::unsetenv("BRIMVALE_REDIS_PASSWORD");
    EXPECT_FALSE(RedisConnection::LoadCredentials("", user, password, error))
        << "expected a user without a password refused";
    ::unsetenv("BRIMVALE_REDIS_USER");
    EXPECT_TRUE(RedisConnection::LoadCredentials("", user, password, error));
    EXPECT_EQ(user + password, "");
}

}  // namespace
}  // namespace bv
