/*
 * Builds the tree for watching a match: a MatchWatcher on the root, the board in a box below it,
 * and a canvas with the texts and the back button. The watcher is created first because the rest
 * is wired into it: the grid, the three labels and the target of the back button.
 */
#include "layout/WatchScreenLayout.h"

#include "layout/BoardLayout.h"
#include "layout/GameScreenWidgets.h"
#include "layout/MenuWidgets.h"
#include "layout/OnlineBoardLayout.h"
#include "online/MatchWatcher.h"
#include "platform/Canvas.h"
#include "platform/Placement.h"
#include "platform/TextLabel.h"

namespace bv {

std::unique_ptr<SceneNode> BuildWatchScreen(Engine& engine) {
    auto root = std::make_unique<SceneNode>(kWatchScreenTemplate);
    auto* watcher = root->AddComponent<MatchWatcher>();
    watcher->boardTemplate = std::string(kOnlineBoardTemplate);

    SceneNode* box = root->AddChild("GameBox");
    // The same position as GameManager::kGameBoxPlayPosition, so the board sits here as it does in
    // play.
    box->SetLocalPosition({0, 0.32f, 0});
    SceneNode* board = box->AddChild(BuildBoard<Grid>(engine));
    watcher->theGrid = board->GetComponent<Grid>();

    SceneNode* canvasNode = root->AddChild("WatchCanvas");
    game_widgets::FillScreen(*canvasNode);
    canvasNode->AddComponent<Canvas>();
    // Wide: the board on the left, the texts in the column beside it.
    using game_widgets::kSideWidth;
    using game_widgets::kSideX;
    // The back button is centred 48 in from the column's left edge; the title gives up the first
    // 100 units of the column to leave room for it.
    Placement::Set(*menu::AddBackButton(*canvasNode, watcher, "WatchBackPressed"),
                   {kSideX - kSideWidth / 2 + 48, 222, 0});
    Placement::Set(*menu::AddLabel(*canvasNode, "Title", "Watching", {45, 415, 0}, {410, 44}, 26,
                                   menu::kDimText),
                   {kSideX + 50, 222, 0}, {kSideWidth - 100, 44});
    // Adds one empty text line with its place in both layouts and returns the label, for the
    // watcher to fill.
    const auto line = [&](const char* name, float y, float wideY, float h, Color colour) {
        SceneNode* n =
            menu::AddLabel(*canvasNode, name, "", {0, y, 0}, {500, h}, menu::kBodySize, colour);
        Placement::Set(*n, {kSideX, wideY, 0}, {kSideWidth, h});
        return n->GetComponent<TextLabel>();
    };
    // Two long names with their colours take two lines.
    watcher->namesText = line("Names", 353, 150, 62, menu::kText);
    watcher->turnText = line("Turn", 303, 92, 32, menu::kLit);
    watcher->noticeText = line("Notice", -330, -140, 40, menu::kText);
    return root;
}

}  // namespace bv
