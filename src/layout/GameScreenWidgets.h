#pragma once
// The pieces both game screens (quick play and online) are built from: pop-ups over a dimmed
// board, name plates and turn markers, the colour panel's buttons and the result screens.

#include <string>
#include <string_view>

#include "layout/MenuWidgets.h"
#include "platform/SceneNode.h"
#include "platform/Types.h"

namespace bv {

class GameManager;
class GameUI;
class SelectSeedUI;

namespace game_widgets {

inline constexpr Color kWhiteSeed{0.97f, 0.96f, 0.92f, 1};
inline constexpr Color kBlackSeed{0.13f, 0.13f, 0.15f, 1};
inline constexpr Color kDim{0, 0, 0, 0.6f};
inline constexpr Color kConfirm{0.27f, 0.45f, 0.36f, 1};
inline constexpr Color kCancel{0.3f, 0.32f, 0.38f, 1};
inline constexpr Vec2 kFull{540, 960};
// On a wide screen the board fills the left part and the controls stand in a column beside it,
// kSideWidth wide, centred at kSideX.
inline constexpr float kSideX = 255;
inline constexpr float kSideWidth = 420;
// A node that covers the whole screen in either shape (a canvas, a dimmed layer).
void FillScreen(SceneNode& node);

SceneNode* AddSpriteNode(SceneNode& parent, std::string name, std::string_view picture, Color color,
                         Vec3 position, Vec2 size);
// A top-bar sized button with a smaller caption.
SceneNode* AddSmallButton(SceneNode& parent, std::string name, std::string caption, Vec3 position,
                          Component* target, std::string operation, Vec2 size = {96, 56},
                          Color color = menu::kBackButton);
// A full-screen dimmed layer that keeps touches from the board, with a panel on it.
SceneNode* AddModal(SceneNode& parent, std::string name, Vec2 panelSize, SceneNode** panel);
// The line that tells how the connection to the room service stands (lobby and online board).
SceneNode* AddConnectionIndicator(SceneNode& parent, Vec3 position);
// A hidden pop-up: a question and two buttons under one holder node; the holder and the panel
// come back through the out parameters when asked for.
SceneNode* AddTwoButtonPopup(SceneNode& parent, std::string name, std::string question,
                             std::string confirmCaption, Component& target, std::string confirm,
                             std::string cancelCaption, std::string cancel,
                             SceneNode** holder = nullptr, SceneNode** panel = nullptr);
// A confirmation pop-up of the in-game controls: confirm calls `confirm`, cancel closes it.
SceneNode* AddPopup(SceneNode& parent, std::string name, std::string question,
                    std::string confirmCaption, GameUI& ui, std::string confirm);
// A name plate. The human's: name text first, colour sprite second; the opponent's: the other
// way round, so that each sprite sits at the outer edge.
SceneNode* AddNamePlate(SceneNode& parent, std::string name, Vec3 position, bool nameFirst);
SceneNode* AddTurnMarker(SceneNode& parent, std::string name, Vec3 position);
// The hidden line under the board that says why a touch did nothing, handed to `manager`.
void AddTouchNotice(SceneNode& controls, GameManager& manager);
// The fixed part of the in-game controls on `controls` (the node of `ui`): the top bar of the
// five control buttons, both name plates, both turn markers (hidden; handed back for the match
// controller) and the hint and seeds buttons.
void AddControlBar(SceneNode& controls, GameUI& ui, SceneNode*& playerMarker,
                   SceneNode*& enemyMarker);
// A colour button of the colour panel: background sprite and button; children: a ring with the
// seed in its colour inside, and the caption. The caller adds the third child, the panel's
// marker.
// A label that breaks lines only at its text's line feeds, and is drawn smaller when a line is
// too long for its box: a name, a code, a status word, a text written in set lines.
SceneNode* OneLine(SceneNode* label);

// A label on a plate darker than any panel, where a red line (an error) reads: the plate and
// the text on one node, which shows and hides them together.
SceneNode* AddPlatedLabel(SceneNode& parent, std::string name, Vec3 position, Vec2 size,
                          float fontSize, Color color);

// The colour panel's confirm button ("Play"), bound to the panel's SubmitSeedType: its colour
// is its picture's own, so that the panel's tint dims it while no colour is chosen.
SceneNode* AddColourConfirmButton(SceneNode& panel, SelectSeedUI& select, Vec3 position);

SceneNode* AddColourButton(SceneNode& parent, std::string name, std::string caption, Color seed,
                           Vec3 position, SelectSeedUI& panel, std::string operation);
// The win and loss screens, each on its own holder under `canvas` (the holder carries the screen's
// component, the panel and the notice are its children), wired to the match controller and the
// in-game controls; the controller gets both screens and their panels.
void AddResultScreens(SceneNode& canvas, GameManager& manager, GameUI& ui);

}  // namespace game_widgets
}  // namespace bv
