/*
 * Builds the basic nodes that the menu layouts are made of: a screen root, panels, labels and
 * buttons. A button is a panel with a Button component and a label inside it. The parent owns the
 * node it gets, and the returned pointer only refers to it, while MakeScreen hands ownership to
 * its caller.
 */
#include "layout/MenuWidgets.h"

#include "layout/Assets.h"
#include "platform/Button.h"
#include "platform/Image.h"
#include "platform/Placement.h"

namespace bv::menu {

std::unique_ptr<SceneNode> MakeScreen(std::string name, bool shown) {
    auto screen = std::make_unique<SceneNode>(std::move(name));
    screen->SetSize({540, 960});
    screen->AddComponent<Image>(kBackground)->blocksTouches = true;
    screen->SetActive(shown);
    Placement::Set(*screen, {}, kWideFull);
    return screen;
}

SceneNode* AddPanel(SceneNode& parent, std::string name, Vec3 position, Vec2 size, Color color,
                    bool rounded) {
    SceneNode* panel = parent.AddChild(std::move(name));
    panel->SetLocalPosition(position);
    panel->SetSize(size);
    auto* image =
        panel->AddComponent<Image>(color, std::string(rounded ? assets::kRounded : assets::kRect));
    if (rounded) image->cornerRadius = 18;
    return panel;
}

SceneNode* AddLabel(SceneNode& parent, std::string name, std::string text, Vec3 position, Vec2 size,
                    float fontSize, Color color, TextLabel::Align align) {
    SceneNode* label = parent.AddChild(std::move(name));
    label->SetLocalPosition(position);
    label->SetSize(size);
    auto* widget = label->AddComponent<TextLabel>(std::move(text), fontSize, color);
    widget->align = align;
    widget->wrap = true;
    return label;
}

SceneNode* AddButton(SceneNode& parent, std::string name, std::string caption, Vec3 position,
                     Component* target, std::string operation, Vec2 size, Color color) {
    SceneNode* button = AddPanel(parent, std::move(name), position, size, color);
    // The operation travels as text, so the compiler can't catch a misspelt name.
    button->AddComponent<Button>(target, std::move(operation));
    // The caption must stay the button's first child: the main menu resizes it and the lobby picks
    // it out through Child(0).
    AddLabel(*button, "Caption", std::move(caption), {}, size, kButtonTextSize);
    return button;
}

SceneNode* AddBackButton(SceneNode& parent, Component* target, std::string operation) {
    SceneNode* back = AddPanel(parent, "BackButton", {-206, 420, 0}, {96, 72}, kBackButton);
    back->AddComponent<Button>(target, std::move(operation));
    SceneNode* arrow = back->AddChild("Arrow");
    arrow->SetSize({40, 40});
    arrow->AddComponent<Image>(kText, std::string(assets::kArrowLeft));
    // Half the button's size is 48 by 36, so its outer edges stand at -468 and 258, which is 12
    // units inside a wide screen's left and top edges (-480 and 270).
    Placement::Set(*back, {-420, 222, 0});
    return back;
}

}  // namespace bv::menu
