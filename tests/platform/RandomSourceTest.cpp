/*
 * Checks two sources of random numbers: a seeded one, whose draws must repeat for the same seed
 * and stay in range, and a scripted one, which hands out values queued beforehand and logs its
 * draws as text. A scripted test queues first and draws afterwards.
 */
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "platform/ScriptedRandom.h"
#include "platform/SeededRandom.h"

namespace bv {
namespace {

TEST(SeededRandom, TheSameSeedGivesTheSameDraws) {
    SeededRandom a(42), b(42), c(43);
    bool differs = false;
    for (int i = 0; i < 100; ++i) {
        int32_t x = a.IntBelow(6);
        EXPECT_EQ(x, b.IntBelow(6));
        differs |= x != c.IntBelow(6);
    }
    EXPECT_TRUE(differs);
}

TEST(SeededRandom, IntsCoverTheHalfOpenRangeAndFloatsStayInTheClosedOne) {
    SeededRandom r(7);
    std::set<int32_t> seen;
    for (int i = 0; i < 1000; ++i) {
        int32_t v = r.IntBelow(3);
        ASSERT_GE(v, 0);
        ASSERT_LT(v, 3);
        seen.insert(v);
        float f = r.FloatBetween(2, 3);
        ASSERT_GE(f, 2.0f);
        ASSERT_LE(f, 3.0f);
    }
    // Each value was already held to 0..2, so three distinct ones mean that the whole range came
    // up.
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(r.IntBelow(1), 0);
    EXPECT_EQ(r.IntBelow(0), 0);
    EXPECT_EQ(r.FloatBetween(2.5f, 2.5f), 2.5f);
}

TEST(ScriptedRandom, HandsOutQueuedValuesInOrderAndRecordsEveryDraw) {
    ScriptedRandom r;
    r.PushInts({3, 0});
    r.PushFloat(2.0f);
    EXPECT_EQ(r.IntBelow(6), 3);
    EXPECT_EQ(r.IntBelow(2), 0);
    EXPECT_EQ(r.FloatBetween(2, 3), 2.0f);
    EXPECT_EQ(r.Draws(),
              (std::vector<std::string>{"int6=3", "int2=0", "float[2.000000,3.000000]=2.000000"}));
    // The queue is empty by now, so only the range of this draw can be checked.
    int32_t fallback = r.IntBelow(6);
    EXPECT_GE(fallback, 0);
    EXPECT_LT(fallback, 6);
}

TEST(ScriptedRandom, AScriptThatDoesNotFitTheDrawIsAFaultOfTheTest) {
    ScriptedRandom r;
    // One past the end: IntBelow(6) allows 0 to 5.
    r.PushInt(6);
    EXPECT_THROW(r.IntBelow(6), std::logic_error);
    ScriptedRandom s;
    // A queued float must not serve an int draw.
    s.PushFloat(1.0f);
    EXPECT_THROW(s.IntBelow(6), std::logic_error);
}

}  // namespace
}  // namespace bv
