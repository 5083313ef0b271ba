// The live match's stored line: what it keeps comes back whole, lines that are not one are
// refused with the reason and never their text, and the seat counts as kept for the window
// from the last moment the device was connected.
#include <gtest/gtest.h>

#include "online/LiveSlot.h"
#include "platform/MemoryPreferenceStore.h"
#include "shell/PreferenceKeys.h"

namespace bv::testing {

namespace {
LiveSlot Sample() {
    LiveSlot s;
    s.aliveAt = 1798761600;
    s.windowSeconds = 30;
    s.room = "Ada Lovelace 0042";  // a hosted code may hold spaces and any letter
    s.token = "9ff9%40 x";
    s.events = 12;
    s.matchType = 1;
    s.colour = "black";
    s.onTurn = true;
    s.callsBase = 4;
    s.callsSeen = 9;
    s.ownMoveEnds = 2;
    s.peerMoveEnds = 1;
    s.peerMoveEndHeld = true;
    s.peerRefusals = 1;
    return s;
}
}  // namespace

TEST(LiveSlot, WhatIsStoredComesBackWhole) {
    MemoryPreferenceStore store;
    LiveSlot::Write(store, Sample());
    std::string error;
    const auto read = LiveSlot::Read(store, error);
    ASSERT_TRUE(read) << error;
    EXPECT_EQ(*read, Sample());
    LiveSlot::Drop(store);
    EXPECT_FALSE(LiveSlot::Read(store, error));
    EXPECT_EQ(error, "");
}

TEST(LiveSlot, LinesThatAreNoSlotAreRefusedWithoutQuotingThem) {
    const std::string good = Sample().Encode();
    auto with = [&](int field, const std::string& value) {
        std::string line;
        int i = 0;
        for (size_t at = 0, next; at <= good.size(); at = next + 1, ++i) {
            next = good.find(' ', at);
            if (next == std::string::npos) next = good.size();
            line += (i ? " " : "") + (i == field ? value : good.substr(at, next - at));
        }
        return line;
    };
    struct Case {
        std::string line, why;
    } cases[] = {
        {"", "not a live match of this version"},
        {"BVS2" + good.substr(4), "not a live match of this version"},
        {good + " 7", "it has 16 fields, not 15"},
        {good.substr(0, good.rfind(' ')), "it has 14 fields, not 15"},
        {with(1, "-5"), "its time or window is not a whole number in range"},
        {with(2, "30s"), "its time or window is not a whole number in range"},
        {with(3, "%zz"), "its room or secret is empty or badly encoded"},
        {with(4, ""), "its room or secret is empty or badly encoded"},
        {with(6, "3"), "a count or flag is not a whole number in range"},
        {with(8, "2"), "a count or flag is not a whole number in range"},
        {with(10, "3"), "a count or flag is not a whole number in range"},  // below the base
        {with(11, "99999999999"), "a count or flag is not a whole number in range"},
        {with(7, "red"), "its colour is neither white nor black"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(LiveSlot::Decode(c.line, error)) << c.line;
        EXPECT_EQ(error, c.why) << c.line;
        EXPECT_EQ(error.find("9ff9"), std::string::npos) << "the secret in: " << error;
    }
}

TEST(LiveSlot, KeptForTheWindowFromTheLastConnectedMoment) {
    const LiveSlot s = Sample();
    EXPECT_TRUE(s.KeptAt(s.aliveAt));
    EXPECT_TRUE(s.KeptAt(s.aliveAt + 30));
    EXPECT_FALSE(s.KeptAt(s.aliveAt + 31));
}

}  // namespace bv::testing
