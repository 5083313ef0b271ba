/*
 * Runs one stack of pieces on the board: it judges touches, animates travels and keeps the visible
 * pieces and label in step with the height. SeedTouched consults the board, then picks the seed,
 * starts a merge or drops the selection, and leaves a successful outcome in
 * seedTouchedReturnValue, which the bot reads. A travel is armed by one of the two Condition
 * methods, advanced by LateFrame and reported to the board through MatchBehaviourCompleted on
 * arrival. SetSeedData has to find theGrid first, because touches do nothing without a board.
 */
#include "board/Seed.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "board/Grid.h"
#include "platform/Animator.h"
#include "platform/Engine.h"
#include "platform/Sprite.h"
#include "platform/TextLabel.h"
#include "shell/AudioManager.h"
#include "shell/GameAutoloader.h"

namespace bv {

namespace {

// Where the label sits above a stack of 1 to 6 pieces.
constexpr std::array<float, 6> kLabelHeight = {0.0f, 0.107f, 0.196f, 0.291f, 0.391f, 0.491f};
// The six body pieces: each higher one a little higher and nearer to the viewer.
constexpr std::array<Vec3, 6> kPiecePosition = {{{0, 0, 0},
                                                 {0, 0.084f, -0.1f},
                                                 {0, 0.183f, -0.2f},
                                                 {0, 0.282f, -0.3f},
                                                 {0, 0.374f, -0.4f},
                                                 {0, 0.466f, -0.5f}}};
// Compared separately on x and y. Each step covers only a fraction of the remaining way, so
// without this snap the exact arrival test in StepTravel could keep failing.
constexpr float kSnapDistance = 0.4f;

// Accepts an unset reference, so callers can pass optional nodes without testing them.
void Show(const Ref<SceneNode>& node, bool shown) {
    if (node) node->SetActive(shown);
}

}  // namespace

Seed::Seed() {
    RegisterOperation("SeedPressedDown", &Seed::SeedPressedDown);
    RegisterOperation("SeedTouched", &Seed::SeedTouched);
    RegisterOperation("ResetSeedTouched", &Seed::ResetSeedTouched);
    RegisterOperation("SetSeedData", &Seed::SetSeedData);
    RegisterOperation("setPropertiesToDefault", &Seed::setPropertiesToDefault);
    RegisterOperation("RemoveSeed", &Seed::RemoveSeed);
    RegisterOperation("EnableSeedButton", &Seed::EnableSeedButton);
    RegisterOperation("DisableSeedButton", &Seed::DisableSeedButton);
    RegisterOperation("MatchSeedTypeWithBody", &Seed::MatchSeedTypeWithBody);
    RegisterOperation("MatchSeedHeightWithBody", &Seed::MatchSeedHeightWithBody);
}

// The visible stack follows every height change, so the pieces can never disagree with the
// number the label shows.
void Seed::seedHeight(int32_t value) {
    // The number is stored unclamped. RemoveSeed depends on that, since it looks for a height that
    // has fallen to 0 or below.
    _seedHeight = value;
    MatchSeedHeightWithBody();
}

// Finds the board by node name offline and by tag online. With any other gameType theGrid keeps
// its former value, and the defaults are still applied.
void Seed::SetSeedData() {
    Engine* e = engine();
    const std::string& type = GameAutoloader::GetInstance().gameType;
    if (e && type == "offline") {
        if (SceneNode* board = e->FindByName("Grid")) theGrid = board->GetComponent<Grid>();
    } else if (e && type == "online") {
        if (SceneNode* board = e->FindWithTag("multiplayerGrid"))
            theGrid = board->GetComponent<Grid>();
    }
    setPropertiesToDefault();
}

// Returns the stack to a single piece with its pieces in their resting places. It leaves
// isCurrent, seedTouchedReturnValue and the travel flags alone; DisableAllProperties and
// StopTravel reset those.
void Seed::setPropertiesToDefault() {
    if (updateNumberEffectObject) {
        for (size_t i = 0; i < 2; ++i)
            if (SceneNode* child = updateNumberEffectObject->Child(i)) child->SetActive(false);
    }
    seedHeight(1);
    canBeCrossed = false;
    SetPieceCount();
    SetBodyPiecePosition();
}

// The plain setter seedType only stores the colour; a change made here also repaints the pieces.
void Seed::SetSeedType(std::string type) {
    seedType(std::move(type));
    MatchSeedTypeWithBody();
}

void Seed::IncreaseSeedHeight(int32_t value) {
    seedHeight(_seedHeight + value);
    SetPieceCount();
    if (updateNumberEffectObject)
        if (auto* animator = updateNumberEffectObject->GetComponent<Animator>())
            animator->SetTrigger("Increase");
}

// Does not stop at zero and does not take the seed off the board. A caller that may use up the
// stack has to call RemoveSeed afterwards, as AfterSendSeedDataEffect does.
void Seed::DecreaseSeedHeight(int32_t value) {
    seedHeight(_seedHeight - value);
    SetPieceCount();
    if (updateNumberEffectObject)
        if (auto* animator = updateNumberEffectObject->GetComponent<Animator>())
            animator->SetTrigger("Decrease");
}

void Seed::RemoveSeed() {
    if (_seedHeight > 0) return;
    // The board drops its entry before the node is hidden. The reset then puts the height back to
    // 1, so a second call returns at the guard above.
    if (theGrid) theGrid->RemoveSeedFromArray(node());
    node()->SetActive(false);
    setPropertiesToDefault();
}

void Seed::EnableCurrent() {
    canBeCrossed = false;
    isCurrent = true;
}
void Seed::DisableCurrent() {
    canBeCrossed = false;
    isCurrent = false;
}
void Seed::EnableTarget() { canBeCrossed = true; }
void Seed::DisableTarget() { canBeCrossed = false; }
void Seed::EnableDanger() {
    canBeCrossed = false;
    if (theGrid) theGrid->ReturnSeedCantMoveSfx();
}
void Seed::DisableDanger() { canBeCrossed = false; }
void Seed::EnableHint() { canBeCrossed = false; }
void Seed::DisableHint() { canBeCrossed = false; }
// Besides the flags this restores "no pair", so an outcome left by an earlier touch is not read as
// that of a later one.
void Seed::DisableAllProperties() {
    canBeCrossed = false;
    isCurrent = false;
    seedTouchedReturnValue = "no pair";
}
void Seed::EnableSeedButton() { Show(seedButtonObject, true); }
void Seed::DisableSeedButton() { Show(seedButtonObject, false); }
void Seed::ResetSeedTouched() {
    if (theGrid) theGrid->UnSelectSeeds();
}

void Seed::SeedPressedDown() {
    if (!theGrid) return;
    Vec3 p = node()->WorldPosition();
    theGrid->SelectedSeed({p.x, p.y});
}

// Only the paired and pairing branches write seedTouchedReturnValue; the other exits leave its
// previous value. The order of the tests matters: the board must accept the seed before any flag
// is looked at.
void Seed::SeedTouched() {
    Grid* grid = theGrid.get();
    if (!grid) return;
    // The picked seed stays picked until its travel has arrived; a touch (or a relayed one)
    // meanwhile would release it half-way or start a second travel.
    if (grid->IsTravelUnderway()) return;
    if (grid->checkedForHint) grid->ReleaseSeeds();
    if (!grid->CheckSeedPressed(node())) {
        grid->UnSelectSeeds();
        return;
    }
    // Tested before isCurrent, so a seed carrying both flags acts as a merge target.
    if (canBeCrossed) {
        seedTouchedReturnValue = "paired";
        grid->CommenceMatchingBehaviour(node()->WorldPosition());
        return;
    }
    if (isCurrent) {
        grid->UnSelectSeeds();
        return;
    }
    // "green" picks the seed and "black" drops the selection. Any other verdict leaves the
    // selection as it stands.
    const std::string verdict = grid->CheckGridForSeedHeights(node());
    if (verdict == "green") {
        grid->CheckPossibleMovementSlots(node());
        seedTouchedReturnValue = "pairing";
        grid->seedSelectedForPairing = true;
        if (grid->theAudioManager) grid->theAudioManager->PlaySeedPickedSfx();
    } else if (verdict == "black") {
        grid->UnSelectSeeds();
    }
}

// Only arms the travel; LateFrame moves the piece from the next step on. currentPos keeps the
// starting point, which the board is given on arrival.
void Seed::MoveSeedAnimationCondition(Vec3 target) {
    currentPos = node()->WorldPosition();
    Show(moveSeedAnimationObject, true);
    targetAnimationPos = target;
    canAnimateSeed = true;
}

void Seed::MoveWholeSeedAnimationCondition(Vec3 target) {
    // Has to be recorded now: the node itself travels, so by arrival its own position no longer
    // tells where it came from.
    currentPos = node()->WorldPosition();
    targetAnimationPos = target;
    canAnimateMoveSeed = true;
}

// Covers the fraction animationLerpSpeed of the remaining way per frame, so the piece slows down
// as it nears the target. At 0.03 a distance of 2.0 on x becomes 1.94 after one frame and drops
// below 0.4 in frame 53, when it snaps. The pace depends on frames, not on elapsed time.
bool Seed::StepTravel(SceneNode& mover) {
    const Vec3 p = mover.WorldPosition();
    const float tx = targetAnimationPos.x;
    const float ty = targetAnimationPos.y;
    // A factor above 1 would overshoot the target, and a negative one would move away from it.
    const float s = std::clamp(animationLerpSpeed, 0.0f, 1.0f);
    float x = p.x + (tx - p.x) * s;
    float y = p.y + (ty - p.y) * s;
    if (std::fabs(x - tx) < kSnapDistance && std::fabs(y - ty) < kSnapDistance) {
        x = tx;
        y = ty;
    }
    // The mover keeps its own z, so its drawing depth does not change on the way; the target's z
    // is ignored.
    mover.SetWorldPosition({x, y, p.z});
    return x == tx && y == ty;
}

void Seed::MoveSeedAnimation() {
    if (!canAnimateSeed || !moveSeedAnimationObject) return;
    if (!StepTravel(*moveSeedAnimationObject)) return;
    // IsTravelling is still true during this call, and the lines below clear the travel
    // afterwards. A new travel of this same seed started inside the call would therefore be wiped
    // out.
    if (theGrid) theGrid->MatchBehaviourCompleted(currentPos, targetAnimationPos);
    canAnimateSeed = false;
    Show(moveSeedAnimationObject, false);
    // The hidden piece goes back to the pivot, so that the next flight starts from the stack and
    // not from the last target.
    if (moveSeedAnimationObject && pivotObject)
        moveSeedAnimationObject->SetWorldPosition(pivotObject->WorldPosition());
    targetAnimationPos = {};
}

// Same course as MoveSeedAnimation, but the seed's own node moves and stays at the target.
void Seed::MoveWholeSeedAnimation() {
    if (!canAnimateMoveSeed) return;
    if (!StepTravel(*node())) return;
    if (theGrid) theGrid->MatchBehaviourCompleted(currentPos, targetAnimationPos);
    canAnimateMoveSeed = false;
    Show(moveSeedAnimationObject, false);
    if (moveSeedAnimationObject && pivotObject)
        moveSeedAnimationObject->SetWorldPosition(pivotObject->WorldPosition());
    targetAnimationPos = {};
}

// Unlike an arrival, this does not call MatchBehaviourCompleted. A seed stopped during a whole
// move stays where it is; only the flying piece returns to the pivot.
void Seed::StopTravel() {
    canAnimateSeed = false;
    canAnimateMoveSeed = false;
    Show(moveSeedAnimationObject, false);
    if (moveSeedAnimationObject && pivotObject)
        moveSeedAnimationObject->SetWorldPosition(pivotObject->WorldPosition());
    targetAnimationPos = {};
}

void Seed::AfterSendSeedDataEffect() {
    if (theGrid) {
        theGrid->seedSelectedForPairing = false;
        theGrid->UnSelectSeeds();
    }
    // Gives away one piece, as _seedValue stays 1. A stack of 3 becomes 2 and remains; a stack of
    // 1 becomes 0, and RemoveSeed takes it off the board.
    DecreaseSeedHeight(_seedValue);
    RemoveSeed();
}

// Paints the body pieces and the flying piece alike and gives the label the opposite shade, so the
// number stays readable.
void Seed::MatchSeedTypeWithBody() {
    const SeedPicture* look = nullptr;
    Color labelColour;
    if (_seedType == "black") {
        look = &blackSeedSprite;
        labelColour = {1, 1, 1, 1};
    } else if (_seedType == "white") {
        look = &whiteSeedSprite;
        labelColour = {0, 0, 0, 1};
    } else {
        // An unknown or unset colour leaves the present look untouched.
        return;
    }
    for (const auto& piece : bodyPieces) {
        if (!piece) continue;
        if (auto* sprite = piece->GetComponent<Sprite>()) {
            sprite->picture = look->picture;
            sprite->color = look->tint;
        }
    }
    if (pieceCountObject)
        if (auto* label = pieceCountObject->GetComponent<TextLabel>()) label->color = labelColour;
    if (moveSeedAnimationObject) {
        if (auto* sprite = moveSeedAnimationObject->GetComponent<Sprite>()) {
            sprite->picture = look->picture;
            sprite->color = look->tint;
        }
        if (SceneNode* first = moveSeedAnimationObject->Child(0))
            if (auto* label = first->GetComponent<TextLabel>()) label->color = labelColour;
    }
}

void Seed::MatchSeedHeightWithBody() {
    // A height of 3 shows pieces 0 to 2, hides 3 to 5 and puts the label at 0.196. Outside 1 to 6
    // the pieces and label position stay as they were, which also keeps the table index in range;
    // the label text still changes.
    if (_seedHeight >= 1 && _seedHeight <= 6) {
        for (size_t i = 0; i < bodyPieces.size() && i < 6; ++i)
            Show(bodyPieces[i], static_cast<int32_t>(i) < _seedHeight);
        if (pieceCountObject)
            pieceCountObject->SetLocalPosition(
                {0, kLabelHeight[static_cast<size_t>(_seedHeight - 1)], 0});
    }
    SetPieceCount();
}

void Seed::SetPieceCount() {
    if (!pieceCountObject) return;
    if (auto* label = pieceCountObject->GetComponent<TextLabel>())
        label->text = std::to_string(_seedHeight);
}

void Seed::SetBodyPiecePosition() {
    for (size_t i = 0; i < bodyPieces.size() && i < kPiecePosition.size(); ++i)
        if (bodyPieces[i]) bodyPieces[i]->SetLocalPosition(kPiecePosition[i]);
}

// The two travels share currentPos and targetAnimationPos, and the first to arrive clears the
// target. A seed should therefore have only one of them armed at a time.
void Seed::LateFrame() {
    MoveSeedAnimation();
    MoveWholeSeedAnimation();
}

}  // namespace bv
