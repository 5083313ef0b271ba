/*
 * Plays the computer opponent's turn in two delayed steps: BotPlaysSeed waits before a seed is
 * chosen, and ScheduleTargetChoice waits again before SelectTargetSeed completes the move.
 * BotChoice decides on a BoardModel read from the board, and the decision is then carried out
 * through the same seed and cell calls that touches lead to. Between the steps, activeSeed holds
 * the picked seed and botWantsToMoveSeed tells whether it goes to an empty point or merges. When
 * no seed or target can be had, the turn ends in GameManager's CallWin.
 */
#include "bot/Bot.h"

#include "board/Highlighter.h"
#include "board/Seed.h"
#include "bot/BotChoice.h"
#include "match/GameManager.h"
#include "platform/DebugLog.h"
#include "platform/DelayedCall.h"
#include "platform/Engine.h"

namespace bv {

namespace {
constexpr float kMinDelay = 2.0f;
constexpr float kMaxDelay = 3.0f;

// Null for an empty point as well as for an array not fetched. The indices are not checked, so x
// and y must be 0 to 5.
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

// The delayed calls below find their methods by these strings, so a name changed here must change
// in the DelayedCall::Once calls too.
Bot::Bot() {
    RegisterOperation("BotPlaysSeed", &Bot::BotPlaysSeed);
    RegisterOperation("RandomzieBotDelay", &Bot::RandomzieBotDelay);
    RegisterOperation("SelectCurrnetSeedWithDifficulty", &Bot::SelectCurrnetSeedWithDifficulty);
    RegisterOperation("SelectBeginnertCurrentSeed", &Bot::SelectBeginnertCurrentSeed);
    RegisterOperation("SelectExpertCurrentSeed", &Bot::SelectExpertCurrentSeed);
    RegisterOperation("SelectTargetSeed", &Bot::SelectTargetSeed);
    RegisterOperation("CloseBotState", &Bot::CloseBotState);
    RegisterOperation("ActiveSeedCompletedMatch", &Bot::ActiveSeedCompletedMatch);
}

// An unknown word leaves the former difficulty standing, since SelectCurrnetSeedWithDifficulty
// chooses nothing for a word other than these two.
void Bot::SetBotDifficulty(const std::string& difficulty) {
    if (difficulty == "beginner" || difficulty == "expert")
        botDifficulty = difficulty;
    else
        Log("Wrong bot difficulty set");
}

void Bot::BotPlaysSeed() {
    botCanPlay = true;
    RandomzieBotDelay();
    DelayedCall::Once(*this, "SelectCurrnetSeedWithDifficulty", botDelay);
}

// Without an engine the previous botDelay stays in force.
void Bot::RandomzieBotDelay() {
    if (Engine* e = engine()) botDelay = e->random().FloatBetween(kMinDelay, kMaxDelay);
}

void Bot::SelectCurrnetSeedWithDifficulty() {
    if (botDifficulty == "beginner")
        SelectBeginnertCurrentSeed();
    else if (botDifficulty == "expert")
        SelectExpertCurrentSeed();
}

// The pointers refer to the board's own arrays, not to copies, so a seed moved later shows through
// them. Without a board both become null, which SeedAt and CellAt answer with null.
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

void Bot::SelectBeginnertCurrentSeed() { ChooseSeed(false); }

void Bot::SelectExpertCurrentSeed() { ChooseSeed(true); }

void Bot::ChooseSeed(bool expert) {
    Engine* e = engine();
    if (!e) return;
    // Cleared first so that a search without a result reaches FinishSeedChoice as "no seed" and
    // not with the seed of an earlier turn.
    activeSeed = nullptr;
    FetchArrays();
    if (botCanPlay && theGrid) {
        const BoardModel position = theGrid->Model();
        const SeedColour bot = ColourFromName(enemySeedType);
        const SeedColour onTurn = ColourFromName(CurrentTurn());
        const BotChoice::SeedSearch search =
            expert ? BotChoice::Expert(position, bot, onTurn, botWantsToMoveSeed, e->random())
                   : BotChoice::Beginner(position, bot, onTurn, botWantsToMoveSeed, e->random());
        // The search takes the flag in and hands it back; SelectTargetSeed reads it after the
        // delay to tell a move from a merge.
        botWantsToMoveSeed = search.wantsToMoveSeed;
        for (const std::string& line : search.log) Log(line);
        if (search.seed) activeSeed = Pick(*search.seed);
    }
    FinishSeedChoice(expert);
}

// Needs theGrid set and boardGrid fetched, which both callers see to. The old selection is gone
// even when the new pick fails.
Ref<SceneNode> Bot::Pick(BoardPoint p) {
    // Picked on the board as a touch picks it, so that its targets are flagged for the target
    // choice; a seed the board refuses is no choice.
    theGrid->UnSelectSeeds();
    Seed* seed = SeedAt(boardGrid, p.x, p.y);
    if (!seed) return nullptr;
    seed->SeedTouched();
    return seed->seedTouchedReturnValue == "pairing" ? seed->node() : Ref<SceneNode>{};
}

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

void Bot::LastResortScan() {
    const std::optional<BoardPoint> best =
        botCanPlay && theGrid
            ? BotChoice::LastResort(theGrid->Model(), ColourFromName(enemySeedType))
            : std::nullopt;
    if (best) {
        // The last resort only offers a whole-seed move, so the flag is set before the target
        // choice can read it.
        botWantsToMoveSeed = true;
        activeSeed = Pick(*best);
        if (activeSeed && !CurrentTurn().empty()) {
            ScheduleTargetChoice();
            return;
        }
        activeSeed = nullptr;
    }
    if (theGameManager) theGameManager->CallWin();
    if (theGrid) theGrid->ReleaseSeeds();
    Log("running out of loop call");
}

void Bot::SelectTargetSeed() {
    Engine* e = engine();
    if (!e) return;
    FetchArrays();
    bool found = false;
    // The point is looked up afresh because the delay lies between pick and target; a seed no
    // longer on the board gives none and ends in CallWin.
    const std::optional<BoardPoint> from =
        activeSeed && botCanPlay && theGrid ? theGrid->PointOfSeed(activeSeed) : std::nullopt;
    if (from) {
        const std::optional<BoardPoint> to =
            BotChoice::Target(theGrid->Model(), *from, botWantsToMoveSeed, e->random());
        // A move to an empty point has no seed to touch, so the highlight cell is pressed instead.
        // The flag is cleared beforehand, so the next search starts from false.
        if (to && botWantsToMoveSeed) {
            botWantsToMoveSeed = false;
            if (Highlighter* cell = CellAt(highlighterGrid, to->x, to->y))
                cell->HighlighterButtonPressed();
            botCanPlay = false;
            return;
        }
        if (Seed* target = to ? SeedAt(boardGrid, to->x, to->y) : nullptr) {
            target->SeedTouched();
            // "paired" is the answer of an accepted merge target, as "pairing" is that of an
            // accepted first pick in Pick.
            found = target->seedTouchedReturnValue == "paired";
        }
    }
    if (!found) {
        Log("cant find target marching seed in bots");
        if (theGameManager) theGameManager->CallWin();
    }
    botCanPlay = false;
}

std::string Bot::CheckGridForSeedHeights(Vec2 currentSeedGrid, const Grid::PointArray& gridArray,
                                         const std::string& currentSeedType) const {
    const float px = currentSeedGrid.x, py = currentSeedGrid.y;
    // Tested as floats before the cast: -0.5 is refused here, though the cast would turn it into
    // 0, while 5.9 passes and becomes 5. Written as a negated range, the test also refuses NaN.
    if (!(px >= 0 && px < Grid::kPoints && py >= 0 && py < Grid::kPoints)) return "";
    const BoardPoint p{static_cast<int>(px), static_cast<int>(py)};
    switch (Grid::ModelOf(gridArray).LineDominanceAs(p, ColourFromName(currentSeedType))) {
        case BoardModel::Dominance::dominant:
            return "green";
        case BoardModel::Dominance::blocked:
            return "red";
        case BoardModel::Dominance::absent:
            break;
    }
    return "";
}

// True at the first empty point whose square has the bot's colour. Every point passed over logs a
// line, so a scan that finds nothing logs 36.
bool Bot::CheckForEmptySlotOnGrid() {
    FetchArrays();
    for (int x = 0; x < Grid::kPoints; ++x) {
        for (int y = 0; y < Grid::kPoints; ++y) {
            Highlighter* cell = CellAt(highlighterGrid, x, y);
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
    // Drops a pending seed or target choice, which would otherwise still run after the bot was
    // closed.
    DelayedCall::CancelAll(*this);
}

void Bot::ActiveSeedCompletedMatch() { activeSeed = nullptr; }

}  // namespace bv
