#include "layout/ReplayScreenLayout.h"

#include "layout/BoardLayout.h"
#include "layout/GameScreenWidgets.h"
#include "layout/MenuWidgets.h"
#include "platform/Canvas.h"
#include "platform/TextLabel.h"
#include "shell/ReplayScreen.h"

namespace bv {

std::unique_ptr<SceneNode> BuildReplayScreen(Engine& engine) {
    auto root = std::make_unique<SceneNode>(kReplayScreenTemplate);
    auto* replay = root->AddComponent<ReplayScreen>();

    SceneNode* box = root->AddChild("GameBox");
    box->SetLocalPosition({0, 0.32f, 0});
    SceneNode* board = box->AddChild(BuildBoard<Grid>(engine));
    replay->theGrid = board->GetComponent<Grid>();

    SceneNode* canvasNode = root->AddChild("ReplayCanvas");
    canvasNode->SetSize(game_widgets::kFull);
    canvasNode->AddComponent<Canvas>();
    menu::AddBackButton(*canvasNode, replay, "ReplayBackPressed");
    replay->titleText = menu::AddLabel(*canvasNode, "Title", "", {45, 415, 0}, {410, 44}, 22)
                            ->GetComponent<TextLabel>();
    replay->moveText = menu::AddLabel(*canvasNode, "Move", "", {0, 360, 0}, {480, 40},
                                      menu::kBodySize, menu::kDimText)
                           ->GetComponent<TextLabel>();
    replay->turnText =
        menu::AddLabel(*canvasNode, "Turn", "", {0, 315, 0}, {500, 40}, menu::kBodySize, menu::kLit)
            ->GetComponent<TextLabel>();
    struct Control {
        const char* name;
        const char* caption;
        const char* operation;
    };
    const Control controls[] = {
        {"FirstButton", "|<", "ReplayFirstPressed"},
        {"PreviousButton", "<", "ReplayPreviousPressed"},
        {"PlayButton", "Play", "ReplayPlayPressed"},
        {"NextButton", ">", "ReplayNextPressed"},
        {"LastButton", ">|", "ReplayLastPressed"},
    };
    for (int i = 0; i < 5; ++i) {
        SceneNode* b = menu::AddButton(*canvasNode, controls[i].name, controls[i].caption,
                                       {-200.0f + 100.0f * i, -330, 0}, replay,
                                       controls[i].operation, {i == 2 ? 96.0f : 84.0f, 72});
        if (i == 2 && b->Child(0)) replay->playCaption = b->Child(0)->GetComponent<TextLabel>();
    }
    menu::AddButton(*canvasNode, "ShareButton", "Share", {0, -420, 0}, replay, "ReplaySharePressed",
                    {240, 70}, menu::kBackButton);
    return root;
}

}  // namespace bv
