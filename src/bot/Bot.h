#pragma once
// The computer opponent of quick play: on each of its turns it waits, picks one of its seeds
// (by the procedure of its difficulty), waits again and acts on a target, through the same board
// operations a human's touches use. When it finds neither seed nor target it concedes. What it
// chooses comes from BotChoice, on the position's model.

#include <string>

#include "board/Grid.h"
#include "platform/Component.h"
#include "platform/Ref.h"
#include "platform/SceneNode.h"
#include "platform/Types.h"

namespace bv {

class GameManager;

class Bot : public Component {
  public:
    Bot();

    std::string enemySeedType = "black";
    std::string botDifficulty = "beginner";
    bool botWantsToMoveSeed = false;
    bool botCanPlay = false;
    float botDelay = 2.0f;
    Ref<Grid> theGrid;
    Ref<GameManager> theGameManager;
    Ref<SceneNode> activeSeed;
    // The board's own arrays (not copies), fetched again at the start of every choice.
    Grid::PointArray* boardGrid = nullptr;
    Grid::PointArray* highlighterGrid = nullptr;

    void SetBotDifficulty(const std::string& difficulty);
    // Starts a bot turn: the seed choice follows after a wait of 2 to 3 s.
    void BotPlaysSeed();
    void RandomzieBotDelay();
    void SelectCurrnetSeedWithDifficulty();
    void SelectBeginnertCurrentSeed();
    void SelectExpertCurrentSeed();
    void SelectTargetSeed();
    // Line dominance of a seed of `currentSeedType` at the point, read from `gridArray` alone.
    std::string CheckGridForSeedHeights(Vec2 currentSeedGrid, const Grid::PointArray& gridArray,
                                        const std::string& currentSeedType) const;
    bool CheckForEmptySlotOnGrid();
    // Ends the bot's turn and cancels its pending waits, so that nothing of this turn acts on
    // a later match. The match controller calls it on restart and on back.
    void CloseBotState();
    void ActiveSeedCompletedMatch();

  private:
    // Fetches both arrays from the board; false when there is no board.
    bool FetchArrays();
    // A seed choice of either level, from the position's model.
    void ChooseSeed(bool expert);
    // Picks the seed at `p` on the board; empty when the board did not pick it for a move.
    Ref<SceneNode> Pick(BoardPoint p);
    // What a seed choice does once its loop has ended.
    void FinishSeedChoice(bool expert);
    // The last-resort scan: a tall dominant seed of the bot's colour moved whole, or concede.
    void LastResortScan();
    // Schedules the target choice after a fresh wait.
    void ScheduleTargetChoice();
    std::string CurrentTurn() const;
};

}  // namespace bv
