// A room written down for another node: read back whole, and refused with a reason when the
// text is not such a record.

#include <gtest/gtest.h>

#include <string>

#include "rooms/RoomRecord.h"

namespace bv {
namespace {

// Builds the record both tests start from. The second test searches the encoded text for literals
// that come from here, such as next 4, the receiver pair 3 and 6, and age 12.5, so changing one of
// these values means changing the matching edit too.
RoomRecord Sample() {
    RoomRecord r;
    r.name = "ann1234";
    r.gameVersion = "1.0.0";
    r.options.maxPlayers = 2;
    r.options.isVisible = false;
    r.options.customProperties = {{"random_room", 1}, {"mode", std::string("fast")}};
    r.options.lobbyProperties = {"random_room"};
    r.options.allowWatchers = true;
    r.nextActor = 4;
    r.master = 3;
    RoomPlayer one{1, {{"name", std::string("Ann \xc3\xa9")}}, false};
    RoomPlayer three{3, {{"name", std::string("Bo")}}, true};
    // Seats are listed by ascending actor number, 1 then 3, an order the decoder insists on. The
    // last number of each seat is its delivered count, 2 and 7.
    r.seats = {{one, std::string(64, 'a'), 5, 2}, {three, std::string(64, 'b'), 0, 7}};
    r.replay = {msg::ObjectCreated{RoomObject{1001, "MultiplayerGrid", {0, 0.32f, 0}, 1}},
                msg::Call{1001, "RPC_OnSelectSeed", {Vec2{1, 0}}, 1},
                msg::Call{1001, "RPC_OnTranslateSeed", {Vec2{3, 0}, std::string("x")}, 3}};
    r.events = {{msg::Event{11, {}, 1}, 0.25, {{3, 6}}},
                {msg::Event{30, {std::string("white")}, 3}, 0, {{1, 1}, {3, 7}}}};
    r.awaitingGuest = true;
    r.age = 12.5;
    r.creatorAddress = "2001:db8::7";
    return r;
}

TEST(RoomRecord, ReadsBackWhatWasWritten) {
    const RoomRecord r = Sample();
    std::string error;
    auto back = RoomRecord::Decode(r.Encode(), error);
    ASSERT_TRUE(back.has_value()) << error;
    // Comparing the two encodings catches whatever Decode loses or alters among the things Encode
    // writes. It can't notice a field that Encode itself leaves out, which is why single fields
    // are checked below as well.
    EXPECT_EQ(back->Encode(), r.Encode());
    EXPECT_EQ(back->options.customProperties, r.options.customProperties);
    EXPECT_TRUE(back->options.allowWatchers);
    // The size is asserted, not just expected, because the next lines index into the vector.
    ASSERT_EQ(back->seats.size(), 2u);
    EXPECT_EQ(back->seats[1].player.actorNumber, 3);
    EXPECT_EQ(back->seats[1].delivered, 7);
    EXPECT_EQ(back->seats[0].tokenDigest, std::string(64, 'a'));
    ASSERT_EQ(back->replay.size(), 3u);
    // std::get throws if the entry holds another kind of message, so this also checks that the
    // third entry came back as a call.
    EXPECT_EQ(std::get<msg::Call>(back->replay[2]).args.size(), 2u);
    ASSERT_EQ(back->events.size(), 2u);
    EXPECT_EQ(back->events[1].receivers, (std::vector<std::pair<int, int>>{{1, 1}, {3, 7}}));
    EXPECT_DOUBLE_EQ(back->events[0].age, 0.25);
    EXPECT_TRUE(back->awaitingGuest);
    EXPECT_DOUBLE_EQ(back->age, 12.5);
    EXPECT_EQ(back->creatorAddress, "2001:db8::7");
    // A room that has had its guest says nothing of its waiting.
    RoomRecord live = Sample();
    live.awaitingGuest = false;
    back = RoomRecord::Decode(live.Encode(), error);
    ASSERT_TRUE(back.has_value()) << error;
    EXPECT_FALSE(back->awaitingGuest);
}

TEST(RoomRecord, TextThatIsNotARecordIsRefusedWithItsReason) {
    const std::string good = Sample().Encode();
    // Replaces the first occurrence of a piece of the good text. A piece that isn't found fails
    // the test, so a change in the encoding can't quietly leave a case with nothing edited.
    auto edited = [&](const std::string& from, const std::string& to) {
        std::string s = good;
        const auto at = s.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return at == std::string::npos ? s : s.replace(at, from.size(), to);
    };
    struct Case {
        std::string text;
        const char* reason;  // a part of the error
    };
    // Patterns with a backslash before the quote reach into seats and replay entries, which sit in
    // the record as JSON text inside strings. Those without it edit the outer record.
    const Case cases[] = {
        {"", "parse"},
        {"[1,2]", "not a room record"},
        {edited("\"v\":1", "\"v\":2"), "not a room record of form 1"},
        {edited("\"next\":4", "\"next\":\"4\""), "next is not a number"},
        // Seats out of order would give one actor two slots.
        {edited("\"actor\\\":3", "\"actor\\\":1"), "ascending"},
        {edited("\"t\\\":\\\"call\\\"", "\"t\\\":\\\"event\\\""), "replay entry"},
        {edited("\"to\":[[3,6]]", "\"to\":[[3]]"), "a receiver"},
        {edited("\"digest\":", "\"hash\":"), "digest"},
        {edited("\"age\":12.5", "\"age\":\"old\""), "waiting"},
    };
    for (const Case& c : cases) {
        // Declared inside the loop so that a reason left by one case can't satisfy the next.
        std::string error;
        EXPECT_FALSE(RoomRecord::Decode(c.text, error).has_value()) << c.text;
        EXPECT_NE(error.find(c.reason), std::string::npos)
            << "for " << c.text << " expected a reason with \"" << c.reason << "\", got " << error;
    }
}

}  // namespace
}  // namespace bv
