/*
 * Checks that match records survive in a preference store as encoded lines, one per match with the
 * newest last. Add appends a record and drops the oldest beyond the limit, Load reads the history
 * and moves unreadable lines aside with a log line each, and SetAside returns those lines. Tests
 * that need a restart open a second FilePreferenceStore on the same file.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/DebugLog.h"
#include "platform/FilePreferenceStore.h"
#include "shell/MatchHistory.h"
#include "shell/PreferenceKeys.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

// Records lie a minute apart, so no two are equal and a wrong order shows. Even numbers give a
// name with a space, such as "Bo 2", which the encoding has to carry through.
MatchRecord Match(int n) {
    MatchRecord r;
    r.date = MatchRecord::DateOf(1798761600 + n * 60);
    r.mode = n % 2 ? "quick" : "online";
    r.opponent = n % 2 ? "expert" : "Bo " + std::to_string(n);
    r.colour = "white";
    r.result = n % 2 ? "loss" : "win";
    r.reason = n % 2 ? "lost" : "left";
    if (n % 2) r.mode = "online";
    r.moves = {{{0, 1}, {0, 3}}};
    return r;
}

class MatchHistoryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id and the test's name keep test processes running side by side out of each
        // other's files.
        dir = fs::temp_directory_path() /
              ("brimvale-history-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = dir / "preferences.json";
    }
    void TearDown() override { fs::remove_all(dir); }
    // Takes the lines out of the log, so each call returns only what was logged since the last
    // one. The file stores write to the same log, so an empty result covers them too.
    std::vector<std::string> LogLines() {
        std::vector<std::string> out;
        for (const auto& l : log.Take()) out.push_back(l.text);
        return out;
    }
    fs::path dir, file;
    DebugLog log;
};

TEST_F(MatchHistoryTest, MatchesStayAcrossRestartsNewestLast) {
    {
        // This store is gone when the block ends, so `again` can know the matches only from the
        // file.
        FilePreferenceStore store(file, log);
        MatchHistory::Add(store, log, Match(1));
        MatchHistory::Add(store, log, Match(2));
    }
    FilePreferenceStore again(file, log);
    const auto matches = MatchHistory::Load(again, log);
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0], Match(1));
    EXPECT_EQ(matches[1], Match(2));
    EXPECT_EQ(LogLines(), std::vector<std::string>{});
}

TEST_F(MatchHistoryTest, OnlyTheLastHundredAreKept) {
    MemoryPreferenceStore store;
    for (int n = 1; n <= 105; ++n) MatchHistory::Add(store, log, Match(n));
    const auto matches = MatchHistory::Read(store);
    ASSERT_EQ(matches.size(), MatchHistory::kMaxMatches);
    // Of 105 matches the five oldest, 1 to 5, have been dropped, which leaves 6 to 105, a hundred.
    EXPECT_EQ(matches.front(), Match(6));
    EXPECT_EQ(matches.back(), Match(105));
}

// A damaged line and one of an unknown version cost only themselves, with one log line each;
// they are kept aside, and the next start reads a clean history without a word.
TEST_F(MatchHistoryTest, DamagedEntriesAreSetAsideWithOneLineAndTheOthersStay) {
    // Thirty characters hold the version, the date and the start of the mode; the fields after it
    // are missing.
    const std::string damaged = Match(2).Encode().substr(0, 30);
    const std::string future = "BV9 whatever comes next";
    // Well formed as a line, but its move breaks the rules of the game, so loading must check the
    // moves and not just the fields.
    const std::string illegal = "BV1 2027-01-01T00:00:00Z online Bo white win left a1a2";
    {
        FilePreferenceStore store(file, log);
        // Five lines with the good ones first and last, which is why the log below counts matches
        // 2, 3 and 4 of 5.
        store.SetString(std::string(prefs::kMatchHistory), Match(1).Encode() + "\n" + damaged +
                                                               "\n" + future + "\n" + illegal +
                                                               "\n" + Match(3).Encode() + "\n");
    }
    {
        FilePreferenceStore store(file, log);
        const auto matches = MatchHistory::Load(store, log);
        ASSERT_EQ(matches.size(), 2u);
        EXPECT_EQ(matches[0], Match(1));
        EXPECT_EQ(matches[1], Match(3));
        const auto lines = LogLines();
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_NE(lines[0].find("History: match 2 of 5 set aside: it has"), std::string::npos)
            << lines[0];
        EXPECT_NE(lines[1].find("match 3 of 5 set aside: it is not a replay of version BV1"),
                  std::string::npos)
            << lines[1];
        EXPECT_NE(lines[2].find("match 4 of 5 set aside: move 1 (a1a2) is not a legal move"),
                  std::string::npos)
            << lines[2];
        EXPECT_EQ(MatchHistory::SetAside(store),
                  (std::vector<std::string>{damaged, future, illegal}));
        MatchHistory::Add(store, log, Match(4));
    }
    FilePreferenceStore store(file, log);
    // Matches 1, 3 and 4 remain. The lines set aside are still three afterwards, so a second load
    // neither loses nor repeats them.
    EXPECT_EQ(MatchHistory::Load(store, log).size(), 3u);
    EXPECT_EQ(LogLines(), std::vector<std::string>{});
    EXPECT_EQ(MatchHistory::SetAside(store).size(), 3u);
}

}  // namespace
}  // namespace bv
