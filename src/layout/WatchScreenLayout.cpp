#include "layout/WatchScreenLayout.h"

#include "layout/BoardLayout.h"
#include "layout/GameScreenWidgets.h"
#include "layout/MenuWidgets.h"
#include "layout/OnlineBoardLayout.h"
#include "online/MatchWatcher.h"
#include "platform/Canvas.h"
#include "platform/TextLabel.h"

namespace bv {

std::unique_ptr<SceneNode> BuildWatchScreen(Engine& engine) {
    auto root = std::make_unique<SceneNode>(kWatchScreenTemplate);
    auto* watcher = root->AddComponent<MatchWatcher>();
    watcher->boardTemplate = std::string(kOnlineBoardTemplate);

    SceneNode* box = root->AddChild("GameBox");
    box->SetLocalPosition({0, 0.32f, 0});
    SceneNode* board = box->AddChild(BuildBoard<Grid>(engine));
    watcher->theGrid = board->GetComponent<Grid>();

    SceneNode* canvasNode = root->AddChild("WatchCanvas");
    canvasNode->SetSize(game_widgets::kFull);
    canvasNode->AddComponent<Canvas>();
    menu::AddBackButton(*canvasNode, watcher, "WatchBackPressed");
    menu::AddLabel(*canvasNode, "Title", "Watching", {45, 415, 0}, {410, 44}, 26, menu::kDimText);
    watcher->namesText =
        menu::AddLabel(*canvasNode, "Names", "", {0, 360, 0}, {500, 40}, menu::kBodySize)
            ->GetComponent<TextLabel>();
    watcher->turnText =
        menu::AddLabel(*canvasNode, "Turn", "", {0, 315, 0}, {500, 40}, menu::kBodySize, menu::kLit)
            ->GetComponent<TextLabel>();
    watcher->noticeText = menu::AddLabel(*canvasNode, "Notice", "", {0, -330, 0}, {500, 40},
                                         menu::kBodySize, menu::kText)
                              ->GetComponent<TextLabel>();
    return root;
}

}  // namespace bv
