#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "hosts/headless/HeadlessHost.h"
#include "layout/AppLayout.h"
#include "platform/TextInput.h"
#include "script/ScriptRunner.h"

namespace bv {
namespace {

struct ScriptFixture {
    HeadlessHost host;
    std::ostringstream out, err;
    ScriptRunner runner{host, out, err};

    ScriptFixture() { BuildApp(host.engine()); }
    // Runs the lines and hands back the dumps they printed.
    std::vector<nlohmann::json> Run(const std::string& script) {
        std::istringstream in(script);
        runner.RunStream(in);
        std::vector<nlohmann::json> dumps;
        std::istringstream lines(out.str());
        out.str("");
        for (std::string line; std::getline(lines, line);)
            dumps.push_back(nlohmann::json::parse(line));
        return dumps;
    }
};

TEST(ScriptRunner, ACommandThatCannotBeCarriedOutWritesOneErrorLineAndTheScriptGoesOn) {
    const char* bad[] = {
        "wait",
        "wait -1",
        "wait soon",
        "wait nan",
        "wait 1e9",
        "frames 1.5",
        "frames -2",
        "seed 6 0",
        "cell -1 2",
        "seed a b",
        "cell 1",
        "seed 1 1",
        "press",
        "press NoSuchOperation",
        "focus sideways",
        "network maybe",
        "dump now",
        "clear all",
        "teleport 1 2",
        "forge",
        "forge RPC_Anything 1 2",
        "forge RPC_OnSelectSeed 1",
        "forge RPC_OnSelectSeed a b",
        "forge RPC_TranslateSeedBetweenPoint 1 inf",
        "forge RPC_OnSelectSeed 1 2",
    };
    for (const char* line : bad) {
        ScriptFixture f;
        auto dumps = f.Run(std::string(line) + "\ndump\n");
        EXPECT_TRUE(f.runner.failed()) << line;
        const std::string err = f.err.str();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1)
            << "for \"" << line << "\" got: " << err;
        EXPECT_EQ(err.rfind("line 1: ", 0), 0u) << err;
        EXPECT_EQ(dumps.size(), 1u) << "the script goes on after \"" << line << "\"";
    }
}

TEST(ScriptRunner, CommentsBlankLinesAndGoodCommandsDoNotFail) {
    ScriptFixture f;
    auto dumps = f.Run(
        "# a comment\n\n   \nframes 3 # three frames\nwait 0.5\r\nfocus lost\n"
        "focus returned\nnetwork down\nnetwork up\nhelp\ndump\n");
    EXPECT_FALSE(f.runner.failed()) << f.err.str();
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_DOUBLE_EQ(dumps[0]["time"].get<double>(), 0.55);
    EXPECT_EQ(f.runner.lineNumber(), 11);
}

TEST(ScriptRunner, TypeTakesTheRestOfTheLineAsItIs) {
    ScriptFixture f;
    f.Run("wait 8.1\ntype Jo #1  \n");
    EXPECT_FALSE(f.runner.failed()) << f.err.str();
    TextInput* field = f.host.FindTextInput();
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->text(), "Jo #1  ");
    f.Run("clear\ntype\n");
    EXPECT_EQ(field->text(), "");
    EXPECT_FALSE(f.runner.failed()) << f.err.str();
}

TEST(ScriptRunner, TheDumpHoldsTheAppStateAndWhatHappenedSinceThePreviousDump) {
    ScriptFixture f;
    auto dumps =
        f.Run("dump\nwait 8.1\ntype Abcdefgh\npress PlayerNameSubmitted\nwait 1\ndump\ndump\n");
    ASSERT_EQ(dumps.size(), 3u);
    const auto& first = dumps[0];
    for (const char* key :
         {"time",   "screenState", "gameType",  "playerName", "computerDifficulty",
          "game",   "board",       "current",   "targets",    "dangers",
          "hints",  "prepared",    "menuEntry", "prefs",      "log",
          "sounds", "vibrations",  "uris",      "mixer",      "canVibrate",
          "buttons"})
        EXPECT_TRUE(first.contains(key)) << "no \"" << key << "\" in " << first.dump();
    EXPECT_EQ(first["screenState"], "loading");
    EXPECT_EQ(first["menuEntry"], 0);
    EXPECT_TRUE(first["game"].is_null());
    EXPECT_TRUE(first["board"].is_null());

    const auto& second = dumps[1];
    EXPECT_EQ(second["screenState"], "menu");
    EXPECT_EQ(second["menuEntry"], 1);
    EXPECT_EQ(second["playerName"], "Abcdefgh");
    EXPECT_EQ(second["prefs"]["playerName"], "Abcdefgh");
    EXPECT_EQ(second["sounds"],
              nlohmann::json::array({"lastInputSfxObject", "lastInputSfxObject"}));
    EXPECT_EQ(dumps[2]["sounds"], nlohmann::json::array()) << "sounds are reported once";
}

TEST(ScriptRunner, BoardCommandsNeedABoard) {
    ScriptFixture f;
    f.Run("seed 0 0\n");
    EXPECT_TRUE(f.runner.failed());
    EXPECT_NE(f.err.str().find("no board"), std::string::npos) << f.err.str();
}

// The README's table of commands is the command table itself, row for row, so that the two
// cannot drift apart.
TEST(ScriptRunner, ReadmeListsEveryCommandAsTheTableDoes) {
    std::ifstream readme(BRIMVALE_README);
    ASSERT_TRUE(readme) << "cannot read " << BRIMVALE_README;
    std::string line, rows;
    bool inTable = false;
    while (std::getline(readme, line)) {
        if (line == "| command | effect |") {
            inTable = true;
            std::getline(readme, line);  // the header's rule
            continue;
        }
        if (!inTable) continue;
        if (line.empty() || line.front() != '|') break;
        rows += line + "\n";
    }
    EXPECT_EQ(rows, ScriptRunner::CommandTable()) << "expected the README's table to read:\n"
                                                  << ScriptRunner::CommandTable();
}

// Every command of the table is reached by its name, and help lists every one of them.
TEST(ScriptRunner, EveryCommandInTheTableIsDispatchedAndListed) {
    const std::string list = ScriptRunner::CommandList();
    for (const ScriptRunner::Command& c : ScriptRunner::Commands()) {
        EXPECT_NE(list.find("  " + std::string(c.syntax) + " "), std::string::npos)
            << "help does not list " << c.syntax;
        ScriptFixture f;
        f.Run(std::string(c.name) + " 9 9 9\n");
        EXPECT_EQ(f.err.str().find("unknown command"), std::string::npos)
            << c.name << " was not dispatched: " << f.err.str();
    }
}

}  // namespace
}  // namespace bv
