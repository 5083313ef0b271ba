#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rooms/MemoryRoomDirectory.h"

namespace bv {
namespace {

RoomListing Waiting(const std::string& name, int players, const std::string& version = "1.0.0") {
    return RoomListing{name, version, 2, players, true, true, {{"random_room", 1}}, 0};
}

// A searcher's room is added only when no open room waits for it, in the same step as the look.
TEST(MemoryRoomDirectory, AddUnlessWaitingAnswersTheWaitingRoomOrAddsTheListing) {
    struct Case {
        const char* what;
        std::vector<RoomListing> listed;
        std::string waiting;  // the room answered, or "" when the listing is added
        bool added;
    };
    const std::vector<Case> cases = {
        {"nothing listed", {}, "", true},
        {"a room waits", {Waiting("a", 1)}, "a", false},
        {"the oldest of two waits longest", {Waiting("a", 1), Waiting("b", 1)}, "a", false},
        {"a full room does not wait", {Waiting("a", 2)}, "", true},
        {"another game version does not wait", {Waiting("a", 1, "2.0.0")}, "", true},
        {"the name is listed already", {Waiting("new", 2)}, "", false},
    };
    for (const Case& c : cases) {
        MemoryRoomDirectory d;
        for (const RoomListing& l : c.listed) d.Add(l);
        RoomListing mine = Waiting("new", 0);
        bool added = true;
        auto waiting = d.AddUnlessWaiting(mine, mine.lobbyProperties, added);
        EXPECT_EQ(waiting.value_or(""), c.waiting) << c.what;
        EXPECT_EQ(added, c.added) << c.what;
        EXPECT_EQ(d.Count(), c.listed.size() + (c.added ? 1 : 0)) << c.what;
    }
}

}  // namespace
}  // namespace bv
