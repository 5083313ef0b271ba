#pragma once
// The highlight cell of one point: the point's square colour, its four marks (picked seed,
// legal target, blocker, hint), the quiet mark of the last move's ends and the touch that moves
// a whole seed onto the point.

#include <string>

#include "platform/Component.h"
#include "platform/Ref.h"
#include "platform/SceneNode.h"

namespace bv {

class Grid;

class Highlighter : public Component {
  public:
    Highlighter();

    bool prepareToMoveSeed = false;
    std::string highlighterType;
    Ref<SceneNode> currentHighlightObject;
    Ref<SceneNode> targetHighlightObject;
    Ref<SceneNode> dangerHighlighObject;
    Ref<SceneNode> hintHighlighterObject;
    Ref<SceneNode> lastMoveHighlightObject;
    Ref<Grid> theGrid;

    // Finds the board of the running kind of match, then clears every mark.
    void SetHightlighterData();

    void EnableCurrentHighlight();
    void DisableCurrentHighlight();
    // Shows the target mark only in the human's turn; the opponent's targets stay unmarked.
    void EnableTargetHighlight();
    void DisableTargetHighlight();
    void EnableDangerHighlight();
    void DisableDangerHighlight();
    void EnableHintHighlight();
    void DisableHintHighlight();
    // The last move's mark outlives a selection's marks: DisableAllHighlight leaves it alone.
    void EnableLastMoveHighlight();
    void DisableLastMoveHighlight();
    void EnableHighlighterToMove();
    void DisableAllHighlight();

    // Moves the picked seed onto this point when the point is one of its targets. The computer
    // opponent and the online relay call this directly, in either side's turn.
    void HighlighterButtonPressed();
    // The human's touch on the cell (what the cell's touch area is bound to): answered only in
    // the human's own turn, so cells flagged for the opponent's move ignore the human.
    void HighlighterTouched();
};

}  // namespace bv
