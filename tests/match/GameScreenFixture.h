#pragma once
// A quick-play game screen on the headless host, with the sound cues beside it, wired as the
// main menu wires it (no menu), and helpers that play the human's side through touches.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/Grid.h"
#include "board/Highlighter.h"
#include "board/Player.h"
#include "board/Seed.h"
#include "bot/Bot.h"
#include "hosts/headless/HeadlessHost.h"
#include "layout/AudioManagerLayout.h"
#include "layout/QuickPlayGameScreen.h"
#include "match/GameManager.h"
#include "match/GameOverUI.h"
#include "match/GameUI.h"
#include "match/SelectSeedUI.h"
#include "match/WinUI.h"
#include "platform/SeededRandom.h"
#include "platform/Sprite.h"
#include "platform/TextLabel.h"
#include "shell/AudioManager.h"
#include "shell/GameAutoloader.h"

namespace bv::testing {

using State = GameManager::allGameStates;

inline const char* StateName(State s) {
    static const char* names[] = {"idle",         "seedSelection", "playerPlaying",
                                  "enemyPlaying", "gameOver",      "win"};
    int i = static_cast<int>(s);
    return i >= 0 && i < 6 ? names[i] : "?";
}

class GameScreenFixture : public ::testing::Test {
  protected:
    explicit GameScreenFixture(int fps = 60) : host(fps, 1), scope(host.engine()) {}

    HeadlessHost host;
    Engine::Scope scope;
    SceneNode* screen = nullptr;
    GameManager* manager = nullptr;
    AudioManager* audio = nullptr;

    void SetUp() override {
        auto& autoloader = GameAutoloader::GetInstance();
        autoloader.gameType = "offline";
        autoloader.playerName("Ada");
        audio = host.engine().root().AddChild(BuildAudioManager())->GetComponent<AudioManager>();
        screen = host.engine().root().AddChild(BuildQuickPlayGameScreen(host.engine()));
        manager = screen->GetComponent<GameManager>();
        ASSERT_NE(manager, nullptr);
        manager->SetInstanceData(nullptr, audio, nullptr, nullptr);
        host.RunFrames(1);
        host.audio().TakePlayed();
    }

    // Loads a match and waits for the colour panel.
    void Load(const std::string& difficulty = "beginner") {
        manager->LoadOfflineGame(difficulty);
        host.Advance(GameManager::kActiveScreenDelaySeconds + 0.1);
    }
    // Loads, picks the colour and confirms, through the panel's buttons.
    void Begin(const std::string& colour, const std::string& difficulty = "beginner") {
        Load(difficulty);
        ASSERT_TRUE(
            host.Press(colour == "white" ? "WhiteSeedButtonPressed" : "BlackSeedButtonPressed"));
        ASSERT_TRUE(host.Press("SubmitSeedType"));
    }

    Grid& grid() { return *manager->theGrid; }
    Bot& bot() { return *manager->theBot; }
    SceneNode& Node(const char* name) {
        SceneNode* n = screen->Find(name);
        EXPECT_NE(n, nullptr) << "no node " << name;
        return *n;
    }
    std::vector<std::string> Played() { return host.audio().TakePlayed(); }
    int CountPlayed(const std::vector<std::string>& played, const std::string& name) {
        int n = 0;
        for (const auto& p : played) n += p == name;
        return n;
    }

    Seed* SeedAt(int x, int y) {
        SceneNode* n = grid().gridArray[x][y].get();
        return n ? n->GetComponent<Seed>() : nullptr;
    }
    bool Playing() const { return manager->ReturnGamePlaying(); }

    // One touch of the human's side towards a random legal move: picks a random own seed,
    // touches a random target of the picked seed, or cancels a pick that has none. True once a
    // move has started (the human's seed buttons go away for its travel).
    bool HumanTouch() {
        RandomSource& rng = host.engine().random();
        const std::string own = manager->thePlayer->playerSeedType;
        if (SceneNode* picked = grid().activeSeedObject.get()) {
            std::vector<SceneNode*> targets;
            for (int x = 0; x < Grid::kPoints; ++x) {
                for (int y = 0; y < Grid::kPoints; ++y) {
                    if (Seed* s = SeedAt(x, y); s && s->canBeCrossed)
                        targets.push_back(s->seedButtonObject.get());
                    SceneNode* cell = grid().highlighterGrid[x][y].get();
                    if (cell && cell->GetComponent<Highlighter>()->prepareToMoveSeed)
                        targets.push_back(cell);
                }
            }
            if (targets.empty()) {
                host.Touch(*picked->GetComponent<Seed>()->seedButtonObject);  // cancels the pick
                return false;
            }
            SceneNode* target =
                targets[static_cast<size_t>(rng.IntBelow(static_cast<int>(targets.size())))];
            return host.Touch(*target);
        }
        std::vector<Seed*> mine;
        for (int x = 0; x < Grid::kPoints; ++x)
            for (int y = 0; y < Grid::kPoints; ++y)
                if (Seed* s = SeedAt(x, y); s && s->seedType() == own) mine.push_back(s);
        if (mine.empty()) return false;
        Seed* s = mine[static_cast<size_t>(rng.IntBelow(static_cast<int>(mine.size())))];
        host.Touch(*s->seedButtonObject);
        return false;
    }

    // Plays the human's turn through touches until its move has been made.
    void PlayHumanMove() {
        ASSERT_EQ(manager->gameState, State::playerPlaying);
        for (int i = 0; i < 2000 && manager->gameState == State::playerPlaying; ++i) {
            if (HumanTouch()) break;
        }
        ASSERT_TRUE(grid().IsTravelUnderway() || manager->gameState != State::playerPlaying)
            << "no legal move found for the human";
        WaitWhile(State::playerPlaying);
    }
    // One whole match on the random source seeded with `seed`, the human's side touching
    // random legal moves: the first starts the screen, later ones restart it. It stops 1.1 s
    // after the result, when the result panel shows.
    void PlaySeededMatch(uint32_t seed, const std::string& colour,
                         const std::string& difficulty = "expert") {
        host.engine().SetRandom(std::make_unique<SeededRandom>(seed));
        if (manager->gameState == State::idle) {
            Begin(colour, difficulty);
        } else {
            manager->RestartGameActivities();
            host.Advance(1.1);
            ASSERT_TRUE(host.Press(colour == "white" ? "WhiteSeedButtonPressed"
                                                     : "BlackSeedButtonPressed"));
            ASSERT_TRUE(host.Press("SubmitSeedType"));
        }
        for (int turn = 0; turn < 400 && Playing(); ++turn) {
            if (manager->gameState == State::playerPlaying)
                PlayHumanMove();
            else
                WaitWhile(State::enemyPlaying);
        }
        ASSERT_FALSE(Playing()) << "seed " << seed << " did not end";
        host.Advance(1.1);
    }
    // Advances frame by frame while the state stays `s` (at most `limit` seconds).
    void WaitWhile(State s, double limit = 30) {
        for (int f = 0; f < static_cast<int>(limit * host.fps()) && manager->gameState == s; ++f)
            host.RunFrames(1);
    }
};

}  // namespace bv::testing
