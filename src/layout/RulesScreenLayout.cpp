#include "layout/RulesScreenLayout.h"

#include "layout/MenuWidgets.h"
#include "platform/VerticalLayout.h"
#include "shell/MenuScreen.h"
#include "shell/RulesScreen.h"

namespace bv {

const std::vector<RulesSection>& RulesText() {
    static const std::vector<RulesSection> sections{
        {"The board",
         "The board has 6 by 6 points in two square colours. Every point starts with one seed: "
         "a white seed on each white square and a black seed on each black square. You play one "
         "colour, your opponent the other. White moves first, then you take turns."},
        {"Which seeds can move",
         "A seed's height is the number of pieces in its stack. A seed can move only while, in "
         "its row and in its column, your tallest seed is at least as tall as your opponent's "
         "tallest seed. Touch a blocked seed to see which seeds block it."},
        {"Two kinds of move",
         "Anywhere on the board, however far: hand one piece to another of your seeds of the "
         "same height (up to 5); it grows by one and yours shrinks by one, and a seed with no "
         "piece left is gone. Or move a whole seed of height 2 or more to an empty point of "
         "your colour."},
        {"Winning",
         "After every move: you win when you have a seed of height 6, or when none of your "
         "opponent's seeds can move. You lose when your opponent has a seed of height 6, or "
         "when none of your seeds can move. Stuck? The hint button shows you a move."},
    };
    return sections;
}

std::unique_ptr<SceneNode> BuildRulesScreen(MenuScreen& menu) {
    auto screen = menu::MakeScreen("RulesScreen", false);
    screen->AddComponent<RulesScreen>();
    menu::AddBackButton(*screen, &menu, "RevertActiveScreen");
    menu::AddLabel(*screen, "Title", "Rules", {0, 410, 0}, {300, 80}, menu::kHeadingSize);

    const float headingHeight = 40;
    const float textHeight = 150;
    const float spacing = 6;
    const auto& sections = RulesText();
    SceneNode* list = screen->AddChild("RulesList");
    list->SetLocalPosition({0, -40, 0});
    list->SetSize({480, 780});
    list->AddComponent<VerticalLayout>()->spacing = spacing;
    for (size_t i = 0; i < sections.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        menu::AddLabel(*list, "Heading" + n, sections[i].heading, {}, {480, headingHeight},
                       menu::kBodySize + 4, menu::kLit, TextLabel::Align::Left);
        menu::AddLabel(*list, "Text" + n, sections[i].text, {}, {480, textHeight},
                       menu::kBodySize - 4, menu::kText, TextLabel::Align::Left);
    }
    return screen;
}

}  // namespace bv
