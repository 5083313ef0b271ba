/*
 * Builds the statistics screen as a tree of nodes and returns it with its ownership.
 * BuildStatsScreen adds a StatsScreen component, then gives it the number label that AddRow
 * returns for each figure, so the component reaches them without searching the tree. The buttons
 * are tied to the menu by operation name.
 */
#include "layout/StatsScreenLayout.h"

#include "layout/MenuWidgets.h"
#include "platform/Placement.h"
#include "platform/TextLabel.h"
#include "shell/MenuScreen.h"
#include "shell/StatsScreen.h"

namespace bv {

namespace {
// A row with its caption on the left and its number on the right; returns the number's label.
TextLabel* AddRow(SceneNode& parent, const std::string& name, const std::string& caption, float y,
                  float wideY) {
    SceneNode* row = menu::AddPanel(parent, name, {0, y, 0}, {440, 110}, menu::kPanel);
    Placement::Set(*row, {menu::kWideRightX, wideY, 0});
    // Within the 440-wide row the caption covers -200 to 60 and the number 60 to 200, so widening
    // either one makes the two overlap.
    menu::AddLabel(*row, "Caption", caption, {-70, 0, 0}, {260, 60}, menu::kBodySize,
                   menu::kDimText, TextLabel::Align::Left);
    SceneNode* value = menu::AddLabel(*row, "Value", "0", {130, 0, 0}, {140, 70},
                                      menu::kHeadingSize, menu::kText, TextLabel::Align::Right);
    return value->GetComponent<TextLabel>();
}
}  // namespace

std::unique_ptr<SceneNode> BuildStatsScreen(MenuScreen& menu) {
    auto screen = menu::MakeScreen("StatsScreen", false);
    auto* stats = screen->AddComponent<StatsScreen>();
    menu::AddBackButton(*screen, &menu, "RevertActiveScreen");
    // Wide: the title and History on the left, the figures on the right.
    Placement::Set(
        *menu::AddLabel(*screen, "Title", "Statistics", {0, 300, 0}, {480, 80}, menu::kHeadingSize),
        {menu::kWideLeftX, 60, 0}, {440, 80});
    // Rows sit 130 apart and are 110 high, which leaves 20 between them. The wide layout keeps
    // these heights and changes x alone.
    stats->matchesPlayedTextObject = AddRow(*screen, "MatchesPlayed", "Matches played", 150, 150);
    stats->matchesWonTextObject = AddRow(*screen, "MatchesWon", "Matches won", 20, 20);
    stats->winLossRatioTextObject = AddRow(*screen, "WinRatio", "Won", -110, -110);
    Placement::Set(*menu::AddButton(*screen, "HistoryButton", "History", {0, -260, 0}, &menu,
                                    "HistoryButtonPressed"),
                   {menu::kWideLeftX, -60, 0});
    return screen;
}

}  // namespace bv
