#include "layout/RulesScreenLayout.h"

#include <cmath>

#include "layout/MenuWidgets.h"
#include "platform/VerticalLayout.h"
#include "shell/MenuScreen.h"
#include "shell/RulesScreen.h"

namespace bv {

const std::vector<RulesSection>& RulesText() {
    static const std::vector<RulesSection> sections{
        {"The board",
         "6 by 6 points in two square colours, each with one seed of its square's colour. You "
         "play one colour, your opponent the other. White moves first, then you take turns."},
        {"Which seeds can move",
         "A seed's height is the number of pieces in its stack. A seed can move only while, in "
         "its row and in its column, your tallest seed is at least as tall as your opponent's "
         "tallest. Touch a blocked seed to see what blocks it."},
        {"Two kinds of move",
         "Hand one piece to another of your seeds of the same height (up to 5), however far: it "
         "grows by one, yours shrinks by one, and an emptied seed is gone. Or move a "
         "whole seed of height 2 or more to an empty point of your colour."},
        {"Winning",
         "After every move: you win with a seed of height 6, or when none of your opponent's "
         "seeds can move. You lose when your opponent has height 6, or none of your seeds can "
         "move. Stuck? The hint button shows you a move."},
    };
    return sections;
}

float RulesTextHeight(const std::string& text) {
    // A line of the body font holds about kRulesLineChars characters of this text; half a line
    // more is kept free so that lines broken early at long words still fit.
    const float lines = std::ceil(static_cast<float>(text.size()) / kRulesLineChars) + 0.5f;
    return lines * kRulesLineHeight;
}

std::unique_ptr<SceneNode> BuildRulesScreen(MenuScreen& menu) {
    auto screen = menu::MakeScreen("RulesScreen", false);
    screen->AddComponent<RulesScreen>();
    menu::AddBackButton(*screen, &menu, "RevertActiveScreen");
    menu::AddLabel(*screen, "Title", "Rules", {0, 410, 0}, {300, 80}, menu::kHeadingSize);

    // Each section is one entry of the list, its heading on top of its paragraph; the list
    // spacing keeps a heading clear of the paragraph above it.
    const auto& sections = RulesText();
    SceneNode* list = screen->AddChild("RulesList");
    list->SetLocalPosition({0, -55, 0});
    list->SetSize({kRulesWidth, 810});
    list->AddComponent<VerticalLayout>()->spacing = kRulesSectionGap;
    for (size_t i = 0; i < sections.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        const float textHeight = RulesTextHeight(sections[i].text);
        const float height = kRulesHeadingHeight + textHeight;
        SceneNode* section = list->AddChild("Section" + n);
        section->SetSize({kRulesWidth, height});
        menu::AddLabel(*section, "Heading" + n, sections[i].heading,
                       {0, height / 2 - kRulesHeadingHeight / 2, 0},
                       {kRulesWidth, kRulesHeadingHeight}, kRulesHeadingSize, menu::kLit,
                       TextLabel::Align::Left);
        menu::AddLabel(*section, "Text" + n, sections[i].text, {0, -height / 2 + textHeight / 2, 0},
                       {kRulesWidth, textHeight}, kRulesTextSize, menu::kText,
                       TextLabel::Align::Left);
    }
    return screen;
}

}  // namespace bv
