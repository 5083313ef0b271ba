#pragma once
// The 6 by 6 board on the screen: the seed standing on each point and the highlight cell of
// each point, the mapping between world positions and points, set-up and reset, touches and
// selection, moves and merges with their travel, the end-of-game scan and the hint. What the
// rules answer comes from the position's BoardModel; this board only shows it and marks it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/BoardModel.h"
#include "platform/Component.h"
#include "platform/Ref.h"
#include "platform/SceneNode.h"
#include "platform/Types.h"

namespace bv {

class GameManager;
class AudioManager;
class Seed;
class Highlighter;

class Grid : public Component {
  public:
    static constexpr int kPoints = 6;
    // Indexed [x][y], x left to right and y bottom to top.
    using PointArray = std::array<std::array<Ref<SceneNode>, kPoints>, kPoints>;

    Grid();
    ~Grid() override = default;

    int32_t numberOfXPoints = kPoints;
    int32_t numberOfYPoints = kPoints;
    float startingXPos = 0.0f;
    float startingYPos = 0.0f;
    float yOffSet = 1.42f;
    float xOffset = 1.425f;
    bool seedSelectedForPairing = false;
    bool checkedForHint = false;
    bool currentlyCheckingForHint = false;
    bool checkingForStateOfGame = false;
    PointArray gridArray;
    PointArray highlighterGrid;
    Ref<GameManager> theGameManager;
    Ref<SceneNode> highlighterHolder;
    Ref<SceneNode> seedHolder;
    Ref<SceneNode> bottomLeftPositon;
    Ref<SceneNode> seedObject;
    Ref<SceneNode> activeSeedObject;
    Ref<AudioManager> theAudioManager;

    // Set-up and reset.
    virtual void SetGridStartConditions();
    void ResetGridActivities();
    void RemoveAllSeeds();
    // Replaces the seeds by the position of `diagram`: six rows, top (y = 5) first, of six
    // tokens each, "." (empty), "wN" or "bN" (a white or black seed of height N). Only the
    // human's seeds take touches. Empty when placed, otherwise what is wrong with the diagram
    // (the board is then left as it was).
    std::string SetPosition(const std::string& diagram);
    std::string SetPosition(const BoardModel& position);
    // The position the board shows, read from gridArray.
    BoardModel Model() const { return ModelOf(gridArray); }
    // The position held by a seed array indexed [x][y].
    static BoardModel ModelOf(const PointArray& seeds);
    // The point whose gridArray entry is `seed`; none when it stands on no point.
    std::optional<BoardPoint> PointOfSeed(const Ref<SceneNode>& seed) const;
    // The point nearest to a world position; none when it is not a finite position on the board.
    std::optional<BoardPoint> PointAt(float posX, float posY) const;
    void CreateGrid();
    void CreateHighlighterGrid();
    void populateGrid();
    void populateHighlighterGrid();
    PointArray& ReturnGridArray() { return gridArray; }
    PointArray& ReturnHighlighterGrid() { return highlighterGrid; }
    Vec2 PosToGrid(float posX, float posY) const;
    Vec2 GridToPos(int32_t gridX, int32_t gridY) const;
    void EnableSelf();
    void DisableSelf();
    bool ReturnStateIsForPlayer() const;

    // Sound requests.
    void ReturnSeedPickedSfx();
    void ReturnSeedDroppedSfx();
    void ReturnSeedCantMoveSfx();

    // Touches and selection.
    virtual void SelectedSeed(Vec2 seedPosition);
    bool CheckSeedPressed(const Ref<SceneNode>& node) const;
    std::string CheckTurn() const;
    std::string CheckGridForSeedHeights(const Ref<SceneNode>& seed);
    bool CheckPossibleMovementSlots(const Ref<SceneNode>& seed);
    void UnSelectSeeds();
    void ReleaseSeeds();
    void DisableAllPlayerSeedButton();
    void EnableAllPlayerSeedButton();
    // A touch on the point of `cell` that reached the cell but moved nothing: a seed whose
    // button is off because it is the opponent's or because it is not the human's turn. Shows
    // the human why, in a line on the board.
    void ExplainUnansweredTouch(const SceneNode& cell);
    // The lines of those touches: a blocked seed ("Blocked by the tall black seed in its row"),
    // the opponent's seed, and "Not your turn".
    static std::string BlockedLine(const std::string& blockerColour, int blockers, bool inColumn);
    static std::string OpponentSeedLine(const std::string& humanColour);

    // Moves and merges.
    virtual void TranslateSeedBetweenPoint(Vec2 targetPos);
    void MoveSeedBetweenPoints(Vec2 targetPos);
    void CommenceMatchingBehaviour(Vec3 targetPos);
    void MatchBehaviourCompleted(Vec3 idle, Vec3 last);
    void UpdateSeed(const Ref<SceneNode>& target);
    void RemoveSeedFromArray(const Ref<SceneNode>& node);
    // True while a piece or a whole seed is on its way; a move's touches and requests that would
    // disturb the picked seed before it arrives are refused meanwhile.
    bool IsTravelUnderway() const;

    // The points the last finished move came from and went to; shown until the next move starts
    // and forgotten when the board is set up again.
    struct MoveEnds {
        int fromX = 0, fromY = 0, toX = 0, toY = 0;
    };
    const std::optional<MoveEnds>& LastMove() const { return lastMove_; }
    // Every move finished since the board was last set up, in order: what the match history
    // keeps of the match.
    const std::vector<MoveEnds>& MovesOfMatch() const { return movesOfMatch_; }
    // False once a position was set by hand: the moves then do not start from the start.
    bool MovesFromStart() const { return movesFromStart_; }
    // Shows `move` as the last move (none: no marker), as a replay steps through a match.
    void MarkMove(const std::optional<MoveEnds>& move);
    // Shows the position these moves make from the start, as the match's moves so far, with the
    // last one marked; false (and the board unchanged) when one of them breaks the rules.
    bool ContinueFrom(const std::vector<MoveEnds>& moves);

    // End of the game, judged for the human's colour: "win", "gameover" or "null".
    std::string CheckForGameState(const std::string& seedType);
    // The scan of the last CheckForGameState that found a result, taken before anything on
    // the screen moved for it; forgotten when the board is set up again.
    const BoardModel::Scan& LastResult() const { return lastResult_; }
    // What CheckForGameState would answer, with no result called and nothing logged.
    std::string ScanGameState(const std::string& seedType);
    // Why the match is decided for the side playing `seedType`, in a line for the player: "A seed
    // of height 6" or "No <colour> seed can move"; empty while it is not decided.
    std::string EndReason(const std::string& seedType);
    bool CheckForWinGame(const std::string& seedType);
    bool CheckForGameOver(const std::string& seedType);
    std::string CheckGridForSeedHeightsOnGameState(const Ref<SceneNode>& seed) const;

    // Marks one possible move of the human.
    void CheckForHint(const std::string& seedType);

    // The board's invariants: 18 pieces per colour, every seed on a point of its colour,
    // heights 1 to 6, and gridArray agreeing with the shown seed nodes and their positions.
    // Empty when they hold, otherwise a description of the first broken one.
    std::string CheckConsistency() const;
    // In a debug build, stops the program when a move has broken an invariant of the board.
    void AssertConsistent() const;

  protected:
    // Every invariant but the totals, which it counts: the pieces of each colour.
    std::string CheckPlacement(int& white, int& black) const;
    void CountPiecesAtMoveStart();
    int piecesAtMoveStart_[2] = {0, 0};
    std::optional<MoveEnds> lastMove_;
    std::vector<MoveEnds> movesOfMatch_;
    bool movesFromStart_ = true;
    void ShowLastMove(bool shown);
    void ForgetLastMove();

    static Seed* SeedOf(const Ref<SceneNode>& node);
    static Highlighter* HighlighterOf(const Ref<SceneNode>& node);
    // Where `node` is held in `array`; none when it is not there.
    static std::optional<BoardPoint> IndexIn(const PointArray& array, const SceneNode* node);
    BoardModel::Scan lastResult_;
    void ShowTouchNotice(const std::string& line);
    bool MarkingAllowed() const { return !checkingForStateOfGame && !currentlyCheckingForHint; }
    // The colour of the square at (x, y): (0, 0) is black.
    static std::string SquareColour(int x, int y) {
        return std::string(ColourName(BoardModel::SquareColour(x, y)));
    }
};

}  // namespace bv
