#include "layout/RulesScreenLayout.h"

#include <cmath>

#include "layout/MenuWidgets.h"
#include "platform/Button.h"
#include "platform/DebugLog.h"
#include "platform/Placement.h"
#include "shell/MenuScreen.h"
#include "shell/RulesScreen.h"

namespace bv {

namespace {

// Four moves into a match: white made two 2s, black two of its own far off.
constexpr const char* kOpening =
    "w1 b1 w1 b1 w1 .\n"
    "b1 w1 b1 w1 b2 w1\n"
    "w1 b1 w1 b1 w1 .\n"
    "b1 w1 b1 w1 b2 w1\n"
    "w2 b1 w2 b1 w1 b1\n"
    "b1 .  b1 .  b1 w1";
// Two moves in: black's 2 stands in the column of white's seeds of height 1.
constexpr const char* kBlocked =
    "w1 b1 w1 b1 w1 b1\n"
    "b1 w1 b1 w1 b1 w1\n"
    "w1 b1 w1 b1 w1 b1\n"
    "b1 w1 .  w1 b1 w1\n"
    "w2 b2 w1 b1 w1 b1\n"
    "b1 .  b1 w1 b1 w1";
// Late in a match: white has two seeds of height 5.
constexpr const char* kTwoFives =
    ".  b1 .  b1 w1 b1\n"
    "b1 .  b1 w1 .  w1\n"
    ".  b2 w5 b1 w1 b1\n"
    "b1 .  b2 .  b1 w1\n"
    "w1 b1 .  b1 w5 .\n"
    "b1 w1 b1 .  b1 w1";

}  // namespace

const std::vector<RulesPage>& RulesPages() {
    static const std::vector<RulesPage> pages{
        {"The board",
         "6 by 6 points in two square colours, each with one seed of its square's colour. You "
         "play one colour, your opponent the other. White moves first (online: whoever made "
         "the room), then you take turns.",
         {"", {}, {}, {}},
         "The start: every seed has height 1"},
        {"Which seeds can move",
         "A seed's height is the number of pieces in its stack. A seed can move only while, in "
         "its row and in its column, your tallest seed is at least as tall as your opponent's "
         "tallest.",
         {kOpening, RulesPoint{0, 1}, {}, {}},
         "Green: where the gold seed can go"},
        {"Blocked seeds",
         "A taller seed of your opponent's in its row or its column blocks your seed: it cannot "
         "move. Touch a blocked seed to see what blocks it.",
         {kBlocked, RulesPoint{1, 2}, {}, {}},
         "Red: what blocks the gold seed"},
        {"Hand over a piece",
         "Hand one piece to another of your seeds of the same height (up to 5), however far: it "
         "grows by one, yours shrinks by one, and an emptied seed is gone.",
         {kOpening, {}, RulesPoint{2, 1}, RulesPoint{0, 1}},
         "Lilac: a 2 gave a piece, now 1 and 3"},
        {"Move a whole seed",
         "Or move a whole seed of height 2 or more to any empty point of your colour, however "
         "far.",
         {kOpening, {}, RulesPoint{0, 1}, RulesPoint{3, 0}},
         "Lilac: where the 2 stood and went"},
        {"Winning",
         "You win with a seed of height 6, or when none of your opponent's seeds can move; you "
         "lose when your opponent has one, or none of yours can move. Stuck? The hint button "
         "shows you a move.",
         {kTwoFives, {}, RulesPoint{4, 1}, RulesPoint{2, 3}},
         "Lilac: a 5 gave a piece to a 5"},
    };
    return pages;
}

float RulesTextHeight(const std::string& text) {
    // A line of the body font holds about kRulesLineChars characters of this text; a line more
    // is kept free so that lines broken early at long words, and a font whose line spacing
    // rounds up at a small size, still fit: a text that does not fit is drawn smaller.
    const float lines = std::ceil(static_cast<float>(text.size()) / kRulesLineChars) + 1;
    return lines * kRulesLineHeight;
}

std::unique_ptr<SceneNode> BuildRulesScreen(MenuScreen& menu) {
    auto screen = menu::MakeScreen("RulesScreen", false);
    auto* rules = screen->AddComponent<RulesScreen>();
    menu::AddBackButton(*screen, &menu, "RevertActiveScreen");
    Placement::Set(
        *menu::AddLabel(*screen, "Title", "Rules", {0, 410, 0}, {300, 80}, menu::kHeadingSize),
        {menu::kWideLeftX, 225, 0});

    // Each page: its heading and paragraph from the top, the picture below them, its line under
    // the picture; the page turns with the buttons at the bottom.
    const auto& pages = RulesPages();
    constexpr float kTextTop = 318;
    constexpr float kDiagramY = -40;
    // Wide: the text on the left under the title, the picture with its lines on the right, the
    // page buttons under the text.
    constexpr float kWideTextTop = 130;
    constexpr float kWideDiagramX = 230;
    for (size_t i = 0; i < pages.size(); ++i) {
        const RulesPage& p = pages[i];
        const std::string n = std::to_string(i + 1);
        SceneNode* page = screen->AddChild("Page" + n);
        Placement::Set(*menu::AddLabel(*page, "Heading" + n, p.heading, {0, kTextTop + 22, 0},
                                       {kRulesWidth, kRulesHeadingHeight}, kRulesHeadingSize,
                                       menu::kLit, TextLabel::Align::Left),
                       {menu::kWideLeftX, kWideTextTop + 22, 0}, {440, kRulesHeadingHeight});
        const float textHeight = RulesTextHeight(p.text);
        Placement::Set(*menu::AddLabel(*page, "Text" + n, p.text, {0, kTextTop - textHeight / 2, 0},
                                       {kRulesWidth, textHeight}, kRulesTextSize, menu::kText,
                                       TextLabel::Align::Left),
                       {menu::kWideLeftX, kWideTextTop - textHeight / 2, 0}, {440, textHeight});
        RulesDiagram diagram = BuildRulesDiagram(p.diagram, kRulesDiagramScale, "Diagram" + n);
        if (!diagram.problem.empty())
            LogError("The rules' picture " + n +
                     " is not a position of the game: " + diagram.problem);
        SceneNode* board = page->AddChild(std::move(diagram.board));
        board->SetLocalPosition({0, kDiagramY, 0});
        Placement::Set(*board, {kWideDiagramX, 25, 0});
        Placement::Set(*menu::AddLabel(*page, "Caption" + n, p.caption, {0, -240, 0},
                                       {kRulesWidth, 34}, kRulesCaptionSize, menu::kDimText),
                       {kWideDiagramX, -195, 0}, {440, 34});
        if (!diagram.result.empty())
            Placement::Set(*menu::AddLabel(*page, "Result" + n, diagram.result, {0, -278, 0},
                                           {kRulesWidth, 34}, kRulesCaptionSize, menu::kLit),
                           {kWideDiagramX, -232, 0}, {440, 34});
        page->SetActive(i == 0);
        rules->pageObjects.emplace_back(page);
    }
    rules->previousButtonObject =
        menu::AddButton(*screen, "PreviousPageButton", "Previous", {-165, -400, 0}, rules,
                        "PreviousPagePressed", {190, 76}, menu::kBackButton);
    Placement::Set(*rules->previousButtonObject.get(), {menu::kWideLeftX - 130, -225, 0});
    rules->nextButtonObject = menu::AddButton(*screen, "NextPageButton", "Next", {165, -400, 0},
                                              rules, "NextPagePressed", {190, 76});
    Placement::Set(*rules->nextButtonObject.get(), {menu::kWideLeftX + 130, -225, 0});
    SceneNode* number = menu::AddLabel(*screen, "PageNumber", "", {0, -400, 0}, {120, 60},
                                       menu::kBodySize, menu::kDimText);
    Placement::Set(*number, {menu::kWideLeftX, -225, 0}, {70, 60});
    rules->pageNumberText = number->GetComponent<TextLabel>();
    rules->ShowPage(0);
    return screen;
}

}  // namespace bv
