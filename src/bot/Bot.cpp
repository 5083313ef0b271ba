/*
 * Plays the computer's turn in two delayed steps: choose a seed, then act on a target. Both steps
 * try points of the board and go through SeedTouched or the highlight cell, so the board's own
 * checks decide what is accepted. The seed choice leaves activeSeed and botWantsToMoveSeed behind
 * for SelectTargetSeed, which reads them after the second wait. botCanPlay gates both steps, and a
 * turn that finds nothing to do ends in CallWin on the match controller.
 */
#include "bot/Bot.h"

#include <algorithm>
#include <deque>
#include <tuple>
#include <utility>

#include "board/Highlighter.h"
#include "board/Seed.h"
#include "match/GameManager.h"
#include "platform/DebugLog.h"
#include "platform/DelayedCall.h"
#include "platform/Engine.h"

namespace bv {

namespace {
// Bounds every search, so a position without a usable move cannot hang the game.
constexpr int kIterations = 4000;
// Leaves the last 1000 of the 4000 iterations, 3001 to 4000, for the looser rule of the expert
// choice.
constexpr int kLateRuleIteration = 3001;
constexpr float kMinDelay = 2.0f;
constexpr float kMaxDelay = 3.0f;

// Gives null for a missing board, an empty point or a node without a Seed. The indices are not
// checked, so callers must keep them below Grid::kPoints.
Seed* SeedAt(const Grid::PointArray* grid, int x, int y) {
    if (!grid) return nullptr;
    SceneNode* n = (*grid)[x][y].get();
    return n ? n->GetComponent<Seed>() : nullptr;
}
Highlighter* CellAt(const Grid::PointArray* grid, int x, int y) {
    if (!grid) return nullptr;
    SceneNode* n = (*grid)[x][y].get();
    return n ? n->GetComponent<Highlighter>() : nullptr;
}
}  // namespace

Bot::Bot() {
    // The delayed calls below name their operation by these same strings, odd spelling included,
    // so a rename has to change both places.
    RegisterOperation("BotPlaysSeed", &Bot::BotPlaysSeed);
    RegisterOperation("RandomzieBotDelay", &Bot::RandomzieBotDelay);
    RegisterOperation("SelectCurrnetSeedWithDifficulty", &Bot::SelectCurrnetSeedWithDifficulty);
    RegisterOperation("SelectBeginnertCurrentSeed", &Bot::SelectBeginnertCurrentSeed);
    RegisterOperation("SelectExpertCurrentSeed", &Bot::SelectExpertCurrentSeed);
    RegisterOperation("SelectTargetSeed", &Bot::SelectTargetSeed);
    RegisterOperation("CloseBotState", &Bot::CloseBotState);
    RegisterOperation("ActiveSeedCompletedMatch", &Bot::ActiveSeedCompletedMatch);
}

// An unknown name keeps the previous difficulty. SelectCurrnetSeedWithDifficulty would do nothing
// for it, and the turn would stall.
void Bot::SetBotDifficulty(const std::string& difficulty) {
    if (difficulty == "beginner" || difficulty == "expert")
        botDifficulty = difficulty;
    else
        Log("Wrong bot difficulty set");
}

void Bot::BotPlaysSeed() {
    // Must be set before the wait ends, because the search loops skip every iteration while it is
    // false.
    botCanPlay = true;
    RandomzieBotDelay();
    DelayedCall::Once(*this, "SelectCurrnetSeedWithDifficulty", botDelay);
}

void Bot::RandomzieBotDelay() {
    // Without an engine the previous botDelay stays in use.
    if (Engine* e = engine()) botDelay = e->random().FloatBetween(kMinDelay, kMaxDelay);
}

void Bot::SelectCurrnetSeedWithDifficulty() {
    if (botDifficulty == "beginner")
        SelectBeginnertCurrentSeed();
    else if (botDifficulty == "expert")
        SelectExpertCurrentSeed();
}

// On failure both pointers become null, which SeedAt and CellAt read as an empty board. That is
// why callers may ignore the result.
bool Bot::FetchArrays() {
    if (!theGrid) {
        boardGrid = nullptr;
        highlighterGrid = nullptr;
        return false;
    }
    boardGrid = &theGrid->ReturnGridArray();
    highlighterGrid = &theGrid->ReturnHighlighterGrid();
    return true;
}

std::string Bot::CurrentTurn() const {
    return theGameManager ? theGameManager->SendCurrentTurn() : "";
}

// Works down from the tallest seeds of at most 5 pieces. If the tallest is 3, all points of height
// 3 are queued and tried, then those of height 2, and from level 1 on the points are drawn at
// random. The search ends with the first seed the board answers with "pairing".
void Bot::SelectBeginnertCurrentSeed() {
    Engine* e = engine();
    if (!e) return;
    RandomSource& random = e->random();
    activeSeed = nullptr;
    FetchArrays();

    int level = 0;
    std::deque<std::pair<int, int>> queue;
    int px = 0, py = 0;
    auto randomPoint = [&] {
        py = random.IntBelow(Grid::kPoints);
        px = random.IntBelow(Grid::kPoints);
    };
    // Looks at both colours; whether a seed may be picked is left to SeedTouched. A result of 0
    // means that no seed qualifies.
    auto tallestEligible = [&] {
        int tallest = 0;
        for (int x = 0; x < Grid::kPoints; ++x)
            for (int y = 0; y < Grid::kPoints; ++y)
                if (Seed* s = SeedAt(boardGrid, x, y);
                    s && s->seedHeight() <= 5 && s->seedHeight() > tallest)
                    tallest = s->seedHeight();
        return tallest;
    };

    for (int i = 1; i <= kIterations && !activeSeed; ++i) {
        if (!botCanPlay) continue;

        // The point of this iteration: the tallest seeds first, level by level, then at random.
        if (level == 1) {
            randomPoint();
        } else if (level >= 2 && !queue.empty()) {
            std::tie(px, py) = queue.front();
            queue.pop_front();
        } else {
            // Reached at the start and whenever a level's queue has run out. Points queued here
            // are taken from the next iteration on; this one still tries the point held from
            // before.
            level = level <= 0 ? tallestEligible() : level - 1;
            if (level == 1) {
                randomPoint();
            } else if (level >= 2) {
                for (int x = 0; x < Grid::kPoints; ++x)
                    for (int y = 0; y < Grid::kPoints; ++y)
                        if (Seed* s = SeedAt(boardGrid, x, y); s && s->seedHeight() == level)
                            queue.emplace_back(x, y);
            } else {
                Log("Highest Seed value calculation is wrong");
            }
        }

        // The attempt on that point.
        Seed* s = SeedAt(boardGrid, px, py);
        if (s) {
            if (s->seedHeight() <= 5) {
                // One attempt in three aims at moving the whole stack, which needs at least 2
                // pieces. The others aim at a merge.
                if (random.IntBelow(3) == 0) {
                    botWantsToMoveSeed = true;
                    if (s->seedHeight() >= 2) {
                        s->SeedTouched();
                        if (s->seedTouchedReturnValue == "pairing") {
                            Log(std::to_string(px) + " " + std::to_string(py));
                            activeSeed = s->node();
                        }
                    }
                } else {
                    botWantsToMoveSeed = false;
                    for (int x = 0; x < Grid::kPoints && !activeSeed; ++x) {
                        for (int y = 0; y < Grid::kPoints; ++y) {
                            Seed* t = SeedAt(boardGrid, x, y);
                            // A merge partner is another seed of the bot's colour with the same
                            // height. The activeSeed test stops further touches after the pick,
                            // since touching a seed flagged as current releases it again.
                            if (!t || t == s || activeSeed || t->seedType() != enemySeedType ||
                                t->seedHeight() != s->seedHeight())
                                continue;
                            s->SeedTouched();
                            if (s->seedTouchedReturnValue == "pairing") activeSeed = s->node();
                        }
                    }
                }
            }
            // Clears whatever a failed attempt selected, so that the next point starts from a
            // clean board.
            if (!activeSeed && s->theGrid) s->theGrid->UnSelectSeeds();
        }

        // An empty turn ends the search early; FinishSeedChoice checks it again before it
        // schedules anything.
        if (CurrentTurn().empty()) break;
    }
    FinishSeedChoice(false);
}

// Draws random points and touches first, then looks for a reason to keep the pick: a partner of
// equal height or, late in the search, a stack of 2 or more that can move whole. A pick without
// such a reason is released.
void Bot::SelectExpertCurrentSeed() {
    Engine* e = engine();
    if (!e) return;
    RandomSource& random = e->random();
    activeSeed = nullptr;
    FetchArrays();

    for (int i = 1; i <= kIterations && !activeSeed; ++i) {
        if (!botCanPlay) continue;
        const int y = random.IntBelow(Grid::kPoints);
        const int x = random.IntBelow(Grid::kPoints);
        if (Seed* s = SeedAt(boardGrid, x, y)) {
            s->SeedTouched();
            if (s->seedTouchedReturnValue == "pairing" && s->seedHeight() <= 5) {
                for (int qx = 0; qx < Grid::kPoints; ++qx) {
                    for (int qy = 0; qy < Grid::kPoints; ++qy) {
                        Seed* t = SeedAt(boardGrid, qx, qy);
                        if (!t || t->seedType() != enemySeedType) continue;
                        // Every partner draws the kind of move again: the last one decides.
                        if (t->seedHeight() == s->seedHeight() && t != s) {
                            activeSeed = s->node();
                            const int coin = random.IntBelow(2);
                            // With partners drawing 0 and then 1, a stack of 2 ends up merging,
                            // because the second draw overwrites the first. A single piece never
                            // moves whole.
                            botWantsToMoveSeed = coin == 0 && s->seedHeight() >= 2;
                        }
                        // Late in the search a seed without partner may still move whole.
                        if (i >= kLateRuleIteration && s->seedHeight() >= 2 &&
                            !botWantsToMoveSeed && !activeSeed) {
                            botWantsToMoveSeed = true;
                            activeSeed = s->node();
                        }
                    }
                }
            }
            if (!activeSeed && s->theGrid) s->theGrid->UnSelectSeeds();
        }
        if (CurrentTurn().empty()) break;
    }
    FinishSeedChoice(true);
}

// The difficulty only affects a log line here. A chosen seed leads to the second wait while a turn
// is running and to CallWin otherwise; no seed leads to the last resort.
void Bot::FinishSeedChoice(bool expert) {
    if (activeSeed) {
        if (!CurrentTurn().empty()) {
            ScheduleTargetChoice();
        } else {
            if (expert) Log("Sending currnet turn call");
            if (theGameManager) theGameManager->CallWin();
        }
        return;
    }
    LastResortScan();
}

void Bot::ScheduleTargetChoice() {
    RandomzieBotDelay();
    DelayedCall::Once(*this, "SelectTargetSeed", botDelay);
}

// Takes the tallest seed of the bot's colour, and on equal heights the first one met, going
// through x and then y. It is moved whole only if it has 2 or more pieces, some point is empty and
// it dominates its lines.
void Bot::LastResortScan() {
    int bestX = 0, bestY = 0, bestHeight = 0;
    bool anyEmpty = false;
    for (int x = 0; x < Grid::kPoints; ++x) {
        for (int y = 0; y < Grid::kPoints; ++y) {
            Seed* s = SeedAt(boardGrid, x, y);
            if (s && s->seedType() == enemySeedType && s->seedHeight() > bestHeight) {
                bestX = x;
                bestY = y;
                bestHeight = s->seedHeight();
            } else if (!s) {
                anyEmpty = true;
            }
        }
    }
    // With no seed of the bot's colour this reads point (0, 0), which may hold the other colour.
    // The dominance check then returns an empty verdict, as it wants an own seed in the row, so
    // the point is turned down.
    Seed* best = SeedAt(boardGrid, bestX, bestY);
    if (best && best->seedHeight() >= 2 && anyEmpty && botCanPlay &&
        CheckGridForSeedHeights({static_cast<float>(bestX), static_cast<float>(bestY)}, *boardGrid,
                                enemySeedType) == "green") {
        activeSeed = best->node();
        botWantsToMoveSeed = true;
        // The seed is picked on the board like any other choice, so that its empty points are
        // flagged and the target choice can move it; a seed the board refuses ends in concession.
        if (theGrid) theGrid->UnSelectSeeds();
        best->SeedTouched();
        if (best->seedTouchedReturnValue == "pairing" && !CurrentTurn().empty()) {
            ScheduleTargetChoice();
            return;
        }
        // Cleared so that the test below leads to the concession.
        activeSeed = nullptr;
    }
    if (!activeSeed) {
        if (theGameManager) theGameManager->CallWin();
        if (theGrid) theGrid->ReleaseSeeds();
        Log("running out of loop call");
    }
}

// Expects the picked seed in activeSeed and the board's flags still set from the pick. A whole
// move looks for an empty point, a merge for a seed flagged canBeCrossed; both draw points at
// random.
void Bot::SelectTargetSeed() {
    Engine* e = engine();
    if (!e) return;
    RandomSource& random = e->random();
    FetchArrays();
    bool found = false;
    for (int i = 1; i <= kIterations && activeSeed; ++i) {
        if (!botCanPlay) continue;
        const int y = random.IntBelow(Grid::kPoints);
        const int x = random.IntBelow(Grid::kPoints);
        Seed* s = SeedAt(boardGrid, x, y);
        if (botWantsToMoveSeed) {
            Highlighter* cell = CellAt(highlighterGrid, x, y);
            Seed* mover = activeSeed->GetComponent<Seed>();
            // The cell's highlighterType has to equal the mover's colour. The press is called
            // directly, because HighlighterTouched answers only in the human's turn.
            if (!s && cell && mover && cell->highlighterType == mover->seedType()) {
                botWantsToMoveSeed = false;
                cell->HighlighterButtonPressed();
                botCanPlay = false;
                return;
            }
        } else if (!found && s && s->canBeCrossed && s->node() != activeSeed.get()) {
            s->SeedTouched();
            // If the board refuses the touch, found stays false and the draw goes on. Once it is
            // true no further seed is touched, and the remaining iterations pass without effect.
            found = s->seedTouchedReturnValue == "paired";
        }
    }
    if (!found) {
        Log("cant find target marching seed in bots");
        if (theGameManager) theGameManager->CallWin();
    }
    botCanPlay = false;
}

// Compares the tallest own seed with the tallest other seed, along the row in a and b and along
// the column in c and d. Ties count for the own colour: 3 against 2 in the row and 3 against 3 in
// the column give "green", while a 4 in the column gives "red".
std::string Bot::CheckGridForSeedHeights(Vec2 currentSeedGrid, const Grid::PointArray& gridArray,
                                         const std::string& currentSeedType) const {
    const int px = static_cast<int>(currentSeedGrid.x);
    const int py = static_cast<int>(currentSeedGrid.y);
    if (px < 0 || px >= Grid::kPoints || py < 0 || py >= Grid::kPoints) return "";
    // Starting at 1 lets a line without seeds of one colour still be compared; an empty line
    // counts as a tie.
    int a = 1, b = 1, c = 1, d = 1;
    bool ownInRow = false;
    for (int i = 0; i < Grid::kPoints; ++i) {
        if (Seed* s = SeedAt(&gridArray, i, py)) {
            if (s->seedType() == currentSeedType) {
                ownInRow = true;
                a = std::max(a, s->seedHeight());
            } else {
                b = std::max(b, s->seedHeight());
            }
        }
    }
    for (int j = 0; j < Grid::kPoints; ++j) {
        if (Seed* s = SeedAt(&gridArray, px, j)) {
            if (s->seedType() == currentSeedType)
                c = std::max(c, s->seedHeight());
            else
                d = std::max(d, s->seedHeight());
        }
    }
    // Only the row must hold a seed of the given colour. The point itself may be empty.
    if (!ownInRow) return "";
    return a >= b && c >= d ? "green" : "red";
}

bool Bot::CheckForEmptySlotOnGrid() {
    FetchArrays();
    for (int x = 0; x < Grid::kPoints; ++x) {
        for (int y = 0; y < Grid::kPoints; ++y) {
            Highlighter* cell = CellAt(highlighterGrid, x, y);
            // An empty point counts only if its cell's highlighterType is the bot's colour. Each
            // point that does not qualify writes a log line.
            if (!SeedAt(boardGrid, x, y) && cell && cell->highlighterType == enemySeedType)
                return true;
            Log("cant properly determine empty loop");
        }
    }
    return false;
}

void Bot::CloseBotState() {
    activeSeed = nullptr;
    botCanPlay = false;
    DelayedCall::CancelAll(*this);
}

// Clearing activeSeed also ends the loop in SelectTargetSeed, whose condition tests it.
void Bot::ActiveSeedCompletedMatch() { activeSeed = nullptr; }

}  // namespace bv
