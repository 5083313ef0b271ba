/*
 * Ties the rules to the scene: two 6 by 6 arrays hold the seed nodes and the highlighter cells,
 * and rule questions go to a BoardModel. Picking a seed sets activeSeedObject and marks its
 * blockers, and CheckPossibleMovementSlots flags the legal targets. CommenceMatchingBehaviour
 * accepts only a flagged target and starts the travel; MatchBehaviourCompleted then updates the
 * array, records the move and passes the turn. ReleaseSeeds clears the pick and all marks. Set-up
 * has to read the origin and fill the arrays before any of this works, and debug builds check the
 * board after each completed move.
 */
#include "board/Grid.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <utility>
#include <vector>

#include "board/Highlighter.h"
#include "board/Player.h"
#include "board/Seed.h"
#include "match/GameManager.h"
#include "match/TouchNotice.h"
#include "platform/DebugLog.h"
#include "platform/Engine.h"
#include "shell/AudioManager.h"

namespace bv {

namespace {
bool InBoard(int x, int y) { return x >= 0 && x < Grid::kPoints && y >= 0 && y < Grid::kPoints; }
}  // namespace

Grid::Grid() {
    // The operation names are plain strings, so the compiler does not tie them to the methods:
    // renaming a method leaves its string as it was.
    RegisterOperation("SetGridStartConditions", [this] { SetGridStartConditions(); });
    RegisterOperation("ResetGridActivities", &Grid::ResetGridActivities);
    RegisterOperation("RemoveAllSeeds", &Grid::RemoveAllSeeds);
    RegisterOperation("CreateGrid", &Grid::CreateGrid);
    RegisterOperation("CreateHighlighterGrid", &Grid::CreateHighlighterGrid);
    RegisterOperation("populateGrid", &Grid::populateGrid);
    RegisterOperation("populateHighlighterGrid", &Grid::populateHighlighterGrid);
    RegisterOperation("EnableSelf", &Grid::EnableSelf);
    RegisterOperation("DisableSelf", &Grid::DisableSelf);
    RegisterOperation("ReturnSeedPickedSfx", &Grid::ReturnSeedPickedSfx);
    RegisterOperation("ReturnSeedDroppedSfx", &Grid::ReturnSeedDroppedSfx);
    RegisterOperation("ReturnSeedCantMoveSfx", &Grid::ReturnSeedCantMoveSfx);
    RegisterOperation("UnSelectSeeds", &Grid::UnSelectSeeds);
    RegisterOperation("ReleaseSeeds", &Grid::ReleaseSeeds);
    RegisterOperation("DisableAllPlayerSeedButton", &Grid::DisableAllPlayerSeedButton);
    RegisterOperation("EnableAllPlayerSeedButton", &Grid::EnableAllPlayerSeedButton);
}

// An empty reference and a node without a Seed both give null, so callers need only one test for
// "no seed here".
Seed* Grid::SeedOf(const Ref<SceneNode>& node) {
    SceneNode* n = node.get();
    return n ? n->GetComponent<Seed>() : nullptr;
}

Highlighter* Grid::HighlighterOf(const Ref<SceneNode>& node) {
    SceneNode* n = node.get();
    return n ? n->GetComponent<Highlighter>() : nullptr;
}

std::optional<BoardPoint> Grid::IndexIn(const PointArray& array, const SceneNode* node) {
    // Empty points hold null in the array, so without this test a null node would be "found" at
    // the first empty point.
    if (!node) return std::nullopt;
    for (int x = 0; x < kPoints; ++x)
        for (int y = 0; y < kPoints; ++y)
            if (array[x][y].get() == node) return BoardPoint{x, y};
    return std::nullopt;
}

std::optional<BoardPoint> Grid::PointOfSeed(const Ref<SceneNode>& seed) const {
    return IndexIn(gridArray, seed.get());
}

std::optional<BoardPoint> Grid::PointAt(float posX, float posY) const {
    // Rounds to the nearest point, with exact ties going to the even one. With an origin of 0 and
    // a spacing of 2, position 5 is 2.5 and becomes point 2. At the edges, -0.5 still rounds to
    // point 0, while 5.5 rounds to 6 and is refused.
    const double qx = std::nearbyint((static_cast<double>(posX) - startingXPos) / xOffset);
    const double qy = std::nearbyint((static_cast<double>(posY) - startingYPos) / yOffSet);
    // Compared as doubles before any conversion: a position from far away (or not a number)
    // must never reach an int.
    if (!(qx >= 0 && qx < kPoints && qy >= 0 && qy < kPoints)) return std::nullopt;
    return BoardPoint{static_cast<int>(qx), static_cast<int>(qy)};
}

// A point without a seed stays empty, and so does one whose type is neither "white" nor "black",
// because Put clears a stack without a colour.
BoardModel Grid::ModelOf(const PointArray& seeds) {
    BoardModel m;
    for (int x = 0; x < kPoints; ++x)
        for (int y = 0; y < kPoints; ++y)
            if (Seed* s = SeedOf(seeds[x][y]))
                m.Put(x, y, {ColourFromName(s->seedType()), s->seedHeight()});
    return m;
}

// ---------------------------------------------------------------- set-up and reset

void Grid::SetGridStartConditions() {
    if (theGameManager) theAudioManager = theGameManager->theAudioManager;
    // The origin must be read before the two populate calls, since GridToPos places every seed and
    // cell relative to it.
    if (bottomLeftPositon) {
        Vec3 origin = bottomLeftPositon->WorldPosition();
        startingXPos = origin.x;
        startingYPos = origin.y;
    }
    currentlyCheckingForHint = false;
    checkingForStateOfGame = false;
    lastResult_ = {};
    // Must run while highlighterGrid still holds the cells: the old move's marks are taken off
    // through that array, which CreateHighlighterGrid empties further down.
    ForgetLastMove();
    movesOfMatch_.clear();
    movesFromStart_ = true;
    // Each array is emptied before it is filled, because the populate methods skip a child that
    // lacks its component and would leave an old entry standing there.
    CreateGrid();
    populateGrid();
    CreateHighlighterGrid();
    populateHighlighterGrid();
}

void Grid::ResetGridActivities() {
    // Comes before CreateGrid because releasing a pick reaches the seeds through gridArray. After
    // the reset that array is empty, and the board needs populateGrid before it can be played.
    UnSelectSeeds();
    lastResult_ = {};
    ForgetLastMove();
    movesOfMatch_.clear();
    CreateGrid();
    RemoveAllSeeds();
}

void Grid::RemoveAllSeeds() {
    if (!seedHolder) return;
    // Walks the holder's children rather than gridArray, so seeds that have already left the board
    // are reset too.
    for (size_t i = 0; i < seedHolder->ChildCount(); ++i) {
        SceneNode* child = seedHolder->Child(i);
        if (!child) continue;
        if (Seed* seed = child->GetComponent<Seed>()) {
            // A travel cut short by the reset must not arrive in the next match.
            seed->StopTravel();
            seed->setPropertiesToDefault();
        }
        child->SetWorldPosition({0, 0, 0});
    }
}

std::string Grid::SetPosition(const std::string& diagram) {
    BoardModel position;
    // A diagram that cannot be read returns its message here, before anything on the board is
    // touched.
    if (std::string problem = BoardModel::FromDiagram(diagram, position); !problem.empty())
        return problem;
    return SetPosition(position);
}

std::string Grid::SetPosition(const BoardModel& position) {
    // Checked before any change, so a refusal leaves the board as it was; it also keeps every
    // child index used below in range.
    if (!seedHolder || seedHolder->ChildCount() < kPoints * kPoints) return "no seeds to place";
    std::string human;
    if (theGameManager && theGameManager->thePlayer)
        human = theGameManager->thePlayer->playerSeedType;
    // ReleaseSeeds rather than UnSelectSeeds, which does nothing when no seed is picked and would
    // leave hint marks in place. It runs before the loop because it finds the old seeds through
    // gridArray.
    ReleaseSeeds();
    // Moves from a position set by hand would not rebuild a match from its start.
    movesOfMatch_.clear();
    movesFromStart_ = false;
    for (int x = 0; x < kPoints; ++x) {
        for (int y = 0; y < kPoints; ++y) {
            const BoardModel::Stack& st = position.At(x, y);
            // Children are used column by column: point (2, 3) takes child 15. A seed keeps no
            // fixed node between positions, so its type and height are both written anew.
            SceneNode* n = seedHolder->Child(static_cast<size_t>(x * kPoints + y));
            Seed* s = n->GetComponent<Seed>();
            if (st.empty() || !s) {
                // The node is hidden as well as dropped from the array, because CheckPlacement
                // compares the number of shown seeds with the number on the board.
                n->SetActive(false);
                gridArray[x][y] = nullptr;
                continue;
            }
            n->SetActive(true);
            s->SetSeedType(std::string(ColourName(st.colour)));
            s->seedHeight(st.height);
            const Vec2 p = GridToPos(x, y);
            n->SetWorldPosition({p.x, p.y, 0});
            gridArray[x][y] = n;
            if (s->seedType() == human)
                s->EnableSeedButton();
            else
                s->DisableSeedButton();
        }
    }
    return "";
}

// Only the references are dropped; the nodes stay children of seedHolder, where populateGrid picks
// them up again.
void Grid::CreateGrid() { gridArray = PointArray{}; }
void Grid::CreateHighlighterGrid() { highlighterGrid = PointArray{}; }

void Grid::populateGrid() {
    if (!seedHolder) return;
    std::string human;
    if (theGameManager && theGameManager->thePlayer)
        human = theGameManager->thePlayer->playerSeedType;
    // The other loops walk the arrays by kPoints, so these two counts have to agree with it; the
    // second is also the stride of the child index.
    for (int x = 0; x < numberOfXPoints; ++x) {
        for (int y = 0; y < numberOfYPoints; ++y) {
            SceneNode* child = seedHolder->Child(static_cast<size_t>(x * numberOfYPoints + y));
            Seed* seed = child ? child->GetComponent<Seed>() : nullptr;
            if (!seed) continue;
            child->SetActive(true);
            // Set first, because the button choice at the end of this loop body compares the
            // seed's type with the human's.
            seed->seedType(SquareColour(x, y));
            seed->MatchSeedTypeWithBody();
            seed->SetSeedData();
            Vec2 p = GridToPos(x, y);
            child->SetWorldPosition({p.x, p.y, 0});
            gridArray[x][y] = child;
            if (seed->seedType() != human)
                seed->DisableSeedButton();
            else
                seed->EnableSeedButton();
        }
    }
}

void Grid::populateHighlighterGrid() {
    if (!highlighterHolder) return;
    for (int x = 0; x < numberOfXPoints; ++x) {
        for (int y = 0; y < numberOfYPoints; ++y) {
            SceneNode* child =
                highlighterHolder->Child(static_cast<size_t>(x * numberOfYPoints + y));
            Highlighter* cell = child ? child->GetComponent<Highlighter>() : nullptr;
            if (!cell) continue;
            // CheckPlacement compares this colour with the square's on each check, so a cell
            // filled in with another one is reported as a fault.
            cell->highlighterType = SquareColour(x, y);
            cell->SetHightlighterData();
            child->SetActive(true);
            Vec2 p = GridToPos(x, y);
            child->SetWorldPosition({p.x, p.y, 0});
            highlighterGrid[x][y] = child;
        }
    }
}

// Unlike PointAt, this returns points off the board too, such as (-1, 3), so callers must test the
// range before using the result as an index. Not-a-number fails the first comparison in `point`
// and comes out as the far negative point.
Vec2 Grid::PosToGrid(float posX, float posY) const {
    const float qx = (posX - startingXPos) / xOffset;
    const float qy = (posY - startingYPos) / yOffSet;
    // nearbyint in the default rounding mode sends an exact tie to the even neighbour. A
    // position very far off the board (or not a number) is held at a far point, so that no
    // conversion ever leaves an int's range.
    auto point = [](float q) {
        constexpr double kFar = 1e6;
        const double r = std::nearbyint(static_cast<double>(q));
        if (!(r >= -kFar)) return static_cast<float>(-kFar);
        return static_cast<float>(r > kFar ? kFar : r);
    };
    return {point(qx), point(qy)};
}

// The inverse of PosToGrid for points on the board: with an origin of -5 and a spacing of 2, point
// 3 is at 1, and 1 rounds back to 3.
Vec2 Grid::GridToPos(int32_t gridX, int32_t gridY) const {
    return {startingXPos + xOffset * static_cast<float>(gridX),
            startingYPos + yOffSet * static_cast<float>(gridY)};
}

void Grid::EnableSelf() {
    if (!node()->activeSelf()) node()->SetActive(true);
}

void Grid::DisableSelf() {
    if (node()->activeSelf()) node()->SetActive(false);
}

bool Grid::ReturnStateIsForPlayer() const {
    return theGameManager && theGameManager->gameState == GameManager::allGameStates::playerPlaying;
}

// ---------------------------------------------------------------- sounds

void Grid::ReturnSeedPickedSfx() {
    if (theAudioManager) theAudioManager->PlaySeedPickedSfx();
}

void Grid::ReturnSeedDroppedSfx() {
    if (theAudioManager) theAudioManager->PlaySeedDroppedSfx();
}

void Grid::ReturnSeedCantMoveSfx() {
    // Silent unless it is the player's turn, so an opponent's failed pick makes no sound.
    if (theAudioManager && ReturnStateIsForPlayer()) theAudioManager->PlaySeedCantMoveSfx();
}

// ---------------------------------------------------------------- touches and selection

std::string Grid::BlockedLine(const std::string& blockerColour, int blockers, bool inColumn) {
    // BlockedLine("black", 2, false) gives "Blocked by the tall black seeds in its row".
    // BlockersOf reports a single seed for a column, so the plural comes up with rows.
    return "Blocked by the tall " + blockerColour + (blockers > 1 ? " seeds" : " seed") +
           (inColumn ? " in its column" : " in its row");
}

void Grid::ShowTouchNotice(const std::string& line) {
    if (TouchNotice* notice = theGameManager ? theGameManager->theTouchNotice.get() : nullptr)
        notice->Show(line);
}

void Grid::ExplainUnansweredTouch(const SceneNode& cell) {
    if (!theGameManager || !theGameManager->thePlayer) return;
    // The touch arrives as a highlighter cell, and the seed is looked up at the same point of the
    // other array. An empty point is not explained.
    const std::optional<BoardPoint> p = IndexIn(highlighterGrid, &cell);
    Seed* seed = p ? SeedOf(gridArray[p->x][p->y]) : nullptr;
    if (!seed) return;
    switch (theGameManager->gameState) {
        case GameManager::allGameStates::enemyPlaying:
            ShowTouchNotice("Not your turn");
            break;
        case GameManager::allGameStates::playerPlaying:
            // The player's own seed gets no line here; CheckGridForSeedHeights tells why such a
            // seed is blocked.
            if (seed->seedType() != theGameManager->thePlayer->playerSeedType)
                ShowTouchNotice(OpponentSeedLine(theGameManager->thePlayer->playerSeedType));
            break;
        default:
            break;
    }
}

std::string Grid::OpponentSeedLine(const std::string& humanColour) {
    return "Not your seed: you play " + humanColour;
}

void Grid::SelectedSeed(Vec2 seedPosition) {
    // Touches are dropped while the manager has interaction switched off, before the position is
    // looked at.
    if (!theGameManager || !theGameManager->canInteractWithSeed) return;
    const std::optional<BoardPoint> p = PointAt(seedPosition.x, seedPosition.y);
    if (!p) return;
    if (Seed* seed = SeedOf(gridArray[p->x][p->y])) seed->SeedTouched();
}

bool Grid::CheckSeedPressed(const Ref<SceneNode>& node) const {
    Seed* seed = SeedOf(node);
    return seed && seed->seedType() == CheckTurn();
}

std::string Grid::CheckTurn() const {
    return theGameManager ? theGameManager->SendCurrentTurn() : "";
}

std::string Grid::CheckGridForSeedHeights(const Ref<SceneNode>& seedNode) {
    // Only one seed can be picked at a time: while one is active, any further pick gets "black"
    // and changes nothing. The other answers are "green" for a dominant seed, "red" for a blocked
    // one, and an empty text for a node that is no seed or stands on no point.
    if (activeSeedObject) return "black";
    Seed* f = SeedOf(seedNode);
    if (!f) return "";
    const std::optional<BoardPoint> p = PointOfSeed(seedNode);
    std::string verdict;
    if (p) {
        const BoardModel position = Model();
        if (position.LineDominance(*p) == BoardModel::Dominance::dominant) {
            verdict = "green";
        } else {
            verdict = "red";
            if (MarkingAllowed()) {
                const BoardModel::Blockers blockers = position.BlockersOf(*p);
                for (const BoardPoint& b : blockers.points) {
                    // There is no null test because a blocker's point is a non-empty stack in the
                    // model; this relies on the model mirroring gridArray.
                    SeedOf(gridArray[b.x][b.y])->EnableDanger();
                    if (Highlighter* cell = HighlighterOf(highlighterGrid[b.x][b.y]))
                        cell->EnableDangerHighlight();
                }
                // Only the human's own touch is told why; the opponent's picks are not.
                if (ReturnStateIsForPlayer())
                    ShowTouchNotice(BlockedLine(std::string(ColourName(blockers.colour)),
                                                static_cast<int>(blockers.points.size()),
                                                blockers.inColumn));
            }
        }
    }
    if (MarkingAllowed()) {
        // Reached on a "red" verdict too, so a blocked seed becomes the active one and has to be
        // released before another can be picked. Clearing canBeCrossed keeps the picked seed from
        // being accepted as its own target.
        f->canBeCrossed = false;
        f->isCurrent = true;
        if (p)
            if (Highlighter* cell = HighlighterOf(highlighterGrid[p->x][p->y]))
                cell->EnableCurrentHighlight();
        activeSeedObject = seedNode;
    }
    return verdict;
}

// Judges heights and colours only, so a true result does not mean the seed may move; the dominance
// verdict of CheckGridForSeedHeights is the other half. When marking is not allowed the answer is
// the same, but no target is flagged.
bool Grid::CheckPossibleMovementSlots(const Ref<SceneNode>& seedNode) {
    const std::optional<BoardPoint> p = PointOfSeed(seedNode);
    if (!p) return false;
    const BoardModel position = Model();
    const std::vector<BoardPoint> targets = position.Targets(*p);
    if (MarkingAllowed()) {
        for (const BoardPoint& t : targets) {
            Highlighter* cell = HighlighterOf(highlighterGrid[t.x][t.y]);
            // The flag sits where CommenceMatchingBehaviour will look for it: on the cell for an
            // empty point, on the seed itself for a merge. The highlight alone does not permit a
            // move.
            if (position.KindOfMove(*p, t) == BoardModel::MoveKind::whole) {
                if (cell) {
                    cell->EnableTargetHighlight();
                    cell->prepareToMoveSeed = true;
                }
            } else {
                SeedOf(gridArray[t.x][t.y])->canBeCrossed = true;
                if (cell) cell->EnableTargetHighlight();
            }
        }
    }
    return !targets.empty();
}

void Grid::UnSelectSeeds() {
    // Does nothing without a picked seed, so hint marks shown on their own survive this call, and
    // checkedForHint keeps its value.
    if (!activeSeedObject) return;
    seedSelectedForPairing = false;
    ReleaseSeeds();
}

// Works whether or not a seed is picked. It also takes back every canBeCrossed and
// prepareToMoveSeed permission it can reach, through the seeds and cells of both arrays, and
// allows a new hint.
void Grid::ReleaseSeeds() {
    activeSeedObject = nullptr;
    checkedForHint = false;
    for (int x = 0; x < kPoints; ++x) {
        for (int y = 0; y < kPoints; ++y) {
            if (Seed* s = SeedOf(gridArray[x][y])) s->DisableAllProperties();
            if (Highlighter* cell = HighlighterOf(highlighterGrid[x][y]))
                cell->DisableAllHighlight();
        }
    }
}

void Grid::DisableAllPlayerSeedButton() {
    if (!theGameManager || !theGameManager->thePlayer) return;
    const std::string human = theGameManager->thePlayer->playerSeedType;
    for (int x = 0; x < kPoints; ++x)
        for (int y = 0; y < kPoints; ++y)
            if (Seed* s = SeedOf(gridArray[x][y]); s && s->seedType() == human)
                s->DisableSeedButton();
}

void Grid::EnableAllPlayerSeedButton() {
    if (!theGameManager || !theGameManager->thePlayer) return;
    const std::string human = theGameManager->thePlayer->playerSeedType;
    for (int x = 0; x < kPoints; ++x)
        for (int y = 0; y < kPoints; ++y)
            if (Seed* s = SeedOf(gridArray[x][y]); s && s->seedType() == human)
                s->EnableSeedButton();
}

// ---------------------------------------------------------------- moves and merges

void Grid::TranslateSeedBetweenPoint(Vec2 targetPos) { MoveSeedBetweenPoints(targetPos); }

void Grid::MoveSeedBetweenPoints(Vec2 targetPos) {
    // A move request without an active seed for the current state is dropped before it can reach
    // the board.
    if (!theGameManager || !theGameManager->GetActiveSeedBasedOnState()) return;
    CommenceMatchingBehaviour({targetPos.x, targetPos.y, 0});
}

void Grid::CommenceMatchingBehaviour(Vec3 targetPos) {
    const std::optional<BoardPoint> p = PointAt(targetPos.x, targetPos.y);
    if (ReturnStateIsForPlayer()) DisableAllPlayerSeedButton();
    Seed* picked = SeedOf(activeSeedObject);
    if (!picked) return;
    // One travel at a time: a target cell that still shows its mark, or a relayed move, must
    // not send the picked seed off a second time.
    if (IsTravelUnderway()) return;
    if (!p) {
        Log("Move target is off the board");
        return;
    }
    const int x = p->x, y = p->y;
    // Only a target the board itself flagged for the picked seed is accepted, whoever asks.
    if (Seed* target = SeedOf(gridArray[x][y])) {
        if (!target->canBeCrossed) {
            Log("Move target is not a legal target");
            return;
        }
        // Done only once the target is accepted, so a refused one leaves the previous move marked.
        // The pieces are counted before the travel starts, since AssertConsistent compares the
        // finished move with these totals.
        ForgetLastMove();
        CountPiecesAtMoveStart();
        picked->MoveSeedAnimationCondition(targetPos);
    } else {
        Highlighter* cell = HighlighterOf(highlighterGrid[x][y]);
        if (!cell || !cell->prepareToMoveSeed) {
            Log("Move target is not a legal target");
            return;
        }
        ForgetLastMove();
        CountPiecesAtMoveStart();
        picked->MoveWholeSeedAnimationCondition(targetPos);
    }
}

void Grid::CountPiecesAtMoveStart() {
#ifndef NDEBUG
    // Called for its two counts; the returned text is not used here. A release build leaves the
    // stored totals untouched, and AssertConsistent does not read them there.
    CheckPlacement(piecesAtMoveStart_[0], piecesAtMoveStart_[1]);
#endif
}

void Grid::MatchBehaviourCompleted(Vec3 idle, Vec3 last) {
    const Vec2 lp = PosToGrid(last.x, last.y);
    const Vec2 ip = PosToGrid(idle.x, idle.y);
    const int lx = static_cast<int>(lp.x), ly = static_cast<int>(lp.y);
    const int ix = static_cast<int>(ip.x), iy = static_cast<int>(ip.y);
    // An arrival off the board ends here: nothing is recorded and the turn does not pass.
    if (!InBoard(lx, ly)) return;
    // Marked before the turn passes on, so that a reply started at once clears it as it should.
    if (InBoard(ix, iy)) {
        lastMove_ = MoveEnds{ix, iy, lx, ly};
        // The list holds the moves in playing order, the form ContinueFrom replays from the start
        // position.
        movesOfMatch_.push_back(*lastMove_);
        ShowLastMove(true);
    }
    // What stands at the arrival point decides the kind of move, so this is tested before the
    // array changes: a seed there means a merge, an empty point a whole move.
    if (gridArray[lx][ly]) {
        UpdateSeed(gridArray[lx][ly]);
        if (theAudioManager) theAudioManager->PlaySeedDroppedSfx();
    } else {
        // Both array entries are updated before AlternatePlayState, so whatever the next turn asks
        // at once sees the new position. The pick is still needed for the second entry, which is
        // why ReleaseSeeds comes last.
        if (InBoard(ix, iy)) gridArray[ix][iy] = nullptr;
        gridArray[lx][ly] = activeSeedObject;
        if (theGameManager) theGameManager->AlternatePlayState();
        if (theAudioManager) theAudioManager->PlaySeedDroppedSfx();
        seedSelectedForPairing = false;
        ReleaseSeeds();
    }
    AssertConsistent();
}

// The two ends are used as indices without a range test, so a move stored in lastMove_ must lie on
// the board.
void Grid::ShowLastMove(bool shown) {
    if (!lastMove_) return;
    for (const auto& [x, y] :
         {std::pair{lastMove_->fromX, lastMove_->fromY}, std::pair{lastMove_->toX, lastMove_->toY}})
        if (Highlighter* cell = HighlighterOf(highlighterGrid[x][y]))
            shown ? cell->EnableLastMoveHighlight() : cell->DisableLastMoveHighlight();
}

// The old mark goes first, because ShowLastMove only knows the move held in lastMove_. Passing no
// move just clears the mark. The move is not added to movesOfMatch_.
void Grid::MarkMove(const std::optional<MoveEnds>& move) {
    ForgetLastMove();
    lastMove_ = move;
    ShowLastMove(true);
}

bool Grid::ContinueFrom(const std::vector<MoveEnds>& moves) {
    // The whole list is played through on a model first, so an illegal move at any step returns
    // false with the board untouched. The moving side is read off the seed at `from`; an empty
    // point gives none, which IsLegalMove refuses.
    BoardModel position = BoardModel::Start();
    for (const MoveEnds& m : moves) {
        const BoardPoint from{m.fromX, m.fromY}, to{m.toX, m.toY};
        if (!BoardModel::OnBoard(from) || !BoardModel::OnBoard(to) ||
            !position.IsLegalMove(position.At(from).colour, from, to))
            return false;
        position = position.AfterMove(from, to);
    }
    if (!SetPosition(position).empty()) return false;
    // Set after SetPosition, which clears the list and marks the position as not reached from the
    // start; the other order would lose both values.
    movesOfMatch_ = moves;
    movesFromStart_ = true;
    MarkMove(moves.empty() ? std::optional<MoveEnds>{} : moves.back());
    return true;
}

void Grid::ForgetLastMove() {
    // The marks come off before the reset, since ShowLastMove needs the stored ends to find their
    // cells.
    ShowLastMove(false);
    lastMove_.reset();
}

void Grid::AssertConsistent() const {
#ifndef NDEBUG
    // A debug build stops at the first move that breaks the board, where the fault is, rather
    // than at some later symptom. A move never changes how many pieces each colour has, so
    // positions set up by hand (with other totals than 18) are held to that too.
    int white = 0, black = 0;
    // The totals to compare with come from CountPiecesAtMoveStart, so a move that changed the
    // board without passing through CommenceMatchingBehaviour would be held against those of an
    // earlier move. A merge of 2 onto 2 should end as 3 and 1, still 4 pieces.
    std::string problem = CheckPlacement(white, black);
    if (problem.empty() && (white != piecesAtMoveStart_[0] || black != piecesAtMoveStart_[1]))
        problem = "pieces: white " + std::to_string(white) + ", black " + std::to_string(black) +
                  ", before the move white " + std::to_string(piecesAtMoveStart_[0]) + ", black " +
                  std::to_string(piecesAtMoveStart_[1]);
    if (problem.empty()) return;
    LogError("The board broke its own rules after a move: " + problem);
    std::fprintf(stderr, "The board broke its own rules after a move: %s\n", problem.c_str());
    std::abort();
#endif
}

void Grid::UpdateSeed(const Ref<SceneNode>& target) {
    Seed* t = SeedOf(target);
    Seed* picked = SeedOf(activeSeedObject);
    // Needs the pick to be still set: without it, or without a seed at the target, no height
    // changes and the turn does not pass.
    if (!t || !picked) return;
    t->IncreaseSeedHeight(picked->seedValue());
    picked->AfterSendSeedDataEffect();
    if (theGameManager) theGameManager->AlternatePlayState();
}

// Only the array entry is cleared. The node stays shown until someone hides it, and until then
// CheckPlacement counts one more seed shown than on the board.
void Grid::RemoveSeedFromArray(const Ref<SceneNode>& seedNode) {
    if (!seedNode) return;
    if (const std::optional<BoardPoint> p = PointOfSeed(seedNode)) gridArray[p->x][p->y] = nullptr;
}

bool Grid::IsTravelUnderway() const {
    if (!seedHolder) return false;
    // Asks every child of the holder, so a travelling seed is found even when it is no longer in
    // gridArray.
    for (size_t i = 0; i < seedHolder->ChildCount(); ++i) {
        SceneNode* child = seedHolder->Child(i);
        Seed* seed = child ? child->GetComponent<Seed>() : nullptr;
        if (seed && seed->IsTravelling()) return true;
    }
    return false;
}

// ---------------------------------------------------------------- end of the game

std::string Grid::CheckForGameState(const std::string& seedType) {
    checkingForStateOfGame = true;
    std::string result = "null";
    // Taken before the result is called: the result's screens move the board away.
    const BoardModel::Scan scan = Model().ScanFor(ColourFromName(seedType));
    // Win before loss, the same order as ScanFor, so the stored scan and the result called agree
    // when both sides meet a condition. lastResult_ is set before the manager is called, so it can
    // be read from within that call. An unknown seed type fails both tests and gives "null".
    if (CheckForWinGame(seedType)) {
        lastResult_ = scan;
        if (theGameManager) theGameManager->CallWin();
        Log("Win");
        result = "win";
    } else if (CheckForGameOver(seedType)) {
        lastResult_ = scan;
        if (theGameManager) theGameManager->CallGameOver();
        Log("Loss");
        result = "gameover";
    }
    checkingForStateOfGame = false;
    return result;
}

// The same three words as CheckForGameState, but nothing is stored and no result is called, so it
// can be asked at any time.
std::string Grid::ScanGameState(const std::string& seedType) {
    switch (Model().ScanFor(ColourFromName(seedType)).outcome) {
        case BoardModel::Outcome::win:
            return "win";
        case BoardModel::Outcome::gameover:
            return "gameover";
        case BoardModel::Outcome::none:
            break;
    }
    return "null";
}

std::string Grid::EndReason(const std::string& seedType) {
    return BoardModel::ReasonLine(Model().ScanFor(ColourFromName(seedType)));
}

bool Grid::CheckForWinGame(const std::string& seedType) {
    const SeedColour c = ColourFromName(seedType);
    if (c == SeedColour::none) {
        LogError("Seed type not set for check for win gameover");
        return false;
    }
    return Model().Wins(c);
}

bool Grid::CheckForGameOver(const std::string& seedType) {
    const SeedColour c = ColourFromName(seedType);
    if (c == SeedColour::none) {
        LogError("Seed type not set for check for win gameover");
        return false;
    }
    // A loss for one side is a win for the other. On its own this can be true together with
    // CheckForWinGame; the caller's order decides between them.
    return Model().Wins(Opposite(c));
}

// The verdict of CheckGridForSeedHeights without its effects: nothing is picked, marked or
// explained, and an already active seed does not change the answer.
std::string Grid::CheckGridForSeedHeightsOnGameState(const Ref<SceneNode>& seedNode) const {
    const std::optional<BoardPoint> p = SeedOf(seedNode) ? PointOfSeed(seedNode) : std::nullopt;
    if (!p) return "";
    return Model().LineDominance(*p) == BoardModel::Dominance::dominant ? "green" : "red";
}

// ---------------------------------------------------------------- hint

void Grid::CheckForHint(const std::string& seedType) {
    // The picked seed of a move on its way must stay picked until it arrives.
    if (IsTravelUnderway()) return;
    currentlyCheckingForHint = true;
    UnSelectSeeds();
    Engine* e = engine();
    // With a hint already showing and no seed picked, checkedForHint is still set, so asking again
    // keeps the same hint instead of drawing another. If a seed was picked, the call above has
    // just cleared the flag and a new search runs.
    if (e && !seedSelectedForPairing && !checkedForHint && ReturnStateIsForPlayer()) {
        if (const auto hint = Model().FindHint(ColourFromName(seedType), e->random())) {
            checkedForHint = true;
            // A hint only lights cells. Keeping canBeCrossed false on the seed and on its marks
            // means none of them can be accepted as a target until a seed is really picked.
            if (Seed* s = SeedOf(gridArray[hint->seed.x][hint->seed.y])) s->canBeCrossed = false;
            if (Highlighter* own = HighlighterOf(highlighterGrid[hint->seed.x][hint->seed.y]))
                own->EnableHintHighlight();
            for (const BoardPoint& m : hint->marks) {
                if (Seed* t = SeedOf(gridArray[m.x][m.y])) t->canBeCrossed = false;
                if (Highlighter* cell = HighlighterOf(highlighterGrid[m.x][m.y]))
                    cell->EnableHintHighlight();
            }
        }
    }
    currentlyCheckingForHint = false;
}

// ---------------------------------------------------------------- consistency

std::string Grid::CheckPlacement(int& white, int& black) const {
    // The counts are filled as the loop goes, so they are full totals only when the returned text
    // is empty; an early return leaves them partial.
    white = black = 0;
    int occupied = 0;
    for (int x = 0; x < kPoints; ++x) {
        for (int y = 0; y < kPoints; ++y) {
            const std::string at = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
            Highlighter* cell = HighlighterOf(highlighterGrid[x][y]);
            if (!cell) return "no cell at " + at;
            if (cell->highlighterType != SquareColour(x, y))
                return "cell at " + at + " has colour \"" + cell->highlighterType + "\"";
            SceneNode* n = gridArray[x][y].get();
            if (!n) continue;
            ++occupied;
            Seed* s = n->GetComponent<Seed>();
            if (!s) return "node at " + at + " is not a seed";
            if (!n->activeSelf()) return "hidden seed at " + at;
            if (s->seedType() != SquareColour(x, y))
                return s->seedType() + " seed on the wrong square at " + at;
            if (s->seedHeight() < 1 || s->seedHeight() > 6)
                return "height " + std::to_string(s->seedHeight()) + " at " + at;
            const Vec3 w = n->WorldPosition();
            const Vec2 p = PosToGrid(w.x, w.y);
            // PosToGrid rounds, so a seed slightly off its place passes; it is reported once it is
            // nearer to another point.
            if (p.x != static_cast<float>(x) || p.y != static_cast<float>(y))
                return "seed of " + at + " stands at (" + std::to_string(static_cast<int>(p.x)) +
                       ", " + std::to_string(static_cast<int>(p.y)) + ")";
            (s->seedType() == "white" ? white : black) += s->seedHeight();
        }
    }
    if (seedHolder) {
        int shown = 0;
        for (size_t i = 0; i < seedHolder->ChildCount(); ++i)
            if (SceneNode* child = seedHolder->Child(i); child && child->activeSelf()) ++shown;
        // Catches what the loop over the array cannot see: a seed still shown after it left the
        // board, or one node standing at two points.
        if (shown != occupied)
            return std::to_string(shown) + " seeds shown but " + std::to_string(occupied) +
                   " on the board";
    }
    return "";
}

std::string Grid::CheckConsistency() const {
    int white = 0, black = 0;
    if (std::string problem = CheckPlacement(white, black); !problem.empty()) return problem;
    // Holds for a match played from the start, since moves keep each colour's 18 pieces. A
    // position set by hand may have other totals and be reported here, though AssertConsistent
    // accepts it.
    if (white != 18 || black != 18)
        return "pieces: white " + std::to_string(white) + ", black " + std::to_string(black) +
               ", expected 18 each";
    return "";
}

}  // namespace bv
