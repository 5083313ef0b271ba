#include <gtest/gtest.h>

#include <functional>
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

// A random join takes the longest-waiting room it may join, however often the rooms before it
// changed: a room is taken by random joins only while open, visible, listed for them and not
// full, and keeps its age when it waits again.
TEST(MemoryRoomDirectory, RandomJoinsFollowEveryChangeOfTheRooms) {
    struct Case {
        const char* what;
        std::function<void(MemoryRoomDirectory&)> change;  // after "a" and then "b" were added
        std::string found;
    };
    auto update = [](const std::string& name, int players, auto&& edit) {
        return [=](MemoryRoomDirectory& d) {
            RoomListing l = Waiting(name, players);
            edit(l);
            d.Update(l);
        };
    };
    auto same = [](RoomListing&) {};
    const std::vector<Case> cases = {
        {"the oldest first", [](MemoryRoomDirectory&) {}, "a"},
        {"a room that filled", update("a", 2, same), "b"},
        {"a room that waits again keeps its age",
         [&](MemoryRoomDirectory& d) {
             update("a", 2, same)(d);
             update("a", 1, same)(d);
         },
         "a"},
        {"a closed room", update("a", 1, [](RoomListing& l) { l.isOpen = false; }), "b"},
        {"a hidden room", update("a", 1, [](RoomListing& l) { l.isVisible = false; }), "b"},
        {"a room no longer listed for random joins",
         update("a", 1, [](RoomListing& l) { l.lobbyProperties.clear(); }), "b"},
        {"a removed room", [](MemoryRoomDirectory& d) { d.Remove("a"); }, "b"},
        {"both gone",
         [](MemoryRoomDirectory& d) {
             d.Remove("b");
             d.Remove("a");
         },
         ""},
        {"both full, one removed and added again",
         [&](MemoryRoomDirectory& d) {
             update("a", 2, same)(d);
             update("b", 2, same)(d);
             d.Remove("a");
             d.Add(Waiting("a", 1));
         },
         "a"},
    };
    for (const Case& c : cases) {
        MemoryRoomDirectory d;
        d.Add(Waiting("a", 1));
        d.Add(Waiting("b", 1));
        c.change(d);
        EXPECT_EQ(d.FindRandom("1.0.0", {{"random_room", 1}}, 2).value_or(""), c.found) << c.what;
    }
}

}  // namespace
}  // namespace bv
