/*
 * Keeps the board as two arrays of points, one of the seeds standing there and one of the cells
 * beneath them, and carries a move from pick to landing. A picked seed is first judged by the
 * heights in its row and column, then its targets are flagged on the seeds and cells; a move is
 * accepted only onto a flagged target. The travel itself is the seed's work, and the arrays change
 * when MatchBehaviourCompleted is told of the arrival, just before the turn passes. The end of the
 * game and the hint are worked out with the same height rule and the same arrays.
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
// PosToGrid does not clamp, so a point worked out from a position has to pass this test before it
// indexes an array.
bool InBoard(int x, int y) { return x >= 0 && x < Grid::kPoints && y >= 0 && y < Grid::kPoints; }
// Anything but the two colours gives an empty string, which CheckForWinGame and CheckForGameOver
// take as a colour that was not set.
std::string Opposite(const std::string& colour) {
    if (colour == "white") return "black";
    if (colour == "black") return "white";
    return "";
}
}  // namespace

Grid::Grid() {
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

// Finds the tallest seed of colour c and the tallest of the other colour in row fy and in column
// fx. The seed under judgement counts too, and so do its own side's neighbours: a white 1 in a row
// with a white 4 and a black 3 gives 4 against 3, so the taller neighbour keeps the row open for
// it.
Grid::LineMaxima Grid::MeasureLines(int fx, int fy, const std::string& c) const {
    LineMaxima m;
    for (int x = 0; x < kPoints; ++x) {
        if (Seed* s = SeedOf(gridArray[x][fy])) {
            if (s->seedType() == c) {
                // Only the row scan sets this. A seed recorded at its own point makes it true by
                // itself; the judging methods give no verdict when it is false.
                m.ownInRow = true;
                m.ownRow = std::max(m.ownRow, s->seedHeight());
            } else {
                m.otherRow = std::max(m.otherRow, s->seedHeight());
            }
        }
    }
    for (int y = 0; y < kPoints; ++y) {
        if (Seed* s = SeedOf(gridArray[fx][y])) {
            if (s->seedType() == c)
                m.ownColumn = std::max(m.ownColumn, s->seedHeight());
            else
                m.otherColumn = std::max(m.otherColumn, s->seedHeight());
        }
    }
    return m;
}

// An empty reference and a node without a Seed both give null, so callers can pass any point of
// gridArray, occupied or not.
Seed* Grid::SeedOf(const Ref<SceneNode>& node) {
    SceneNode* n = node.get();
    return n ? n->GetComponent<Seed>() : nullptr;
}

Highlighter* Grid::HighlighterOf(const Ref<SceneNode>& node) {
    SceneNode* n = node.get();
    return n ? n->GetComponent<Highlighter>() : nullptr;
}

// Reads where the node stands in the world, not where gridArray records it. The two agree only
// while the seed rests on its point, so during a travel the answer follows the moving node.
Vec2 Grid::PointOf(const SceneNode& node) const {
    Vec3 p = node.WorldPosition();
    return PosToGrid(p.x, p.y);
}

// ---------------------------------------------------------------- set-up and reset

void Grid::SetGridStartConditions() {
    if (theGameManager) theAudioManager = theGameManager->theAudioManager;
    // The origin has to be known before the populate calls below, since GridToPos builds every
    // position from it. Without the marker node the earlier origin stays in use.
    if (bottomLeftPositon) {
        Vec3 origin = bottomLeftPositon->WorldPosition();
        startingXPos = origin.x;
        startingYPos = origin.y;
    }
    currentlyCheckingForHint = false;
    checkingForStateOfGame = false;
    // Has to come before CreateHighlighterGrid: the marks of the last move are switched off
    // through highlighterGrid, which is empty after that call.
    ForgetLastMove();
    CreateGrid();
    populateGrid();
    CreateHighlighterGrid();
    populateHighlighterGrid();
}

// Clears the board without setting up a new one: the cells stay in highlighterGrid, but gridArray
// is left empty until populateGrid or SetPosition fills it.
void Grid::ResetGridActivities() {
    // The selection goes first because the seeds' marks are cleared through gridArray, which
    // CreateGrid empties.
    UnSelectSeeds();
    ForgetLastMove();
    CreateGrid();
    RemoveAllSeeds();
}

// Walks the holder's children and not gridArray, so that seeds no longer recorded on the board are
// reset as well. It works even after CreateGrid has emptied the array.
void Grid::RemoveAllSeeds() {
    if (!seedHolder) return;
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

// Sets up a position from 36 tokens separated by white space, the top row first and each row from
// x = 0. A token is "." for an empty point, or w or b with a height digit, such as "w3". Returns
// an empty string on success, else the reason.
std::string Grid::SetPosition(const std::string& diagram) {
    std::vector<std::string> tokens;
    std::istringstream in(diagram);
    for (std::string token; in >> token;) tokens.push_back(token);
    if (tokens.size() != kPoints * kPoints)
        return "a diagram has 36 tokens, got " + std::to_string(tokens.size());
    // All tokens are checked before anything is changed, so a bad diagram leaves the present
    // position as it was.
    for (const std::string& t : tokens)
        if (t != "." && (t.size() != 2 || (t[0] != 'w' && t[0] != 'b') || t[1] < '1' || t[1] > '9'))
            return "bad diagram token " + t;
    if (!seedHolder || seedHolder->ChildCount() < kPoints * kPoints) return "no seeds to place";
    std::string human;
    if (theGameManager && theGameManager->thePlayer)
        human = theGameManager->thePlayer->playerSeedType;
    // Done while gridArray still holds the old position, so that the marks on the old seeds are
    // cleared too.
    ReleaseSeeds();
    for (int row = 0; row < kPoints; ++row) {
        for (int x = 0; x < kPoints; ++x) {
            // The diagram is read from the top down while y grows upwards. Token 8, for example,
            // is row 1, x = 2, which makes y = 6 - 1 - 1 = 4 and takes the holder's child 2 * 6 +
            // 4 = 16.
            const int y = kPoints - 1 - row;
            const std::string& t = tokens[static_cast<size_t>(row * kPoints + x)];
            SceneNode* n = seedHolder->Child(static_cast<size_t>(x * kPoints + y));
            Seed* s = n->GetComponent<Seed>();
            // The child of an empty point is hidden and not removed, so the holder keeps one seed
            // per point for the next set-up.
            if (t == "." || !s) {
                n->SetActive(false);
                gridArray[x][y] = nullptr;
                continue;
            }
            n->SetActive(true);
            s->SetSeedType(t[0] == 'w' ? "white" : "black");
            s->seedHeight(t[1] - '0');
            const Vec2 p = GridToPos(x, y);
            n->SetWorldPosition({p.x, p.y, 0});
            gridArray[x][y] = n;
            // With no player known, human is empty, no seed matches it, and all buttons end up
            // disabled.
            if (s->seedType() == human)
                s->EnableSeedButton();
            else
                s->DisableSeedButton();
        }
    }
    return "";
}

// Drops only the references; the nodes remain children of their holder and are picked up again by
// populateGrid.
void Grid::CreateGrid() { gridArray = PointArray{}; }
void Grid::CreateHighlighterGrid() { highlighterGrid = PointArray{}; }

// Builds the starting position, a seed on every point in the colour of its square. The children
// lie column by column: point (2, 4) takes child 2 * 6 + 4 = 16. A point whose child is missing or
// is not a seed is skipped and keeps what the array held, which is why CreateGrid runs first.
void Grid::populateGrid() {
    if (!seedHolder) return;
    std::string human;
    if (theGameManager && theGameManager->thePlayer)
        human = theGameManager->thePlayer->playerSeedType;
    for (int x = 0; x < numberOfXPoints; ++x) {
        for (int y = 0; y < numberOfYPoints; ++y) {
            SceneNode* child = seedHolder->Child(static_cast<size_t>(x * numberOfYPoints + y));
            Seed* seed = child ? child->GetComponent<Seed>() : nullptr;
            if (!seed) continue;
            child->SetActive(true);
            seed->seedType(SquareColour(x, y));
            seed->MatchSeedTypeWithBody();
            seed->SetSeedData();
            Vec2 p = GridToPos(x, y);
            // Position and array entry have to be set together, since PointOf later finds a seed's
            // point from its position alone.
            child->SetWorldPosition({p.x, p.y, 0});
            gridArray[x][y] = child;
            if (seed->seedType() != human)
                seed->DisableSeedButton();
            else
                seed->EnableSeedButton();
        }
    }
}

// Lays out the cells in the same child order as the seeds. The colour stored here decides later
// which empty points a seed may move to, so it has to follow SquareColour exactly.
void Grid::populateHighlighterGrid() {
    if (!highlighterHolder) return;
    for (int x = 0; x < numberOfXPoints; ++x) {
        for (int y = 0; y < numberOfYPoints; ++y) {
            SceneNode* child =
                highlighterHolder->Child(static_cast<size_t>(x * numberOfYPoints + y));
            Highlighter* cell = child ? child->GetComponent<Highlighter>() : nullptr;
            if (!cell) continue;
            cell->highlighterType = SquareColour(x, y);
            cell->SetHightlighterData();
            child->SetActive(true);
            Vec2 p = GridToPos(x, y);
            child->SetWorldPosition({p.x, p.y, 0});
            highlighterGrid[x][y] = child;
        }
    }
}

// The reverse of GridToPos, rounded to the nearest point, with no limit to the board. With an
// origin of 1 and an offset of 2, position 5.4 gives 2.2 and so point 2; position 6 gives 2.5, a
// tie, and also goes to 2, while position 8 gives 3.5 and goes to 4.
Vec2 Grid::PosToGrid(float posX, float posY) const {
    const float qx = (posX - startingXPos) / xOffset;
    const float qy = (posY - startingYPos) / yOffSet;
    // nearbyint in the default rounding mode sends an exact tie to the even neighbour.
    return {static_cast<float>(static_cast<int32_t>(std::nearbyint(static_cast<double>(qx)))),
            static_cast<float>(static_cast<int32_t>(std::nearbyint(static_cast<double>(qy))))};
}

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

// False without a game manager, so whatever depends on the human's turn stays off then.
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

// Silent outside the human's turn, so a refused pick by the opponent makes no sound.
void Grid::ReturnSeedCantMoveSfx() {
    if (theAudioManager && ReturnStateIsForPlayer()) theAudioManager->PlaySeedCantMoveSfx();
}

// ---------------------------------------------------------------- touches and selection

std::string Grid::BlockedLine(const std::string& blockerColour, int blockers, bool inColumn) {
    return "Blocked by the tall " + blockerColour + (blockers > 1 ? " seeds" : " seed") +
           (inColumn ? " in its column" : " in its row");
}

void Grid::ShowTouchNotice(const std::string& line) {
    if (TouchNotice* notice = theGameManager ? theGameManager->theTouchNotice.get() : nullptr)
        notice->Show(line);
}

// Gives the human a reason when a touch on this cell did nothing. During the opponent's turn any
// seed gets the same line; during the human's own turn only the other colour's seeds do, since a
// blocked seed of the human's is explained by CheckGridForSeedHeights. An empty point and the
// other game states stay silent.
void Grid::ExplainUnansweredTouch(const SceneNode& cell) {
    if (!theGameManager || !theGameManager->thePlayer) return;
    const Vec2 p = PointOf(cell);
    const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
    Seed* seed = InBoard(x, y) ? SeedOf(gridArray[x][y]) : nullptr;
    if (!seed) return;
    switch (theGameManager->gameState) {
        case GameManager::allGameStates::enemyPlaying:
            ShowTouchNotice("Not your turn");
            break;
        case GameManager::allGameStates::playerPlaying:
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

// Takes a world position, not a point: it is rounded to the nearest point, and a position off the
// board or over an empty point does nothing.
void Grid::SelectedSeed(Vec2 seedPosition) {
    if (!theGameManager || !theGameManager->canInteractWithSeed) return;
    Vec2 g = PosToGrid(seedPosition.x, seedPosition.y);
    const int x = static_cast<int>(g.x);
    const int y = static_cast<int>(g.y);
    if (!InBoard(x, y)) return;
    if (Seed* seed = SeedOf(gridArray[x][y])) seed->SeedTouched();
}

bool Grid::CheckSeedPressed(const Ref<SceneNode>& node) const {
    Seed* seed = SeedOf(node);
    return seed && seed->seedType() == CheckTurn();
}

std::string Grid::CheckTurn() const {
    return theGameManager ? theGameManager->SendCurrentTurn() : "";
}

// Judges a seed and, when marking is allowed, picks it. "green" means that its side's tallest seed
// is at least as tall as the other side's in both row and column, so a tie is enough; "red" means
// that one of the lines is lost. For example, 2 against 2 in the row but 1 against 3 in the column
// is "red". An empty string means no verdict, and "black" that another seed is already picked.
std::string Grid::CheckGridForSeedHeights(const Ref<SceneNode>& seedNode) {
    // The pick made further down lasts until ReleaseSeeds; up to then every further call ends here
    // without judging.
    if (activeSeedObject) return "black";
    Seed* f = SeedOf(seedNode);
    if (!f) return "";
    const Vec2 p = PointOf(*seedNode);
    const int fx = static_cast<int>(p.x);
    const int fy = static_cast<int>(p.y);
    const std::string& c = f->seedType();

    std::string verdict;
    if (InBoard(fx, fy)) {
        // Bound by position, so these names depend on the order of the fields in LineMaxima: a and
        // b are the own and opposing maxima of the row, cc and d those of the column.
        const auto [a, b, cc, d, ownInRow] = MeasureLines(fx, fy, c);
        if (ownInRow) {
            if (a >= b && cc >= d) {
                verdict = "green";
            } else {
                verdict = "red";
                if (MarkingAllowed()) {
                    // Uses the seed at the point without a test; both loops below call it only
                    // after they have found one there.
                    auto markBlocker = [this](int x, int y) {
                        SeedOf(gridArray[x][y])->EnableDanger();
                        if (Highlighter* cell = HighlighterOf(highlighterGrid[x][y]))
                            cell->EnableDangerHighlight();
                    };
                    int blockers = 0;
                    // When both lines are lost, only the column is shown and named. With 1 against
                    // 3 in the column and 1 against 2 in the row, the black 3 is marked and the
                    // black 2 is not.
                    if (cc < d) {
                        for (int y = 0; y < kPoints; ++y) {
                            Seed* s = SeedOf(gridArray[fx][y]);
                            if (s && s->seedType() != c && s->seedHeight() == d) {
                                markBlocker(fx, y);
                                ++blockers;
                                // One blocker is marked in a column, while the row loop below
                                // marks every opposing seed of the greatest height. The notice can
                                // therefore speak of several seeds only for a row.
                                break;
                            }
                        }
                    } else {
                        for (int x = 0; x < kPoints; ++x) {
                            Seed* s = SeedOf(gridArray[x][fy]);
                            if (s && s->seedType() != c && s->seedHeight() == b) {
                                markBlocker(x, fy);
                                ++blockers;
                            }
                        }
                    }
                    // Only the human's own touch is told why; the opponent's picks are not.
                    if (ReturnStateIsForPlayer())
                        ShowTouchNotice(BlockedLine(Opposite(c), blockers, cc < d));
                }
            }
        }
    }
    // Reached whatever the verdict: a "red" seed becomes the picked one as well and keeps its
    // marks until it is released.
    if (MarkingAllowed()) {
        f->canBeCrossed = false;
        f->isCurrent = true;
        if (InBoard(fx, fy))
            if (Highlighter* cell = HighlighterOf(highlighterGrid[fx][fy]))
                cell->EnableCurrentHighlight();
        activeSeedObject = seedNode;
    }
    return verdict;
}

// Tells whether the seed has any target at all, and flags the targets when marking is allowed.
// Distance does not matter. A seed of height 2 or more may go to any empty cell of its colour, and
// a seed of any height up to 5 may join another of the same colour and height. A white 1 can
// therefore only join another white 1. Heights in the row and column are not looked at here; the
// caller has to judge those first.
bool Grid::CheckPossibleMovementSlots(const Ref<SceneNode>& seedNode) {
    Seed* f = SeedOf(seedNode);
    if (!f) return false;
    const Vec2 p = PointOf(*seedNode);
    const std::string& c = f->seedType();
    const int h = f->seedHeight();
    const bool mark = MarkingAllowed();
    bool found = false;
    for (int x = 0; x < kPoints; ++x) {
        for (int y = 0; y < kPoints; ++y) {
            const float dx = static_cast<float>(x) - p.x;
            const float dy = static_cast<float>(y) - p.y;
            // Leaves out the seed's own point. Both sides are whole numbers, so the squared
            // distance is either 0 or at least 1, and the small bound is just a test for equality.
            if (dx * dx + dy * dy < 1e-10f) continue;
            Highlighter* cell = HighlighterOf(highlighterGrid[x][y]);
            Seed* t = SeedOf(gridArray[x][y]);
            if (h >= 2 && !t && cell && cell->highlighterType == c) {
                found = true;
                if (mark) {
                    cell->EnableTargetHighlight();
                    // This flag, and canBeCrossed for a seed, is what CommenceMatchingBehaviour
                    // asks for; without it the move is refused.
                    cell->prepareToMoveSeed = true;
                }
            } else if (t && t != f && t->seedHeight() <= 5 && t->seedType() == c &&
                       t->seedHeight() == h) {
                // A seed of height 6 is no target, since that height already decides the game in
                // SideDecided.
                found = true;
                if (mark) {
                    t->canBeCrossed = true;
                    if (cell) cell->EnableTargetHighlight();
                }
            }
        }
    }
    return found;
}

// Does nothing when no seed is picked, so marks shown without a pick, such as those of a hint,
// stay. ReleaseSeeds clears them in either case.
void Grid::UnSelectSeeds() {
    if (!activeSeedObject) return;
    seedSelectedForPairing = false;
    ReleaseSeeds();
}

// Clears the pick, the hint flag and the marks on every seed and cell, but leaves
// seedSelectedForPairing to the caller. Only seeds recorded in gridArray are reached, so it has to
// run before that array is emptied.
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

// Needs a seed that the game manager counts as active in the present state; otherwise the request
// is dropped without a word.
void Grid::MoveSeedBetweenPoints(Vec2 targetPos) {
    if (!theGameManager || !theGameManager->GetActiveSeedBasedOnState()) return;
    CommenceMatchingBehaviour({targetPos.x, targetPos.y, 0});
}

// Checks a move of the picked seed to a world position and starts its travel. Nothing changes in
// gridArray yet: the seed stays recorded at its start until MatchBehaviourCompleted runs, so the
// array must not be read as the new position in between.
void Grid::CommenceMatchingBehaviour(Vec3 targetPos) {
    const Vec2 p = PosToGrid(targetPos.x, targetPos.y);
    const int x = static_cast<int>(p.x);
    const int y = static_cast<int>(p.y);
    if (ReturnStateIsForPlayer()) DisableAllPlayerSeedButton();
    Seed* picked = SeedOf(activeSeedObject);
    if (!picked) return;
    // One travel at a time: a target cell that still shows its mark, or a relayed move, must
    // not send the picked seed off a second time.
    if (IsTravelUnderway()) return;
    if (!InBoard(x, y)) {
        Log("Move target is off the board");
        return;
    }
    // Only a target the board itself flagged for the picked seed is accepted, whoever asks.
    if (Seed* target = SeedOf(gridArray[x][y])) {
        if (!target->canBeCrossed) {
            Log("Move target is not a legal target");
            return;
        }
        // The old marks go only once the target is accepted, so a refused move leaves the last
        // move showing.
        ForgetLastMove();
        // Counted before the travel starts, because AssertConsistent compares the totals after the
        // landing with these.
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
        // An empty cell takes the whole seed, while the branch above sends the picked seed to join
        // the one on the target.
        picked->MoveWholeSeedAnimationCondition(targetPos);
    }
}

void Grid::CountPiecesAtMoveStart() {
#ifndef NDEBUG
    // Only the two totals are wanted here, so the returned problem is dropped; AssertConsistent
    // reports problems after the move.
    CheckPlacement(piecesAtMoveStart_[0], piecesAtMoveStart_[1]);
#endif
}

// Ends a travel that began at idle and landed at last, both world positions. An occupied end point
// means a merge and an empty one a plain move. In both cases the board is brought up to date
// before the turn passes, so that the next side is judged on the new position. A landing off the
// board is ignored.
void Grid::MatchBehaviourCompleted(Vec3 idle, Vec3 last) {
    const Vec2 lp = PosToGrid(last.x, last.y);
    const Vec2 ip = PosToGrid(idle.x, idle.y);
    const int lx = static_cast<int>(lp.x), ly = static_cast<int>(lp.y);
    const int ix = static_cast<int>(ip.x), iy = static_cast<int>(ip.y);
    if (!InBoard(lx, ly)) return;
    // Marked before the turn passes on, so that a reply started at once clears it as it should.
    if (InBoard(ix, iy)) {
        lastMove_ = MoveEnds{ix, iy, lx, ly};
        ShowLastMove(true);
    }
    // This works because the array has not been touched since the travel began: what stands here
    // is the target seed, not the one that has just arrived.
    if (gridArray[lx][ly]) {
        UpdateSeed(gridArray[lx][ly]);
        if (theAudioManager) theAudioManager->PlaySeedDroppedSfx();
    } else {
        // The start point is emptied first, or the seed would be recorded twice and count double
        // in CheckPlacement.
        if (InBoard(ix, iy)) gridArray[ix][iy] = nullptr;
        // Has to come before ReleaseSeeds, which clears activeSeedObject and with it the reference
        // to the seed that moved.
        gridArray[lx][ly] = activeSeedObject;
        if (theGameManager) theGameManager->AlternatePlayState();
        if (theAudioManager) theAudioManager->PlaySeedDroppedSfx();
        seedSelectedForPairing = false;
        ReleaseSeeds();
    }
    AssertConsistent();
}

// The two ends need no range test here, as lastMove_ is set only after both were found to be on
// the board.
void Grid::ShowLastMove(bool shown) {
    if (!lastMove_) return;
    for (const auto& [x, y] :
         {std::pair{lastMove_->fromX, lastMove_->fromY}, std::pair{lastMove_->toX, lastMove_->toY}})
        if (Highlighter* cell = HighlighterOf(highlighterGrid[x][y]))
            shown ? cell->EnableLastMoveHighlight() : cell->DisableLastMoveHighlight();
}

void Grid::ForgetLastMove() {
    // The marks go off first, because ShowLastMove does nothing once lastMove_ is empty.
    ShowLastMove(false);
    lastMove_.reset();
}

void Grid::AssertConsistent() const {
#ifndef NDEBUG
    // A debug build stops at the first move that breaks the board, where the fault is, rather
    // than at some later symptom. A move never changes how many pieces each colour has, so
    // positions set up by hand (with other totals than 18) are held to that too.
    int white = 0, black = 0;
    std::string problem = CheckPlacement(white, black);
    // CheckPlacement stops counting at the first problem it meets, so its totals can be compared
    // only when it found none.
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
    if (!t || !picked) return;
    // The target grows before the turn passes, so that the next side is judged by the new height.
    // The array is left alone here; the target keeps its entry.
    t->IncreaseSeedHeight(picked->seedValue());
    picked->AfterSendSeedDataEffect();
    if (theGameManager) theGameManager->AlternatePlayState();
}

// Clears the point where the node stands now, so it has to be called before the node is moved
// away; afterwards it would clear some other point or none.
void Grid::RemoveSeedFromArray(const Ref<SceneNode>& seedNode) {
    if (!seedNode) return;
    const Vec2 p = PointOf(*seedNode);
    const int x = static_cast<int>(p.x), y = static_cast<int>(p.y);
    if (InBoard(x, y)) gridArray[x][y] = nullptr;
}

// Asks every child of the holder, not gridArray, so that a travelling seed which is no longer
// recorded on the board still counts.
bool Grid::IsTravelUnderway() const {
    if (!seedHolder) return false;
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
    // The win is tested first: when both conditions hold, the result is "win" and CallGameOver is
    // not called.
    if (CheckForWinGame(seedType)) {
        if (theGameManager) theGameManager->CallWin();
        Log("Win");
        result = "win";
    } else if (CheckForGameOver(seedType)) {
        if (theGameManager) theGameManager->CallGameOver();
        Log("Loss");
        result = "gameover";
    }
    checkingForStateOfGame = false;
    return result;
}

// Gives the verdict of CheckForGameState without telling the game manager, so it can be asked at
// any time without ending the match.
std::string Grid::ScanGameState(const std::string& seedType) {
    const bool wasChecking = checkingForStateOfGame;
    checkingForStateOfGame = true;
    const std::string result = CheckForWinGame(seedType)    ? "win"
                               : CheckForGameOver(seedType) ? "gameover"
                                                            : "null";
    // Put back and not simply cleared, so that a scan made while CheckForGameState is at work does
    // not switch the flag off under it.
    checkingForStateOfGame = wasChecking;
    return result;
}

std::string Grid::EndReason(const std::string& seedType) {
    // A seed of height 6 of either colour is the reason given, even when one side has no move left
    // as well.
    for (const auto& column : gridArray)
        for (const Ref<SceneNode>& n : column)
            if (Seed* s = SeedOf(n); s && s->seedHeight() >= 6) return "A seed of height 6";
    const std::string result = ScanGameState(seedType);
    // The result is seen from seedType's side, so a win by blocking means that the other colour is
    // stuck: for "white" the text names the black seeds.
    if (result == "win") return "No " + Opposite(seedType) + " seed can move";
    if (result == "gameover") return "No " + seedType + " seed can move";
    return "";
}

namespace {
// True when `tall` owns a seed of height 6, or when every seed of `moving` that the scan looked
// at cannot move (and there was at least one).
template <class Judge, class CanMove>
bool SideDecided(const Grid::PointArray& grid, const std::string& tall, const std::string& moving,
                 Judge&& judge, CanMove&& canMove) {
    int tallest = 0;
    std::vector<bool> flags;
    for (int x = 0; x < Grid::kPoints; ++x) {
        for (int y = 0; y < Grid::kPoints; ++y) {
            SceneNode* n = grid[x][y].get();
            Seed* s = n ? n->GetComponent<Seed>() : nullptr;
            if (!s) continue;
            if (s->seedType() == tall && s->seedHeight() > tallest) tallest = s->seedHeight();
            if (s->seedType() == moving) {
                // An empty verdict adds no flag, so such a seed counts neither for nor against its
                // side.
                const std::string r = judge(grid[x][y]);
                // Targets are looked for only when the heights allow a move; a "red" seed is stuck
                // whatever targets there are. Verdicts of red and green with a target give {false,
                // true}, so the side can still move; red and green without one give {false,
                // false}, and the side is decided.
                if (r == "green")
                    flags.push_back(canMove(grid[x][y]));
                else if (r == "red")
                    flags.push_back(false);
            }
        }
    }
    if (tallest > 5) return true;
    // Needed because none_of is true for an empty list: a side with no judged seed would otherwise
    // count as blocked.
    if (flags.empty()) return false;
    return std::none_of(flags.begin(), flags.end(), [](bool f) { return f; });
}
}  // namespace

bool Grid::CheckForWinGame(const std::string& seedType) {
    const std::string other = Opposite(seedType);
    if (other.empty()) {
        LogError("Seed type not set for check for win gameover");
        return false;
    }
    // seedType wins with a seed of height 6 of its own, or when the other colour cannot move. For
    // "white" that is a white 6 or no movable black seed.
    return SideDecided(
        gridArray, seedType, other,
        [this](const Ref<SceneNode>& s) { return CheckGridForSeedHeightsOnGameState(s); },
        [this](const Ref<SceneNode>& s) { return CheckPossibleMovementSlots(s); });
}

bool Grid::CheckForGameOver(const std::string& seedType) {
    const std::string other = Opposite(seedType);
    if (other.empty()) {
        LogError("Seed type not set for check for win gameover");
        return false;
    }
    // The same test with the colours exchanged: "white" has lost when black owns a 6 or no white
    // seed can move.
    return SideDecided(
        gridArray, other, seedType,
        [this](const Ref<SceneNode>& s) { return CheckGridForSeedHeightsOnGameState(s); },
        [this](const Ref<SceneNode>& s) { return CheckPossibleMovementSlots(s); });
}

// The height rule of CheckGridForSeedHeights without the pick, the marks and the notice, so it
// also gives a verdict while a seed is picked. The two have to stay in step, or the end of the
// game would be judged by another rule than the moves.
std::string Grid::CheckGridForSeedHeightsOnGameState(const Ref<SceneNode>& seedNode) const {
    Seed* f = SeedOf(seedNode);
    if (!f) return "";
    const Vec2 p = PointOf(*seedNode);
    const int fx = static_cast<int>(p.x), fy = static_cast<int>(p.y);
    if (!InBoard(fx, fy)) return "";
    const std::string& c = f->seedType();
    const auto [a, b, cc, d, ownInRow] = MeasureLines(fx, fy, c);
    if (!ownInRow) return "";
    return a >= b && cc >= d ? "green" : "red";
}

// ---------------------------------------------------------------- hint

void Grid::CheckForHint(const std::string& seedType) {
    // The picked seed of a move on its way must stay picked until it arrives.
    if (IsTravelUnderway()) return;
    currentlyCheckingForHint = true;
    // This resets checkedForHint only when a seed was picked. With a hint already showing and no
    // pick, the flag is still true, the loop below does not run, and the first hint stays.
    UnSelectSeeds();
    Engine* e = engine();
    if (e && !seedSelectedForPairing && ReturnStateIsForPlayer()) {
        RandomSource& random = e->random();
        for (int trial = 0; trial < 1000 && !checkedForHint; ++trial) {
            // The order of the draws, y, then x, then k, matters: with a fixed seed of the random
            // source, another order would show other hints.
            const int y = random.IntBelow(kPoints);
            const int x = random.IntBelow(kPoints);
            Seed* s = SeedOf(gridArray[x][y]);
            if (!s || s->seedType() != seedType) continue;
            if (CheckGridForSeedHeights(gridArray[x][y]) != "green") continue;
            const int k = random.IntBelow(2);
            Highlighter* own = HighlighterOf(highlighterGrid[x][y]);
            // A draw of 0 looks for a merge, a draw of 1 for an empty cell. A seed of height 1 may
            // not move to an empty cell, so it looks for a merge whatever was drawn.
            if (k == 0 || s->seedHeight() < 2) {
                for (int px = 0; px < kPoints && !checkedForHint; ++px) {
                    for (int py = 0; py < kPoints; ++py) {
                        Seed* t = SeedOf(gridArray[px][py]);
                        if (!t || t == s || t->seedType() != seedType ||
                            t->seedHeight() != s->seedHeight())
                            continue;
                        checkedForHint = true;
                        s->canBeCrossed = false;
                        // A hint only shows the cells; with the flag off, the partner is not
                        // accepted as a target until a pick flags it.
                        t->canBeCrossed = false;
                        if (own) own->EnableHintHighlight();
                        if (Highlighter* cell = HighlighterOf(highlighterGrid[px][py]))
                            cell->EnableHintHighlight();
                        // Leaves the inner loop, and checkedForHint then ends the outer one, so a
                        // single partner is shown. The branch below has no such stop and marks
                        // every empty cell of the colour.
                        break;
                    }
                }
            } else {
                for (int px = 0; px < kPoints; ++px) {
                    for (int py = 0; py < kPoints; ++py) {
                        Highlighter* cell = HighlighterOf(highlighterGrid[px][py]);
                        if (gridArray[px][py] || !cell || cell->highlighterType != seedType)
                            continue;
                        checkedForHint = true;
                        s->canBeCrossed = false;
                        if (own) own->EnableHintHighlight();
                        cell->EnableHintHighlight();
                    }
                }
            }
        }
    }
    currentlyCheckingForHint = false;
}

// ---------------------------------------------------------------- consistency

std::string Grid::CheckPlacement(int& white, int& black) const {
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
            // Holds because the starting seeds match their squares and moves go only to cells or
            // seeds of the same colour.
            if (s->seedType() != SquareColour(x, y))
                return s->seedType() + " seed on the wrong square at " + at;
            if (s->seedHeight() < 1 || s->seedHeight() > 6)
                return "height " + std::to_string(s->seedHeight()) + " at " + at;
            const Vec2 p = PointOf(*n);
            // An exact comparison works here, since PosToGrid returns whole numbers.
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
        // Finds a seed that is still visible though no point records it, such as one left over
        // after a merge: 18 shown with 17 occupied is reported.
        if (shown != occupied)
            return std::to_string(shown) + " seeds shown but " + std::to_string(occupied) +
                   " on the board";
    }
    return "";
}

// Stricter than the check after a move: the totals have to be 18 each, so a position set up by
// hand with other totals is reported here while AssertConsistent accepts it.
std::string Grid::CheckConsistency() const {
    int white = 0, black = 0;
    if (std::string problem = CheckPlacement(white, black); !problem.empty()) return problem;
    if (white != 18 || black != 18)
        return "pieces: white " + std::to_string(white) + ", black " + std::to_string(black) +
               ", expected 18 each";
    return "";
}

}  // namespace bv
