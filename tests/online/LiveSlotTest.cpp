// The live match's stored line: what it keeps comes back whole, lines that are not one are
// refused with the reason and never their text, and the seat counts as kept for the window
// from the last moment the device was connected.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "hosts/headless/HeadlessHost.h"
#include "online/LiveSlot.h"
#include "online/NetworkManager.h"
#include "platform/FilePreferenceStore.h"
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
    s.roomNode = "ws://10.0.0.2:7350";
    s.nodes = {"ws://10.0.0.1:7350", "ws://10.0.0.2:7350", "wss://rooms.example:443"};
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
        {"BVS3" + good.substr(4), "not a live match of this version"},
        {good + " 7", "it has 18 fields, not 17"},
        {good.substr(0, good.rfind(' ')), "it has 16 fields, not 17"},
        {"BVS1" + good.substr(4), "it has 17 fields, not 15"},
        {with(1, "-5"), "its time or window is not a whole number in range"},
        {with(2, "30s"), "its time or window is not a whole number in range"},
        {with(3, "%zz"), "its room or secret is empty or badly encoded"},
        {with(4, ""), "its room or secret is empty or badly encoded"},
        {with(6, "3"), "a count or flag is not a whole number in range"},
        {with(8, "2"), "a count or flag is not a whole number in range"},
        {with(10, "3"), "a count or flag is not a whole number in range"},  // below the base
        {with(11, "99999999999"), "a count or flag is not a whole number in range"},
        {with(7, "red"), "its colour is neither white nor black"},
        {with(15, "http%3A%2F%2F10.0.0.2"), "a node is not the address of one"},
        {with(16, "ws%3A%2F%2Fa,"), "a node is not the address of one"},
        {with(16, "ws%3A%2F%2Fa%20b"), "a node is not the address of one"},
        {with(16, "%zz"), "a node is not the address of one"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(LiveSlot::Decode(c.line, error)) << c.line;
        EXPECT_EQ(error, c.why) << c.line;
        EXPECT_EQ(error.find("9ff9"), std::string::npos) << "the secret in: " << error;
    }
}

// A line written before the nodes were kept is still taken up, with no nodes; one with none
// known keeps none.
TEST(LiveSlot, ALineWithoutNodesIsReadAsOneWithNone) {
    LiveSlot none = Sample();
    none.roomNode.clear();
    none.nodes.clear();
    std::string older = none.Encode();
    older = "BVS1" + older.substr(4, older.size() - 4 - 2);
    for (const std::string& line : {older, none.Encode()}) {
        std::string error;
        EXPECT_EQ(LiveSlot::Decode(line, error), none) << line << ": " << error;
    }
}

TEST(LiveSlot, KeptForTheWindowFromTheLastConnectedMoment) {
    const LiveSlot s = Sample();
    EXPECT_TRUE(s.KeptAt(s.aliveAt));
    EXPECT_TRUE(s.KeptAt(s.aliveAt + 30));
    EXPECT_FALSE(s.KeptAt(s.aliveAt + 31));
}

// At a launch, the match the game was closed in is taken up, or counted as a loss, only by the
// copy of the game that owns the preference file: a second copy on the same file (the first
// still running, in that match) neither takes its seat nor counts its loss.
TEST(LiveSlot, OnlyTheCopyThatOwnsThePreferenceFileTakesUpItsMatch) {
    namespace fs = std::filesystem;
    const fs::path dir =
        fs::temp_directory_path() / ("brimvale-slot-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path file = dir / "preferences.json";
    DebugLog log;
    {
        FilePreferenceStore first(file, log);
        first.SetString(std::string(prefs::kLiveOnlineMatch), Sample().room);
        LiveSlot::Write(first, Sample());
    }
    struct Case {
        const char* what;
        bool secondCopy;
        bool resumes;
    } cases[] = {{"the owner", false, true}, {"a second copy", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto running = c.secondCopy ? std::make_unique<FilePreferenceStore>(file, log) : nullptr;
        HeadlessHost host(60, 1);
        host.device().unixTime = Sample().aliveAt + 10;
        host.engine().SetPreferences(std::make_unique<FilePreferenceStore>(file, log));
        NetworkManager* net = nullptr;
        {
            Engine::Scope scope(host.engine());
            SceneNode* n = host.engine().root().AddChild("NetworkManager");
            n->SetTag("networkManager");
            net = n->AddComponent<NetworkManager>();
        }
        host.RunFrames(1);
        EXPECT_EQ(net->HasMatchToResume(), c.resumes);
        const PreferenceStore& p = host.engine().preferences();
        EXPECT_FALSE(p.HasKey(std::string(prefs::kMatchesPlayed))) << "a loss was counted";
        std::string error;
        EXPECT_EQ(LiveSlot::Read(p, error), Sample()) << "the seat was dropped";
    }
    fs::remove_all(dir);
}

}  // namespace bv::testing
