/*
 * Builds the replay screen around a ReplayScreen component that receives every button press and
 * holds the board and the labels it has to update. The title, move and turn labels are created
 * empty and handed over as TextLabel pointers. Controls are placed twice, first for the tall
 * layout and then through Placement for the wide one, so a change to one usually needs a matching
 * change to the other.
 */
#include "layout/ReplayScreenLayout.h"

#include "layout/BoardLayout.h"
#include "layout/GameScreenWidgets.h"
#include "layout/MenuWidgets.h"
#include "platform/Canvas.h"
#include "platform/Placement.h"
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
    game_widgets::FillScreen(*canvasNode);
    canvasNode->AddComponent<Canvas>();
    // Wide: the board on the left, and in the column beside it the back control and the title,
    // the move and whose turn, the steps (first, previous, next, last) and then Play and Share.
    using game_widgets::kSideWidth;
    using game_widgets::kSideX;
    Placement::Set(*menu::AddBackButton(*canvasNode, replay, "ReplayBackPressed"),
                   {kSideX - kSideWidth / 2 + 48, 222, 0});
    SceneNode* title = menu::AddLabel(*canvasNode, "Title", "", {45, 415, 0}, {410, 44}, 22);
    // Shifting the centre by 50 and taking 100 off the width keeps the right edge on the column's
    // edge and frees 100 units on the left for the back control, centred 48 units in.
    Placement::Set(*title, {kSideX + 50, 222, 0}, {kSideWidth - 100, 44});
    replay->titleText = title->GetComponent<TextLabel>();
    SceneNode* move = menu::AddLabel(*canvasNode, "Move", "", {0, 360, 0}, {480, 40},
                                     menu::kBodySize, menu::kDimText);
    Placement::Set(*move, {kSideX, 150, 0}, {kSideWidth, 40});
    replay->moveText = move->GetComponent<TextLabel>();
    SceneNode* turn = menu::AddLabel(*canvasNode, "Turn", "", {0, 315, 0}, {500, 40},
                                     menu::kBodySize, menu::kLit);
    Placement::Set(*turn, {kSideX, 100, 0}, {kSideWidth, 40});
    replay->turnText = turn->GetComponent<TextLabel>();
    struct Control {
        const char* name;
        const char* caption;
        const char* operation;
    };
    // The order is the tall layout's order from left to right, and the loop below recognises Play
    // by its index 2, so moving an entry means changing those tests as well.
    const Control controls[] = {
        {"FirstButton", "|<", "ReplayFirstPressed"},
        {"PreviousButton", "<", "ReplayPreviousPressed"},
        {"PlayButton", "Play", "ReplayPlayPressed"},
        {"NextButton", ">", "ReplayNextPressed"},
        {"LastButton", ">|", "ReplayLastPressed"},
    };
    for (int i = 0; i < 5; ++i) {
        // Tall: centres run from -208 to 208 in steps of 104, symmetric about the middle, with
        // Play slightly wider than the rest.
        SceneNode* b = menu::AddButton(*canvasNode, controls[i].name, controls[i].caption,
                                       {-208.0f + 104.0f * static_cast<float>(i), -330, 0}, replay,
                                       controls[i].operation, {i == 2 ? 96.0f : 84.0f, 72});
        // Play's caption label is kept so that the replay can change its text.
        if (i == 2 && b->Child(0)) replay->playCaption = b->Child(0)->GetComponent<TextLabel>();
        constexpr float kStep = 93, kGap = 16;
        // Indices 0, 1, 3, 4 become 0, 1, 2, 3; less 1.5 and times 93 + 16 = 109, the four steps
        // stand at -163.5, -54.5, 54.5 and 163.5 from kSideX.
        const float j = static_cast<float>(i < 2 ? i : i - 1);  // the steps' row leaves out Play
        const Vec2 size = i == 2 ? Vec2{190, 72} : Vec2{kStep, 72};
        Placement::Set(*b,
                       i == 2 ? Vec3{kSideX - 105, -140, 0}
                              : Vec3{kSideX + (j - 1.5f) * (kStep + kGap), -40, 0},
                       size);
        // The caption is a node of its own, so it needs the button's wide size as well.
        if (b->Child(0)) Placement::Set(*b->Child(0), {}, size);
    }
    SceneNode* share = menu::AddButton(*canvasNode, "ShareButton", "Share", {0, -420, 0}, replay,
                                       "ReplaySharePressed", {240, 70}, menu::kBackButton);
    // Wide: Play and Share mirror each other at 105 either side of kSideX; at 190 wide each, that
    // leaves a gap of 20.
    Placement::Set(*share, {kSideX + 105, -140, 0}, {190, 72});
    Placement::Set(*share->Child(0), {}, {190, 72});
    return root;
}

}  // namespace bv
