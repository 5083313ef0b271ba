/*
 * Builds a screen node holding one panel with two fixed texts, adds no button to it, and hands its
 * ownership to the caller.
 */
#include "layout/DisconnectedNoticeLayout.h"

#include "layout/MenuWidgets.h"
#include "platform/Placement.h"

namespace bv {

std::unique_ptr<SceneNode> BuildDisconnectedNotice() {
    auto screen = menu::MakeScreen("PlayerLeftNotice", false);
    SceneNode* panel = menu::AddPanel(*screen, "Panel", {0, 40, 0}, {460, 260}, menu::kPanel);
    // Wide, the panel sits at the centre instead of 40 units above it.
    Placement::Set(*panel, {});
    menu::AddLabel(*panel, "Title", "Player left", {0, 60, 0}, {420, 60}, menu::kHeadingSize);
    menu::AddLabel(*panel, "Message",
                   "The other player has left the room. Back to the lobby in a moment.",
                   {0, -40, 0}, {420, 110}, menu::kBodySize, menu::kDimText);
    return screen;
}

}  // namespace bv
