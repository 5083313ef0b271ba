/*
 * Runs one board cell's highlight markers and turns touches on the cell into moves. A cell is
 * bound to the board of the current game type, then armed as a possible destination. A touch on an
 * armed cell during the player's turn sends the cell's own world position to the board as the
 * move's target. Other touches go to the board to be explained.
 */
#include "board/Highlighter.h"

#include "board/Grid.h"
#include "platform/Engine.h"
#include "shell/GameAutoloader.h"

namespace bv {

namespace {
// A marker that is not set is skipped, so a cell may lack some of them.
void Show(const Ref<SceneNode>& node, bool shown) {
    if (node) node->SetActive(shown);
}
}  // namespace

Highlighter::Highlighter() {
    RegisterOperation("SetHightlighterData", &Highlighter::SetHightlighterData);
    RegisterOperation("EnableCurrentHighlight", &Highlighter::EnableCurrentHighlight);
    RegisterOperation("DisableCurrentHighlight", &Highlighter::DisableCurrentHighlight);
    RegisterOperation("EnableTargetHighlight", &Highlighter::EnableTargetHighlight);
    RegisterOperation("DisableTargetHighlight", &Highlighter::DisableTargetHighlight);
    RegisterOperation("EnableDangerHighlight", &Highlighter::EnableDangerHighlight);
    RegisterOperation("DisableDangerHighlight", &Highlighter::DisableDangerHighlight);
    RegisterOperation("EnableHintHighlight", &Highlighter::EnableHintHighlight);
    RegisterOperation("DisableHintHighlight", &Highlighter::DisableHintHighlight);
    RegisterOperation("EnableLastMoveHighlight", &Highlighter::EnableLastMoveHighlight);
    RegisterOperation("DisableLastMoveHighlight", &Highlighter::DisableLastMoveHighlight);
    RegisterOperation("EnableHighlighterToMove", &Highlighter::EnableHighlighterToMove);
    RegisterOperation("DisableAllHighlight", &Highlighter::DisableAllHighlight);
    RegisterOperation("HighlighterButtonPressed", &Highlighter::HighlighterButtonPressed);
    RegisterOperation("HighlighterTouched", &Highlighter::HighlighterTouched);
}

// Binds the cell to its board, found by name for "offline" and by tag for "online". With another
// type, no engine or no such node, theGrid keeps its earlier value. Markers are cleared in every
// case.
void Highlighter::SetHightlighterData() {
    Engine* e = engine();
    const std::string& type = GameAutoloader::GetInstance().gameType;
    if (e && type == "offline") {
        if (SceneNode* board = e->FindByName("Grid")) theGrid = board->GetComponent<Grid>();
    } else if (e && type == "online") {
        if (SceneNode* board = e->FindWithTag("multiplayerGrid"))
            theGrid = board->GetComponent<Grid>();
    }
    DisableAllHighlight();
}

void Highlighter::EnableCurrentHighlight() { Show(currentHighlightObject, true); }
void Highlighter::DisableCurrentHighlight() { Show(currentHighlightObject, false); }

void Highlighter::EnableTargetHighlight() {
    // Shown only while the board reports the player's turn; hiding has no such condition.
    if (theGrid && theGrid->ReturnStateIsForPlayer()) Show(targetHighlightObject, true);
}
void Highlighter::DisableTargetHighlight() { Show(targetHighlightObject, false); }
void Highlighter::EnableDangerHighlight() { Show(dangerHighlighObject, true); }
void Highlighter::DisableDangerHighlight() { Show(dangerHighlighObject, false); }
void Highlighter::EnableHintHighlight() { Show(hintHighlighterObject, true); }
void Highlighter::DisableHintHighlight() { Show(hintHighlighterObject, false); }

void Highlighter::EnableLastMoveHighlight() { Show(lastMoveHighlightObject, true); }
void Highlighter::DisableLastMoveHighlight() { Show(lastMoveHighlightObject, false); }

// Arms the cell even when the target marker stays hidden because it is not the player's turn.
void Highlighter::EnableHighlighterToMove() {
    EnableTargetHighlight();
    prepareToMoveSeed = true;
}

// Also disarms the cell. The last-move marker is left alone, so it outlasts a cleared selection.
void Highlighter::DisableAllHighlight() {
    DisableHintHighlight();
    DisableCurrentHighlight();
    DisableDangerHighlight();
    DisableTargetHighlight();
    prepareToMoveSeed = false;
}

void Highlighter::HighlighterButtonPressed() {
    if (!prepareToMoveSeed || !theGrid) return;
    Vec3 p = node()->WorldPosition();
    theGrid->TranslateSeedBetweenPoint({p.x, p.y});
    // Disarmed once the move is requested, so a second press does nothing until the cell is armed
    // again.
    prepareToMoveSeed = false;
}

void Highlighter::HighlighterTouched() {
    Grid* grid = theGrid.get();
    if (!grid) return;
    // The turn is checked here because HighlighterButtonPressed tests only the armed flag and the
    // board.
    if (grid->ReturnStateIsForPlayer() && prepareToMoveSeed) {
        HighlighterButtonPressed();
        return;
    }
    // A seed without a button lets its touch through to its point's cell.
    grid->ExplainUnansweredTouch(*node());
}

}  // namespace bv
