#include <gtest/gtest.h>

#include "rooms/net/ConnectionShares.h"

namespace bv {
namespace {

using Shares = ConnectionShares;

// Admits connections from `group` until one is refused, closing at once each connection
// that must make way; the tickets admitted.
std::vector<std::shared_ptr<Shares::Ticket>> Fill(Shares& shares, const std::string& group,
                                                  PeerId& next, int* madeWay = nullptr) {
    std::vector<std::shared_ptr<Shares::Ticket>> held;
    for (;;) {
        Shares::Admission a = shares.Admit(group, next++, 0);
        if (!a.ticket) return held;
        if (a.makeWay) {
            EXPECT_NE(a.makeWay->group, group);
            shares.Release(a.makeWay);
            if (madeWay) ++*madeWay;
        }
        held.push_back(a.ticket);
    }
}

TEST(ConnectionShares, TheShareShrinksAsGroupsComeSoAFewNeverHoldEverything) {
    Shares shares(100, 1000);
    PeerId next = 1;
    // Alone, a group may hold half; the next a third; with four present, a fifth each.
    EXPECT_EQ(Fill(shares, "a", next).size(), 50u);
    EXPECT_EQ(Fill(shares, "b", next).size(), 33u);
    // Full at 100 after 17 of "c": the 8 more it may hold close connections of "a".
    int madeWay = 0;
    EXPECT_EQ(Fill(shares, "c", next, &madeWay).size(), 25u);
    EXPECT_EQ(madeWay, 8);
    EXPECT_EQ(shares.Connections(), 100);
    EXPECT_EQ(shares.Share(), 25);
    // Capped by --max-connections-per-address whatever the share.
    Shares capped(100, 8);
    EXPECT_EQ(Fill(capped, "a", next).size(), 8u);
    // Never below the smallest share.
    Shares tiny(6, 1000);
    EXPECT_EQ(Fill(tiny, "a", next).size(), 4u);
}

TEST(ConnectionShares, WhenFullTheLargestGroupMakesWayButNeverALiveMatch) {
    Shares shares(10, 1000);
    PeerId next = 1;
    std::vector<std::shared_ptr<Shares::Ticket>> a, b;
    for (int i = 0; i < 5; ++i) a.push_back(shares.Admit("a", next++, 0).ticket);
    for (int i = 0; i < 3; ++i) b.push_back(shares.Admit("b", next++, 0).ticket);
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(shares.Admit("c", next++, 0).ticket);
    ASSERT_EQ(shares.Connections(), 10);
    // Of the largest group: one in a live match, one in a room, the rest in none.
    a[0]->standing = Shares::kInMatch;
    a[1]->standing = Shares::kInRoom;

    // Newcomers from new groups until one is refused, each victim closing at once.
    std::vector<std::shared_ptr<Shares::Ticket>> victims;
    for (int i = 0; i < 20; ++i) {
        Shares::Admission n = shares.Admit("new" + std::to_string(i), next++, 0);
        if (!n.ticket) {
            EXPECT_TRUE(n.full) << n.why;
            break;
        }
        ASSERT_TRUE(n.makeWay) << "the server is full: someone must make way";
        EXPECT_EQ(shares.Connections(), 11);
        victims.push_back(n.makeWay);
        shares.Release(n.makeWay);
    }
    ASSERT_FALSE(victims.empty());
    EXPECT_EQ(victims.front()->group, "a") << "the largest group makes way first";
    EXPECT_EQ(victims.front()->standing.load(), Shares::kFree) << "one in no room first";
    int freeOfA = 0;
    for (const auto& v : victims) {
        EXPECT_NE(v, a[0]) << "a live match was closed";
        if (v == a[1]) {
            EXPECT_EQ(freeOfA, 3) << "one in a room went before those in none";
        }
        if (v->group == "a" && v->standing.load() == Shares::kFree) ++freeOfA;
    }
    // Until every group holds one, as a newcomer does: "a" keeps only its match.
    EXPECT_EQ(victims.size(), 7u);

    // A connection chosen to make way that is found in a live match by then stays.
    Shares spared(4, 1000);
    auto x = Fill(spared, "x", next);
    ASSERT_EQ(x.size(), 4u);
    Shares::Admission y = spared.Admit("y", next++, 0);
    ASSERT_TRUE(y.ticket && y.makeWay);
    y.makeWay->standing = Shares::kInMatch;
    spared.Spare(y.makeWay);
    for (const auto& t : x) t->standing = Shares::kInMatch;
    Shares::Admission z = spared.Admit("z", next++, 0);
    EXPECT_FALSE(z.ticket) << "only live matches are left to close";
    EXPECT_EQ(spared.Connections(), 5);
}

}  // namespace
}  // namespace bv
