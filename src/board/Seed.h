#pragma once
// One seed: a stack of pieces of one colour standing on a point, its selection flags, its
// travel (a single piece flying to a merge target, or the whole stack moving to an empty
// point) and its looks (body pieces, height label, number effect).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/Ref.h"
#include "platform/SceneNode.h"
#include "platform/Types.h"

namespace bv {

class Grid;

// A body picture: the picture's name and the tint it is drawn with.
struct SeedPicture {
    std::string picture;
    Color tint;
    friend bool operator==(const SeedPicture&, const SeedPicture&) = default;
};

class Seed : public Component {
    std::string _seedType;
    int32_t _seedHeight = 1;
    int32_t _seedValue = 1;

  public:
    Seed();

    // The seed's colour, "black" or "white".
    const std::string& seedType() const { return _seedType; }
    void seedType(std::string value) { _seedType = std::move(value); }
    // Pieces in the stack. Setting it also brings the visible pieces and the label in line.
    int32_t seedHeight() const { return _seedHeight; }
    void seedHeight(int32_t value);
    // Pieces handed over by one merge.
    int32_t seedValue() const { return _seedValue; }

    std::string seedTouchedReturnValue = "no pair";
    bool canBeCrossed = false;
    bool isCurrent = false;
    bool canAnimateSeed = false;
    bool canAnimateMoveSeed = false;
    Vec3 targetAnimationPos;
    float animationLerpSpeed = 0.03f;
    SeedPicture blackSeedSprite;
    SeedPicture whiteSeedSprite;
    Ref<SceneNode> pieceCountObject;
    Ref<SceneNode> seedButtonObject;
    Ref<SceneNode> moveSeedAnimationObject;
    Ref<SceneNode> pivotObject;
    Ref<Grid> theGrid;
    Ref<SceneNode> updateNumberEffectObject;
    std::vector<Ref<SceneNode>> bodyPieces;
    Vec3 currentPos;

    // Set-up and height.
    void SetSeedData();
    void setPropertiesToDefault();
    void SetSeedType(std::string type);
    void IncreaseSeedHeight(int32_t value);
    void DecreaseSeedHeight(int32_t value);
    void RemoveSeed();

    // Flags.
    void EnableCurrent();
    void DisableCurrent();
    void EnableTarget();
    void DisableTarget();
    void EnableDanger();
    void DisableDanger();
    void EnableHint();
    void DisableHint();
    void DisableAllProperties();
    bool CheckIfAvailableForCrossing() const { return canBeCrossed; }
    void EnableSeedButton();
    void DisableSeedButton();
    void ResetSeedTouched();

    // Touches: the button's press, and the judgement every touch (human, computer, relay) uses.
    void SeedPressedDown();
    void SeedTouched();

    // Travel.
    void MoveSeedAnimationCondition(Vec3 target);
    void MoveWholeSeedAnimationCondition(Vec3 target);
    void MoveSeedAnimation();
    void MoveWholeSeedAnimation();
    bool IsTravelling() const { return canAnimateSeed || canAnimateMoveSeed; }
    // Ends a travel without arriving (the board is being reset).
    void StopTravel();
    void AfterSendSeedDataEffect();

    // Looks.
    void MatchSeedTypeWithBody();
    void MatchSeedHeightWithBody();
    void SetPieceCount();
    void SetBodyPiecePosition();

    // The travel runs late in every frame, after the ordinary frame work.
    void LateFrame() override;
    bool IsMoving() const override { return IsTravelling(); }

  private:
    // One frame of a travel of `mover`; true in the frame it arrives.
    bool StepTravel(SceneNode& mover);
};

}  // namespace bv
