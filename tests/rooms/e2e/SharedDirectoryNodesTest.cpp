// Real brimvale-rooms nodes sharing one real redis-server, spoken to by raw clients: what a
// node answers for a room another node holds, and what each node does when another node or
// Redis itself goes away.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "ChildProcess.h"
#include "RawClient.h"
#include "rooms/net/RedisProcess.h"

namespace bv {
namespace {

using json = nlohmann::json;

// Seconds. Waits end as soon as their condition holds, so the length is felt only when something
// fails.
constexpr double kPatience = 15.0;
// How long a node that stopped renewing its registration still counts as alive.
constexpr double kNodeExpiry = 1.0;

struct Node {
    std::unique_ptr<ChildProcess> process;
    int port = 0;
    std::string Address() const { return "ws://127.0.0.1:" + std::to_string(port); }
};

// Polls every 50 ms. The deadline is looked at only after a failed try, so done() runs at least
// once, and a slow done() can overrun the limit.
bool Eventually(const std::function<bool()>& done, double seconds = kPatience) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A client of one node that says hello and reads the answers as JSON; from `source`, another
// address of the loopback range, when given.
struct Client {
    RawClient raw;
    explicit Client(int port, const char* source = nullptr) : raw(port, 0, source) {
        raw.Send(R"({"t":"hello","v":1,"game":"1.0.0"})");
        EXPECT_EQ(Next().value("t", ""), "welcome");
    }
    explicit Client(const Node& node) : Client(node.port) {}
    json Next() {
        std::string text = raw.Read();
        return text.empty() ? json{{"t", "closed"}} : json::parse(text);
    }
    // The next message of one of these types, skipping others (a bounded number of them).
    json Await(std::initializer_list<const char*> types) {
        for (int i = 0; i < 64; ++i) {
            json m = Next();
            for (const char* t : types) {
                if (m["t"] == t) return m;
            }
            if (m["t"] == "closed") return m;
        }
        return json{{"t", "nothing"}};
    }
    json Ask(const json& request) {
        raw.Send(request.dump());
        return Await({"joined", "join_failed", "redirect", "error"});
    }
};

// A TCP link to Redis that the test can cut, as a network partition between one node and
// Redis would: every connection through it is closed, and new ones are refused. Redis's
// answers may be held back on the way (`answerDelay` for each piece read).
class CuttableLink {
  public:
    explicit CuttableLink(int redisPort, std::chrono::milliseconds answerDelay = {})
        : redisPort_(redisPort), answerDelay_(answerDelay) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 16);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        accepter_ = std::thread([this] { Accept(); });
    }
    ~CuttableLink() {
        Cut();
        if (accepter_.joinable()) accepter_.join();
        for (auto& t : pumps_) t.join();
    }
    std::string Url() const { return "redis://127.0.0.1:" + std::to_string(port_); }
    void Cut() {
        std::lock_guard<std::mutex> lock(mutex_);
        if (cut_) return;
        cut_ = true;
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        for (int fd : fds_) ::shutdown(fd, SHUT_RDWR);
    }

  private:
    void Accept() {
        for (;;) {
            int in = ::accept(listener_, nullptr, nullptr);
            if (in < 0) return;
            int out = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in r{};
            r.sin_family = AF_INET;
            r.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            r.sin_port = htons(static_cast<unsigned short>(redisPort_));
            std::lock_guard<std::mutex> lock(mutex_);
            if (cut_ || ::connect(out, reinterpret_cast<sockaddr*>(&r), sizeof r) != 0) {
                ::close(in);
                ::close(out);
                continue;
            }
            fds_.insert(fds_.end(), {in, out});
            pumps_.emplace_back([in, out] { Pump(in, out, {}); });
            pumps_.emplace_back([this, in, out] { Pump(out, in, answerDelay_); });
        }
    }
    static void Pump(int from, int to, std::chrono::milliseconds delay) {
        char buf[16384];
        ssize_t n = 0;
        while ((n = ::read(from, buf, sizeof buf)) > 0) {
            std::this_thread::sleep_for(delay);
            // A write to a link cut meanwhile fails here rather than raising SIGPIPE.
            if (::send(to, buf, static_cast<std::size_t>(n), MSG_NOSIGNAL) != n) break;
        }
        ::shutdown(to, SHUT_RDWR);
    }

    int redisPort_;
    std::chrono::milliseconds answerDelay_;
    int listener_ = -1;
    int port_ = 0;
    std::mutex mutex_;
    bool cut_ = false;
    std::vector<int> fds_;
    std::thread accepter_;
    std::vector<std::thread> pumps_;
};

json Create(const std::string& name, bool searchable) {
    json options = {{"max", 2},
                    {"open", true},
                    {"visible", searchable},
                    {"props", json::object()},
                    {"lobby", json::array()}};
    // The props and lobby key given here match the filter of kRandom, and both say max 2. Change
    // them together, or searches stop finding these rooms.
    if (searchable) {
        options["props"] = {{"random_room", {{"i", 1}}}};
        options["lobby"] = {"random_room"};
    }
    return {{"t", "create"}, {"name", name}, {"options", options}};
}
json Join(const std::string& name) { return {{"t", "join"}, {"name", name}}; }
const json kRandom = {{"t", "join_random"}, {"filter", {{"random_room", {{"i", 1}}}}}, {"max", 2}};

int PortOf(const std::string& address) { return std::stoi(address.substr(address.rfind(':') + 1)); }

// The seconds a "... try again in N s" answer names.
double WaitNamed(const json& answer) {
    const std::string m = answer.value("message", "");
    const auto at = m.rfind("try again in ");
    return at == std::string::npos ? 0 : std::atof(m.c_str() + at + 13);
}

class SharedDirectoryNodes : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        // A skip or a failed ASSERT in SetUp keeps the test body from running, so tests can rely
        // on a running Redis.
        if (!RedisProcess::Installed(why)) GTEST_SKIP() << why;
        ASSERT_TRUE(redis.Start()) << "expected redis-server to start on a free port";
    }

    Node& StartNode(const std::vector<std::string>& flags = {}, const std::string& redisUrl = "") {
        nodes.push_back(std::make_unique<Node>());
        Node& n = *nodes.back();
        n.port = RedisProcess::FreePort();
        // Two event loops: a client sent to this node may land on the loop that does not
        // hold its room and move on to the one that does.
        std::vector<std::string> args{
            "--host",         "127.0.0.1", "--port",  std::to_string(n.port),
            "--threads",      "2",         "--redis", redisUrl.empty() ? redis.Url() : redisUrl,
            "--node-address", n.Address()};
        if (std::find(flags.begin(), flags.end(), "--node-expiry") == flags.end())
            args.insert(args.end(), {"--node-expiry", std::to_string(kNodeExpiry)});
        args.insert(args.end(), flags.begin(), flags.end());
        n.process = std::make_unique<ChildProcess>(BRIMVALE_ROOMS_BINARY, args);
        EXPECT_FALSE(n.process->WaitForLine("room directory at", kPatience).empty())
            << "expected the node to register";
        return n;
    }

    // Follows a redirect as a client would: another connection, the reservation with it.
    std::unique_ptr<Client> Follow(const json& redirect) {
        // The caller has to keep the returned client: destroying it drops the connection and with
        // it the active player.
        auto c = std::make_unique<Client>(PortOf(redirect["address"]));
        json joined = c->Ask(
            {{"t", "join"}, {"name", redirect["room"]}, {"reservation", redirect["reservation"]}});
        EXPECT_EQ(joined["t"], "joined") << joined.dump();
        return c;
    }

    RedisProcess redis;
    // Declared after redis and so destroyed before it: the nodes go first, while their Redis is
    // still there.
    std::vector<std::unique_ptr<Node>> nodes;
};

TEST_F(SharedDirectoryNodes, AClientIsSentToTheNodeOfItsRoomAndSeatedThereOnce) {
    Node& a = StartNode();
    Node& b = StartNode();
    Client host(a);
    ASSERT_EQ(host.Ask(Create("ann1234", false))["t"], "joined");
    EXPECT_EQ(Client(b).Ask(Create("ANN1234", false))["code"], 4)
        << "expected the code taken on every node";

    Client guest(b);
    // The name is asked for in another case than it was created in; the redirect gives back the
    // spelling of the creator.
    json redirect = guest.Ask(Join("Ann1234"));
    ASSERT_EQ(redirect["t"], "redirect") << redirect.dump();
    EXPECT_EQ(redirect["kind"], "join");
    EXPECT_EQ(redirect["address"], a.Address());
    EXPECT_EQ(redirect["room"], "ann1234");
    // The room holds two: the host is one, and the seat reserved by the guest's redirect is the
    // other, although the guest has not arrived yet.
    EXPECT_EQ(Client(b).Ask(Join("ann1234"))["code"], 2) << "expected the held seat counted";
    auto seated = Follow(redirect);
    EXPECT_EQ(host.Await({"player_entered"})["player"]["actor"], 2);
    // Asked of the node that holds the room, so a redirect cannot be the answer. With both seats
    // taken, the spent reservation gets the same code 2 as a plain join.
    json reuse = Client(a).Ask(
        {{"t", "join"}, {"name", "ann1234"}, {"reservation", redirect["reservation"]}});
    EXPECT_EQ(reuse["code"], 2) << "expected a spent reservation to seat nobody: " << reuse.dump();

    seated->raw.Send(R"({"t":"event","code":7,"content":[{"i":5}],"to":"others"})");
    EXPECT_EQ(host.Await({"event"})["code"], 7) << "expected the two to exchange events";
}

// Reservations last two minutes here: whatever goes sooner was taken out by its use.
TEST_F(SharedDirectoryNodes, ASpentReservationLeavesNothingBehindInRedis) {
    const std::vector<std::string> longReservations{"--reservation-expiry", "120"};
    Node& a = StartNode(longReservations);
    Node& b = StartNode(longReservations);
    auto leftOver = [&](const std::string& room) {
        return redis.Query({"KEYS", "bv:res:*"}) +
               redis.Query({"ZRANGE", "bv:held:" + room, "0", "-1"});
    };
    Client host(a);
    ASSERT_EQ(host.Ask(Create("ann1234", false))["t"], "joined");
    // The entry connection stays open until the join on the room's node is answered.
    Client entry(b);
    json redirect = entry.Ask(Join("ann1234"));
    ASSERT_EQ(redirect["t"], "redirect") << redirect.dump();
    auto seated = Follow(redirect);
    EXPECT_TRUE(Eventually([&] { return leftOver("ann1234").empty(); }))
        << "expected a redirected join's reservation gone once used, left: " << leftOver("ann1234");

    Client host2(a);
    ASSERT_EQ(host2.Ask(Create("bob1234", false))["t"], "joined");
    Client guest(a);
    EXPECT_EQ(guest.Ask(Join("bob1234"))["t"], "joined");
    EXPECT_TRUE(Eventually([&] { return leftOver("bob1234").empty(); }))
        << "expected a join on the room's own node to leave no reservation, left: "
        << leftOver("bob1234");

    // A seat held for a client that asks for another instead is given back at once.
    Client host3(a);
    ASSERT_EQ(host3.Ask(Create("cat1234", false))["t"], "joined");
    Client fickle(b);
    ASSERT_EQ(fickle.Ask(Join("cat1234"))["t"], "redirect");
    EXPECT_EQ(fickle.Ask(Join("dog1234"))["code"], 1);
    EXPECT_TRUE(Eventually([&] { return leftOver("cat1234").empty(); }))
        << "expected the seat given back, left: " << leftOver("cat1234");
    // For another address: the one that left it untaken is not held it again for a while.
    json again = Client(b.port, "127.0.0.2").Ask(Join("cat1234"));
    EXPECT_EQ(again["t"], "redirect") << "expected the seat free again: " << again.dump();
}

// --- seats held on other nodes, and guesses at codes, counted where every node sees them ---

// Seats here wait two minutes for their client, and one never taken counts as long: nothing
// the test sees goes by itself.
const std::vector<std::string> kLongReservations{"--reservation-expiry", "120",
                                                 "--unused-reservation-hold", "120"};

TEST_F(SharedDirectoryNodes, OneAddressIsHeldOnlyAFewSeatsElsewhereOnAllNodesTogether) {
    Node& a = StartNode(kLongReservations);
    Node& b = StartNode(kLongReservations);
    Node& c = StartNode(kLongReservations);
    std::vector<std::unique_ptr<Client>> hosts;
    for (const char* code : {"ann1001", "ann1002", "ann1003", "ann1004", "ann1005"}) {
        hosts.push_back(std::make_unique<Client>(a.port));
        ASSERT_EQ(hosts.back()->Ask(Create(code, false))["t"], "joined");
    }
    hosts.push_back(std::make_unique<Client>(a.port));
    ASSERT_EQ(hosts.back()->Ask(Create("", true))["t"], "joined");

    // Each connection holds one seat; the address holds two, whichever node it asks.
    const char* hoarder = "127.0.0.9";
    Client first(b.port, hoarder), second(c.port, hoarder), third(b.port, hoarder);
    ASSERT_EQ(first.Ask(Join("ann1001"))["t"], "redirect");
    ASSERT_EQ(second.Ask(Join("ann1002"))["t"], "redirect");
    json refused = third.Ask(Join("ann1003"));
    EXPECT_EQ(refused["code"], 10) << "expected no third seat for the address: " << refused.dump();
    EXPECT_GT(WaitNamed(refused), 60) << refused.dump();
    EXPECT_EQ(Client(c.port, hoarder).Ask(kRandom)["code"], 5)
        << "expected a random join of the address to find rooms of its own node only";
    json onItsNode = Client(a.port, hoarder).Ask(Join("ann1003"));
    EXPECT_EQ(onItsNode["t"], "joined") << "expected a seat on the asked node itself to be no "
                                           "seat held elsewhere: "
                                        << onItsNode.dump();

    // Seats taken count for nobody: an address that follows its redirects is never held back.
    Client taker(b.port, "127.0.0.3");
    std::vector<std::unique_ptr<Client>> seated;
    for (const json& ask : {Join("ann1004"), Join("ann1005"), kRandom}) {
        json redirect = taker.Ask(ask);
        ASSERT_EQ(redirect["t"], "redirect") << ask.dump() << ": " << redirect.dump();
        seated.push_back(Follow(redirect));
    }
}

TEST_F(SharedDirectoryNodes, AClosedEntryConnectionGivesItsSeatBackAtOnceButItStillCounts) {
    Node& a = StartNode(kLongReservations);
    Node& b = StartNode(kLongReservations);
    Client host(a), host2(a);
    ASSERT_EQ(host.Ask(Create("ann2001", false))["t"], "joined");
    ASSERT_EQ(host2.Ask(Create("ann2002", false))["t"], "joined");
    const char* hoarder = "127.0.0.9";
    auto entry = std::make_unique<Client>(b.port, hoarder);
    ASSERT_EQ(entry->Ask(Join("ann2001"))["t"], "redirect");
    Client other(b.port, "127.0.0.2");
    EXPECT_EQ(other.Ask(Join("ann2001"))["code"], 2) << "expected the held seat counted";

    entry.reset();  // closed without following its redirect
    EXPECT_TRUE(Eventually([&] {
        return redis.Query({"ZRANGE", "bv:held:ann2001", "0", "-1"}).empty();
    })) << "expected the seat given back when its entry connection closed";
    json redirect = Client(b.port, "127.0.0.4").Ask(Join("ann2001"));
    ASSERT_EQ(redirect["t"], "redirect") << redirect.dump();

    // Given back, never taken: that room's seat is not held for the address again for a while,
    // so that asking and closing again and again keeps no room full.
    Client again(b.port, hoarder);
    json refused = again.Ask(Join("ann2001"));
    EXPECT_EQ(refused["code"], 10) << refused.dump();
    EXPECT_GT(WaitNamed(refused), 60) << refused.dump();
    EXPECT_EQ(again.Ask(Join("ann2002"))["t"], "redirect") << "expected another room's seat";
}

// A seat never taken stops counting once its hold is over (here 3 s), even while a later one
// still counts: then that room's seat is held for the address again, and it counts once.
TEST_F(SharedDirectoryNodes, ASeatNeverTakenCountsOnlyForItsHold) {
    const std::vector<std::string> shortHold{"--unused-reservation-hold", "3"};
    Node& a = StartNode(shortHold);
    Node& b = StartNode(shortHold);
    Client host(a), host2(a);
    ASSERT_EQ(host.Ask(Create("ann3001", false))["t"], "joined");
    ASSERT_EQ(host2.Ask(Create("ann3002", false))["t"], "joined");
    const char* hoarder = "127.0.0.9";
    const auto first = std::chrono::steady_clock::now();
    ASSERT_EQ(Client(b.port, hoarder).Ask(Join("ann3001"))["t"], "redirect");
    std::this_thread::sleep_until(first + std::chrono::milliseconds(1500));
    ASSERT_EQ(Client(b.port, hoarder).Ask(Join("ann3002"))["t"], "redirect");
    EXPECT_EQ(Client(b.port, hoarder).Ask(Join("ann3001"))["code"], 10);
    // The first hold is over, the second goes on.
    std::this_thread::sleep_until(first + std::chrono::milliseconds(3500));
    Client again(b.port, hoarder);
    json same = again.Ask(Join("ann3001"));
    EXPECT_EQ(same["t"], "redirect") << "expected the first hold over: " << same.dump();
}

// The codes of one name part share one budget of failed joins on every node (here 4 free, then
// waits of 0.1 s doubling): guesses from many addresses spread over three nodes earn the wait
// on a fourth node that none of them asked, for the right code and a watch of it as well.
TEST_F(SharedDirectoryNodes, TheCodesOfANameShareOneBudgetOfFailuresOnEveryNode) {
    const std::vector<std::string> flags{"--join-failures-free-per-name", "4",
                                         "--join-failure-delay-max-per-name", "60"};
    std::vector<Node*> guessed{&StartNode(flags), &StartNode(flags), &StartNode(flags)};
    Node& quiet = StartNode(flags);
    Client host(*guessed[0]), host2(*guessed[0]);
    json watched = Create("ann1234", false);
    watched["options"]["watchers"] = true;
    ASSERT_EQ(host.Ask(watched)["t"], "joined");
    ASSERT_EQ(host2.Ask(Create("bob1234", false))["t"], "joined");

    // A friend who mistypes once joins at once.
    Client friendly(quiet.port, "127.0.3.1");
    EXPECT_EQ(friendly.Ask(Join("ann1243"))["code"], 1);
    EXPECT_EQ(friendly.Ask(Join("ann1234"))["t"], "redirect");

    // Every guess from an address of its own, round the three nodes, until a failure has
    // earned a wait of over a second (the eighth past the free ones); a wait is waited out.
    double earned = 0;
    for (int i = 0; earned < 1.0 && i < 60; ++i) {
        const std::string source = "127.0.2." + std::to_string(i + 1);
        Client guesser(guessed[i % 3]->port, source.c_str());
        json answer = guesser.Ask(Join("ann" + std::to_string(5000 + i)));
        if (answer["code"] == 10) {
            earned = WaitNamed(answer);
            if (earned < 1.0) std::this_thread::sleep_for(std::chrono::duration<double>(earned));
        } else {
            ASSERT_EQ(answer["code"], 1) << answer.dump();
        }
    }
    ASSERT_GE(earned, 1.0) << "expected the failures of every node to add up";

    Client late(quiet.port, "127.0.3.2");
    json right = late.Ask(Join("ann1234"));
    EXPECT_EQ(right["code"], 10) << "expected the right code to wait as well: " << right.dump();
    EXPECT_NE(right.value("message", "").find("codes of this name"), std::string::npos);
    EXPECT_EQ(Client(quiet.port, "127.0.3.3").Ask({{"t", "watch"}, {"name", "ann1234"}})["code"],
              10)
        << "expected a watch by code to wait as a join does";
    EXPECT_EQ(Client(quiet.port, "127.0.3.4").Ask(Join("bob1234"))["t"], "redirect")
        << "expected another name's codes untouched";
}

// Searchers of one address (players behind one router) sent on to rooms whose makers leave
// before they get there: each fails as a join of a room that is gone, and since it came with
// the seat the service held for it, that costs nothing: not the address's budget of failed
// joins, nor its seats on other nodes, nor the budget of the rooms' name part. The same joins
// with a reservation the service never handed out are guesses like any other, and earn waits.
// Budgets here: 2 failures free for an address and for a name part, waits doubling to 60 s
// (the made-up ones go on, each wait waited out, until one of 3 s is earned).
TEST_F(SharedDirectoryNodes, ASearcherWhoseRoomClosedOnTheWayCostsItsAddressNothing) {
    const std::vector<std::string> tight{
        "--join-failures-free-per-address", "2", "--join-failure-delay-max",          "60",
        "--join-failures-free-per-name",    "2", "--join-failure-delay-max-per-name", "60"};
    Node& a = StartNode(tight);
    Node& b = StartNode(tight);
    struct Row {
        const char* address;
        bool handedOut;
    };
    for (const Row row : {Row{"127.0.4.1", true}, Row{"127.0.4.2", false}}) {
        SCOPED_TRACE(row.handedOut ? "reservations handed out" : "reservations made up");
        const std::string part = row.handedOut ? "ann" : "bob";
        int failed = 0;
        json refused;
        for (int i = 0; i < 40 && refused.is_null(); ++i) {
            const std::string code = part + std::to_string(1000 + i);
            auto maker = std::make_unique<Client>(a);
            ASSERT_EQ(maker->Ask(Create(code, true))["t"], "joined");
            std::unique_ptr<Client> entry;  // open until the join is answered, as the game's
            json reservation = "made-up-reservation";
            if (row.handedOut) {
                entry = std::make_unique<Client>(b.port, row.address);
                json redirect = entry->Ask(kRandom);
                ASSERT_EQ(redirect["t"], "redirect") << i << ": " << redirect.dump();
                ASSERT_EQ(redirect["room"], code);
                reservation = redirect["reservation"];
            }
            maker->raw.Send(R"({"t":"leave"})");
            ASSERT_EQ(maker->Await({"left_room"})["t"], "left_room");
            maker.reset();
            json answer = Client(a.port, row.address)
                              .Ask({{"t", "join"}, {"name", code}, {"reservation", reservation}});
            if (answer["code"] == 10 && (row.handedOut || WaitNamed(answer) >= 3)) {
                refused = answer;
            } else if (answer["code"] == 10) {
                std::this_thread::sleep_for(std::chrono::duration<double>(WaitNamed(answer)));
            } else {
                EXPECT_EQ(answer["code"], 1) << i << ": " << answer.dump();
                ++failed;
            }
        }
        // Then, within any wait earned: joins by code of that name part from the address, from
        // another one by way of the other node, and with a made-up reservation from a third;
        // and a searcher whose room closed on the way, from a fourth.
        Client host(a), host2(a), host3(a);
        ASSERT_EQ(host.Ask(Create(part + "2000", false))["t"], "joined");
        ASSERT_EQ(host2.Ask(Create(part + "2001", false))["t"], "joined");
        ASSERT_EQ(host3.Ask(Create(part + "2002", false))["t"], "joined");
        json direct = Client(a.port, row.address).Ask(Join(part + "2000"));
        json viaOther = Client(b.port, "127.0.4.3").Ask(Join(part + "2001"));
        json madeUp = Client(a.port, "127.0.4.4")
                          .Ask({{"t", "join"},
                                {"name", part + "2002"},
                                {"reservation", "made-up-reservation"}});
        auto maker = std::make_unique<Client>(a);
        ASSERT_EQ(maker->Ask(Create(part + "3000", true))["t"], "joined");
        Client entry(b.port, "127.0.4.5");
        json redirect = entry.Ask(kRandom);
        ASSERT_EQ(redirect["t"], "redirect") << redirect.dump();
        maker->raw.Send(R"({"t":"leave"})");
        ASSERT_EQ(maker->Await({"left_room"})["t"], "left_room");
        json late = Client(a.port, "127.0.4.5")
                        .Ask({{"t", "join"},
                              {"name", redirect["room"]},
                              {"reservation", redirect["reservation"]}});
        EXPECT_EQ(late["code"], 1) << "expected no wait for a join sent on: " << late.dump();
        if (row.handedOut) {
            EXPECT_EQ(failed, 40);
            EXPECT_TRUE(refused.is_null()) << refused.dump();
            EXPECT_EQ(direct["t"], "joined") << direct.dump();
            EXPECT_EQ(viaOther["t"], "redirect") << viaOther.dump();
            EXPECT_EQ(madeUp["t"], "joined") << "expected a free seat taken: " << madeUp.dump();
        } else {
            EXPECT_GE(failed, 3);
            EXPECT_EQ(direct["code"], 10) << "expected the address to wait: " << direct.dump();
            for (const json& named : {viaOther, madeUp})
                EXPECT_EQ(named["code"], 10) << "expected the name part to wait: " << named.dump();
        }
    }
}

// One code, one room: a node cut off from Redis longer than its expiry closes its hosted room
// that nobody joined (its host is told, code 13), and while the hold of its codes lasts no
// other node hands out a code it may still hold, the one of its live match included.
TEST_F(SharedDirectoryNodes, ACodeOfANodeCutOffFromRedisIsNotIssuedAgain) {
    CuttableLink link(redis.Port());
    Node& a = StartNode({}, link.Url());
    Node& b = StartNode();
    Client lonely(a), host(a), guest(a);
    ASSERT_EQ(lonely.Ask(Create("wait1234", false))["t"], "joined");
    ASSERT_EQ(host.Ask(Create("live1234", false))["t"], "joined");
    ASSERT_EQ(guest.Ask(Join("live1234"))["t"], "joined");

    link.Cut();
    json closed = lonely.Await({"error"});
    EXPECT_EQ(closed["code"], 13) << "expected the unjoined lobby closed: " << closed.dump();
    EXPECT_EQ(lonely.Await({"left_room"})["t"], "left_room");
    // Past A's expiry: only B is registered.
    EXPECT_TRUE(Eventually([&] {
        const std::string keys = redis.Query({"KEYS", "bv:node:*"});
        return std::count(keys.begin(), keys.end(), '\n') == 1;
    })) << "expected A's registration to lapse";
    for (const char* code : {"live1234", "wait1234"}) {
        json again = Client(b).Ask(Create(code, false));
        EXPECT_EQ(again["code"], 4)
            << code << ": expected the code still taken, got " << again.dump();
    }
    // The live match goes on on A.
    host.raw.Send(R"({"t":"event","code":7,"content":[{"i":5}],"to":"others"})");
    EXPECT_EQ(guest.Await({"event"})["code"], 7);
}

// SIGTERM: the node leaves matchmaking at once (its waiting room is found no more, it takes
// no new room) and hands its rooms over to the other node through Redis. Both players of its
// match are sent there, rejoin with the tokens they had, and find the room as it was, its
// replay and the event one of them had not read yet included. The searcher waiting in its own
// room is sent there too, and is found there by the next search. Then the node stops by itself.
TEST_F(SharedDirectoryNodes, ADrainingNodeLeavesMatchmakingAndHandsItsRoomsOver) {
    Node& a = StartNode({"--drain-timeout", "30"});
    Node& b = StartNode();
    Client searcher(a), host(a), guest(a);
    json searching = searcher.Ask(Create("", true));
    ASSERT_EQ(searching["t"], "joined");
    json hosted = host.Ask(Create("keep1234", false));
    ASSERT_EQ(hosted["t"], "joined");
    json joined = guest.Ask(Join("keep1234"));
    ASSERT_EQ(joined["t"], "joined");
    EXPECT_EQ(host.Await({"player_entered"})["t"], "player_entered");
    host.raw.Send(R"({"t":"create_object","view":1001,"template":"Board","pos":[0,0,0]})");
    host.raw.Send(R"({"t":"call","view":1001,"method":"M","args":[{"i":1}]})");
    EXPECT_EQ(guest.Await({"call"})["method"], "M");
    host.raw.Send(R"({"t":"event","code":7,"content":[{"i":5}],"to":"others"})");
    EXPECT_EQ(host.Await({"call"})["method"], "M");  // the guest reads no further for now

    a.process->Kill(SIGTERM);
    ASSERT_FALSE(a.process->WaitForLine("draining (SIGTERM)", kPatience).empty());
    const std::string tokens[2] = {hosted["token"], joined["token"]};
    Client* players[2] = {&host, &guest};
    std::unique_ptr<Client> moved[2];
    for (int i = 0; i < 2; ++i) {
        json welcome = players[i]->Await({"welcome"});
        EXPECT_NE(std::find(welcome["nodes"].begin(), welcome["nodes"].end(), b.Address()),
                  welcome["nodes"].end())
            << "expected the node taking the room listed: " << welcome.dump();
        json redirect = players[i]->Await({"redirect"});
        ASSERT_EQ(redirect["kind"], "rejoin") << redirect.dump();
        EXPECT_EQ(redirect["address"], b.Address());
        EXPECT_EQ(redirect["room"], "keep1234");
        if (i == 0) {
            // In Redis, on its way, the room holds what a rejoin checks, never a token.
            const std::string record = redis.Query({"GET", "bv:handover:keep1234"});
            EXPECT_NE(record.find("keep1234"), std::string::npos) << record;
            for (const std::string& token : tokens)
                EXPECT_EQ(record.find(token), std::string::npos) << "a token in Redis";
        }
        moved[i] = std::make_unique<Client>(b);
    }
    // A wrong token is refused there as anywhere; the two right ones take their seats back.
    std::string wrong = tokens[0];
    wrong.back() = wrong.back() == '0' ? '1' : '0';
    EXPECT_EQ(
        Client(b).Ask({{"t", "rejoin"}, {"name", "keep1234"}, {"token", wrong}}).value("code", 0),
        6);
    json back[2];
    for (int i = 0; i < 2; ++i) {
        // The host had all that was meant for it; the guest read one call and no event.
        back[i] = moved[i]->Ask(
            {{"t", "rejoin"}, {"name", "keep1234"}, {"token", tokens[i]}, {"events", 0}});
        ASSERT_EQ(back[i]["t"], "joined") << back[i].dump();
        EXPECT_EQ(back[i]["rejoined"], true);
        EXPECT_EQ(back[i]["room"]["master"], 1);
        EXPECT_EQ(back[i]["room"]["players"].size(), 2u);
        EXPECT_EQ(moved[i]->Await({"object_created"})["view"], 1001);
        EXPECT_EQ(moved[i]->Await({"call"})["method"], "M");
    }
    EXPECT_EQ(back[0]["received"], 2) << "expected the host's call and event counted there";
    EXPECT_EQ(moved[1]->Await({"event"})["code"], 7) << "expected the unread event sent again";
    moved[0]->raw.Send(R"({"t":"event","code":8,"content":[{"i":6}],"to":"others"})");
    EXPECT_EQ(moved[1]->Await({"event"})["code"], 8) << "expected the match to go on";
    EXPECT_EQ(Client(b).Ask(Join("keep1234"))["code"], 2) << "expected it full there";

    EXPECT_EQ(Client(b).Ask(kRandom)["code"], 5)
        << "expected the draining node's waiting room out of random matchmaking";
    EXPECT_EQ(Client(a).Ask(Create("new1234", false))["code"], 12) << "expected no new room";

    json redirect = searcher.Await({"redirect"});
    ASSERT_EQ(redirect["kind"], "rejoin") << redirect.dump();
    EXPECT_EQ(redirect["address"], b.Address());
    Client waiting(b);
    EXPECT_EQ(waiting
                  .Ask({{"t", "rejoin"},
                        {"name", searching["room"]["name"]},
                        {"token", searching["token"]}})
                  .value("rejoined", false),
              true);
    Client next(b);
    json found = next.Ask(kRandom);
    EXPECT_EQ(found["t"], "joined") << "expected the moved waiting room found: " << found.dump();
    EXPECT_EQ(found["room"]["name"], searching["room"]["name"]);
    EXPECT_EQ(waiting.Await({"player_entered"})["t"], "player_entered");
    EXPECT_FALSE(a.process->WaitForLine("drained: no rooms left", kPatience).empty());
    const int status = a.process->Wait(kPatience);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

// With no other node to take it, a draining node keeps its match going until its timeout.
TEST_F(SharedDirectoryNodes, ADrainingNodeAloneKeepsItsMatchToItsTimeout) {
    Node& a = StartNode({"--drain-timeout", "3"});
    Client host(a), guest(a);
    ASSERT_EQ(host.Ask(Create("keep1234", false))["t"], "joined");
    ASSERT_EQ(guest.Ask(Join("keep1234"))["t"], "joined");

    a.process->Kill(SIGTERM);
    ASSERT_FALSE(a.process->WaitForLine("draining (SIGTERM)", kPatience).empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    host.raw.Send(R"({"t":"event","code":7,"content":[{"i":5}],"to":"others"})");
    EXPECT_EQ(guest.Await({"event", "redirect"})["t"], "event") << "expected the match to go on";
    EXPECT_FALSE(a.process->WaitForLine("drain timeout: stopping with 1 room", kPatience).empty());
    const int status = a.process->Wait(kPatience);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

TEST_F(SharedDirectoryNodes, SearchersOnTwoNodesMeet) {
    Node& a = StartNode();
    Node& b = StartNode();
    Client first(a);
    // Code 5 means no room matched: nothing searchable has been created yet.
    EXPECT_EQ(first.Ask(kRandom)["code"], 5);
    ASSERT_EQ(first.Ask(Create("", true))["t"], "joined");
    // A second searcher who found nothing and creates its own room meets the first instead.
    Client second(b);
    json redirect = second.Ask(Create("", true));
    ASSERT_EQ(redirect["t"], "redirect") << redirect.dump();
    EXPECT_EQ(redirect["kind"], "create");
    // Follow sends a plain join with the reservation even though the redirect's kind is "create",
    // because the room already exists.
    auto seated = Follow(redirect);
    EXPECT_EQ(first.Await({"player_entered"})["t"], "player_entered");
    EXPECT_EQ(Client(b).Ask(kRandom)["code"], 5) << "expected the pair's room full";
}

// A searcher sent on to a room's node may get there before that node has had Redis's answer
// to the claim that listed the room (here Redis's answers reach the room's node 300 ms late):
// its join waits for that answer, and the pair meets.
TEST_F(SharedDirectoryNodes, ASearcherWhoArrivesBeforeItsRoomIsOpenedThereIsSeated) {
    CuttableLink late(redis.Port(), std::chrono::milliseconds(300));
    Node& a = StartNode({"--node-expiry", "60"}, late.Url());
    Node& b = StartNode();
    Client maker(a);
    maker.raw.Send(Create("", true).dump());
    ASSERT_TRUE(Eventually([&] {
        return redis.Query({"ZCARD", "bv:waiting"}) == "1\n";
    })) << "expected the searcher's room listed";
    Client searcher(b);
    json redirect = searcher.Ask(kRandom);
    ASSERT_EQ(redirect["t"], "redirect") << redirect.dump();
    auto seated = Follow(redirect);
    EXPECT_EQ(maker.Await({"joined"})["t"], "joined");
    EXPECT_EQ(maker.Await({"player_entered"})["t"], "player_entered");
}

// The body of an answer to a GET on 127.0.0.1:port, or "".
std::string HttpGet(int port, const std::string& path) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<unsigned short>(port));
    std::string out;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        const std::string request =
            "GET " + path + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            char buf[8192];
            ssize_t n = 0;
            while ((n = ::read(fd, buf, sizeof buf)) > 0)
                out.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    const auto body = out.find("\r\n\r\n");
    return body == std::string::npos ? "" : out.substr(body + 4);
}

// Every join costs its node, and the node that sent it on, at most two round trips to Redis
// in all: the claim, and the step on the room's node that spends the reservation and counts
// the player (or, on the node that found the seat itself, the count with the seat given up).
// The nodes renew their registration only every 20 s here, so that nothing else goes to Redis
// while a join is counted. A step counts once the directory shows what it did.
TEST_F(SharedDirectoryNodes, EveryJoinTakesAtMostTwoRedisRoundTrips) {
    std::vector<int> admins;
    auto start = [&] {
        admins.push_back(RedisProcess::FreePort());
        return &StartNode({"--node-expiry", "60", "--admin-address",
                           "127.0.0.1:" + std::to_string(admins.back())});
    };
    Node& a = *start();
    Node& b = *start();
    auto roundTrips = [&] {
        double sum = 0;
        for (int port : admins) {
            const std::string m = HttpGet(port, "/metrics");
            const std::string series = "\nbrimvale_redis_round_trips_total ";
            const auto at = m.find(series);
            EXPECT_NE(at, std::string::npos) << "no round trips counted in: " << m;
            if (at != std::string::npos) sum += std::atof(m.c_str() + at + series.size());
        }
        return sum;
    };
    // Redis shows the room with `players` players and no seat held for anyone.
    auto shows = [&](const std::string& room, int players) {
        return Eventually([&] {
            return redis.Query({"HGET", "bv:room:" + room, "players"}) ==
                       std::to_string(players) + "\n" &&
                   redis.Query({"ZCARD", "bv:held:" + room}) == "0\n" &&
                   redis.Query({"KEYS", "bv:res:*"}).empty();
        });
    };
    std::vector<std::unique_ptr<Client>> kept;  // every player stays in its room
    // A join through the node `via`, following a redirect as a client would; the room's name.
    auto join = [&](const Node& via, const json& request) {
        kept.push_back(std::make_unique<Client>(via));
        json answer = kept.back()->Ask(request);
        if (answer["t"] == "join_failed" && request["t"] == "join_random")
            answer = kept.back()->Ask(Create("", true));  // a searcher who found nothing
        if (answer["t"] == "redirect") {
            kept.push_back(Follow(answer));
            return answer["room"].get<std::string>();
        }
        EXPECT_EQ(answer["t"], "joined") << answer.dump();
        return answer["room"].value("name", std::string());
    };
    struct Case {
        const char* what;
        const Node* host;  // makes the room first, by `code` (at random when empty)
        std::string code;
        const Node* guest;
    };
    const Case cases[] = {
        {"a searcher on the node of the waiting room", &a, "", &a},
        {"a searcher sent on to the node of the waiting room", &a, "", &b},
        {"a code joined on its room's node", &a, "ann1234", &a},
        {"a code joined through another node", &a, "bob1234", &b},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        double before = roundTrips();
        const std::string room = join(*c.host, c.code.empty() ? kRandom : Create(c.code, false));
        ASSERT_TRUE(shows(room, 1)) << "expected the room " << room << " listed";
        double took = roundTrips() - before;
        EXPECT_LE(took, 2) << (c.code.empty() ? "a searcher who found nothing and made its room"
                                              : "a room made by its code");
        before = roundTrips();
        join(*c.guest, c.code.empty() ? kRandom : Join(c.code));
        ASSERT_TRUE(shows(room, 2)) << "expected the guest counted in " << room;
        took = roundTrips() - before;
        EXPECT_LE(took, 2);
        EXPECT_GE(took, 1) << "expected the round trips counted";
    }
}

TEST_F(SharedDirectoryNodes, ARejoinGoesToTheNodeOfTheRoom) {
    Node& a = StartNode();
    Node& b = StartNode();
    Client host(a);
    ASSERT_EQ(host.Ask(Create("rej1234", false))["t"], "joined");
    std::string token;
    {
        Client guest(a);
        json joined = guest.Ask(Join("rej1234"));
        ASSERT_EQ(joined["t"], "joined") << joined.dump();
        token = joined["token"];
    }  // dropped without a leave
    // Waiting for this makes sure node a has noticed the drop before the rejoin is tried.
    EXPECT_EQ(host.Await({"player_connection"})["inactive"], true);
    const json rejoin = {{"t", "rejoin"}, {"name", "rej1234"}, {"token", token}};
    json redirect = Client(b).Ask(rejoin);
    ASSERT_EQ(redirect["t"], "redirect") << redirect.dump();
    EXPECT_EQ(redirect["kind"], "rejoin");
    EXPECT_EQ(redirect["address"], a.Address());
    EXPECT_EQ(redirect["reservation"], "");
    // Follow is not used here: it would send a join with a reservation, while a rejoin has to
    // repeat the token.
    Client back(a);
    json joined = back.Ask(rejoin);
    EXPECT_EQ(joined["t"], "joined") << joined.dump();
    EXPECT_EQ(joined["rejoined"], true);
}

// A dead node cannot be told from one cut off from Redis: nobody is sent to its rooms once its
// registration lapses, and their codes are free again once their hold (here 1 s) is over too.
TEST_F(SharedDirectoryNodes, ADeadNodesRoomsLeaveTheDirectoryWithinItsExpiry) {
    const std::vector<std::string> shortHold{"--code-hold", "1"};
    Node& a = StartNode(shortHold);
    Node& b = StartNode(shortHold);
    Client host(a);
    ASSERT_EQ(host.Ask(Create("gone1234", false))["t"], "joined");
    Client searcher(a);
    ASSERT_EQ(searcher.Ask(Create("", true))["t"], "joined");
    EXPECT_EQ(Client(b).Ask(Join("gone1234"))["t"], "redirect");

    a.process->Kill(SIGKILL);
    EXPECT_TRUE(Eventually([&] { return Client(b).Ask(Join("gone1234"))["code"] == 1; }))
        << "expected the dead node's room gone once its registration lapsed";
    EXPECT_EQ(Client(b).Ask(kRandom)["code"], 5) << "expected nobody sent to the dead node";
    EXPECT_TRUE(Eventually([&] {
        return Client(b).Ask(Create("gone1234", false))["t"] == "joined";
    })) << "expected the dead node's code free again after its hold";
}

TEST_F(SharedDirectoryNodes, WithoutRedisRoomsGoOnAndMatchmakingWaitsForItsReturn) {
    Node& a = StartNode();
    Node& b = StartNode();
    Client host(a);
    ASSERT_EQ(host.Ask(Create("keep1234", false))["t"], "joined");
    Client guest(a);
    ASSERT_EQ(guest.Ask(Join("keep1234"))["t"], "joined");
    EXPECT_EQ(host.Await({"player_entered"})["t"], "player_entered");

    redis.Kill();
    // Kept outside the lambda so that a failure can print the last answer received.
    json refused;
    EXPECT_TRUE(Eventually([&] {
        refused = Client(b).Ask(kRandom);
        return refused["code"] == 12;
    })) << "expected code 12 without Redis, got "
        << refused.dump();
    EXPECT_EQ(Client(b).Ask(Create("new1234", false))["code"], 12);
    // Host and guest are both on node a, so their events need no directory.
    guest.raw.Send(R"({"t":"event","code":9,"content":[],"to":"others"})");
    EXPECT_EQ(host.Await({"event"})["code"], 9) << "expected the room to go on relaying";
    EXPECT_FALSE(b.process->WaitForLine(" lost (", kPatience).empty())
        << "expected the loss logged";
    EXPECT_TRUE(b.process->WaitForLine(" lost (", 1.0).empty()) << "expected the loss logged once";

    // The nodes still hold the old Redis address. Start tries the earlier port first, which is
    // what lets them find it again.
    ASSERT_TRUE(redis.Start()) << "expected redis-server to start again on its port";
    EXPECT_FALSE(a.process->WaitForLine("room directory back at", kPatience).empty());
    EXPECT_FALSE(b.process->WaitForLine("room directory back at", kPatience).empty());
    // A full room answers 2 and an unknown one 1, so this code shows that both the room and its
    // player count are back.
    EXPECT_EQ(Client(b).Ask(Join("keep1234"))["code"], 2)
        << "expected the kept room listed again, with its two players";
    EXPECT_EQ(Client(b).Ask(kRandom)["code"], 5) << "expected matchmaking back";
}

// A room takes newcomers until its match is made. Once both seats were taken, a seat given up
// (a leave, or a drop whose rejoin window ran out) goes to nobody: a random search on either
// node never finds the room, a join by its name is refused as closed, and the player left in it
// hears of no one entering, whether its match was under way or over. The creator is on node
// a, the guest came in by node b.
TEST_F(SharedDirectoryNodes, ARoomWhoseMatchWasMadeTakesNobodyNewWhenASeatIsGivenUp) {
    struct Case {
        const char* what;
        const char* name;  // "" for a searcher's room
        bool creatorGoes;
        bool drops;  // the connection ends without a leave, and the window runs out
    };
    const Case cases[] = {
        {"a random room its guest leaves", "", false, false},
        {"a random room its creator leaves", "", true, false},
        {"a random room whose guest drops for good", "", false, true},
        {"a private room its guest leaves", "ann1234", false, false},
        {"a private room its creator leaves", "bob1234", true, false},
        {"a private room whose guest drops for good", "cid1234", false, true},
    };
    Node& a = StartNode({"--rejoin-window", "1"});
    Node& b = StartNode({"--rejoin-window", "1"});
    int source = 10;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool random = std::string(c.name).empty();
        auto creator = std::make_unique<Client>(a);
        json joined = creator->Ask(Create(c.name, random));
        ASSERT_EQ(joined["t"], "joined") << joined.dump();
        const std::string room = joined["room"]["name"];
        // The entry connection stays open until the join on the room's node is answered.
        Client entry(b);
        json redirect = entry.Ask(random ? kRandom : Join(room));
        ASSERT_EQ(redirect["t"], "redirect") << redirect.dump();
        std::unique_ptr<Client> guest = Follow(redirect);
        ASSERT_EQ(creator->Await({"player_entered"})["player"]["actor"], 2);
        guest->raw.Send(R"({"t":"event","code":11,"content":[],"to":"others"})");
        ASSERT_EQ(creator->Await({"event"})["code"], 11) << "expected the match under way";

        std::unique_ptr<Client>& goes = c.creatorGoes ? creator : guest;
        std::unique_ptr<Client>& stays = c.creatorGoes ? guest : creator;
        if (c.drops)
            goes.reset();
        else
            goes->raw.Send(R"({"t":"leave"})");
        ASSERT_EQ(stays->Await({"player_left"})["t"], "player_left");

        for (const Node* n : {&a, &b}) {
            const std::string from = "127.0.0." + std::to_string(source++);
            json search = Client(n->port, from.c_str()).Ask(kRandom);
            EXPECT_EQ(search["t"], "join_failed") << "expected a random search on " << n->Address()
                                                  << " to find nothing: " << search.dump();
            json byName = Client(n->port, from.c_str()).Ask(Join(room));
            EXPECT_EQ(byName["code"], 3) << "expected a join by name on " << n->Address()
                                         << " refused as closed: " << byName.dump();
        }
        stays->raw.Send(R"({"t":"event","code":12,"content":[],"to":"all"})");
        json next = stays->Await({"event", "player_entered"});
        EXPECT_EQ(next["t"], "event") << "expected nobody to enter: " << next.dump();
        stays->raw.Send(R"({"t":"leave"})");
    }
}

// Redis that takes only TLS and one user's password, as docs/cluster.md sets it up: the nodes
// read the password from a file or from the environment, check Redis's certificate, and pair
// their clients; the password is neither in their logs nor on their command lines.
class SecureDirectoryNodes : public SharedDirectoryNodes {
  protected:
    void SetUp() override {
        std::string why;
        if (!RedisProcess::Installed(why)) GTEST_SKIP() << why;
        if (!redis.MakeCertificate("redis", "DNS:localhost,IP:127.0.0.1"))
            GTEST_SKIP() << "no openssl program to make a certificate";
        ca = redis.Folder() + "/redis-cert.pem";
        redis.RequireTlsAndAuth(ca, redis.Folder() + "/redis-key.pem", "bvnode", kPassword);
        ASSERT_TRUE(redis.Start()) << "expected redis-server to start with TLS";
        passwordFile = redis.Folder() + "/password";
        std::ofstream(passwordFile) << "bvnode\n" << kPassword << "\n";
    }
    static constexpr const char* kPassword = "Zq8-node-secret";
    std::string ca, passwordFile;
};

TEST_F(SecureDirectoryNodes, NodesLogInOverTlsAndPairWithoutShowingThePassword) {
    Node& a = StartNode({"--redis-ca", ca, "--redis-password-file", passwordFile});
    ::setenv("BRIMVALE_REDIS_USER", "bvnode", 1);
    ::setenv("BRIMVALE_REDIS_PASSWORD", kPassword, 1);
    Node& b = StartNode({"--redis-ca", ca});
    ::unsetenv("BRIMVALE_REDIS_USER");
    ::unsetenv("BRIMVALE_REDIS_PASSWORD");
    Client host(a);
    ASSERT_EQ(host.Ask(Create("sec1234", false))["t"], "joined");
    json redirect = Client(b).Ask(Join("sec1234"));
    ASSERT_EQ(redirect["t"], "redirect") << redirect.dump();
    auto seated = Follow(redirect);
    EXPECT_EQ(host.Await({"player_entered"})["player"]["actor"], 2);
    EXPECT_NE(redis.Query({"KEYS", "bv:node:*"}), "") << "expected the nodes registered";

    // Without the password a node stays out and says why.
    Node& c = StartNode({"--redis-ca", ca});
    const auto& said = c.process->Lines();
    EXPECT_TRUE(std::any_of(said.begin(), said.end(), [](const std::string& l) {
        return l.find("NOAUTH") != l.npos;
    })) << "expected the refusal in the log";
    EXPECT_EQ(Client(c).Ask(Join("sec1234"))["code"], 12);

    for (Node* n : {&a, &b, &c}) {
        std::ifstream cmdline("/proc/" + std::to_string(n->process->Pid()) + "/cmdline");
        std::string args((std::istreambuf_iterator<char>(cmdline)), {});
        EXPECT_EQ(args.find(kPassword), std::string::npos) << "the password on a command line";
        for (const std::string& line : n->process->Lines())
            EXPECT_EQ(line.find(kPassword), std::string::npos) << "the password in a log: " << line;
    }
}

}  // namespace
}  // namespace bv
