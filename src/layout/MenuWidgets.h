#pragma once
// Small builders shared by the menu screens' layouts: panels, labels and buttons in the look of
// the menus. Interface units: a 540 by 960 reference screen, origin at the centre, y up; a wide
// screen is 960 by 540 of the same units, and the nodes that stand elsewhere there carry a
// Placement (platform/Placement.h).

#include <memory>
#include <string>

#include "platform/SceneNode.h"
#include "platform/TextLabel.h"
#include "platform/Types.h"

namespace bv {
class Component;
}

namespace bv::menu {

inline constexpr Color kBackground{0.09f, 0.11f, 0.15f, 1};
inline constexpr Color kPanel{0.16f, 0.19f, 0.25f, 1};
inline constexpr Color kButton{0.27f, 0.45f, 0.36f, 1};
inline constexpr Color kBackButton{0.3f, 0.32f, 0.38f, 1};
inline constexpr Color kText{0.95f, 0.95f, 0.92f, 1};
inline constexpr Color kDimText{0.72f, 0.74f, 0.78f, 1};
inline constexpr Color kLit{0.98f, 0.8f, 0.3f, 1};

inline constexpr float kTitleSize = 56;
inline constexpr float kHeadingSize = 40;
inline constexpr float kBodySize = 26;
inline constexpr float kButtonTextSize = 32;
inline constexpr Vec2 kButtonSize{360, 84};
// The whole wide screen, and its two halves' middles: a menu's heading on the left, its
// buttons on the right.
inline constexpr Vec2 kWideFull{960, 540};
inline constexpr float kWideLeftX = -240;
inline constexpr float kWideRightX = 220;

// A full-screen entry of the menu's list, with its background, shown or hidden as given.
std::unique_ptr<SceneNode> MakeScreen(std::string name, bool shown);
// A rectangle drawn in a colour (rounded when `rounded`).
SceneNode* AddPanel(SceneNode& parent, std::string name, Vec3 position, Vec2 size, Color color,
                    bool rounded = true);
SceneNode* AddLabel(SceneNode& parent, std::string name, std::string text, Vec3 position, Vec2 size,
                    float fontSize = kBodySize, Color color = kText,
                    TextLabel::Align align = TextLabel::Align::Center);
// A button bound to `operation` on `target`, its caption as its first child.
SceneNode* AddButton(SceneNode& parent, std::string name, std::string caption, Vec3 position,
                     Component* target, std::string operation, Vec2 size = kButtonSize,
                     Color color = kButton);
// The back control in the top-left corner (of either shape), bound to `operation` on `target`.
SceneNode* AddBackButton(SceneNode& parent, Component* target, std::string operation);

}  // namespace bv::menu
