/*
 * Builds the node tree of the history screen and hands its HistoryScreen component the labels,
 * rows and paste field it works with. Buttons are bound by operation name to that component,
 * except the back button, which is bound to the menu. Apart from that one, each widget gets its
 * upright position on creation and a wide one through Placement.
 */
#include "layout/HistoryScreenLayout.h"

#include "layout/MenuWidgets.h"
#include "platform/Placement.h"
#include "platform/TextInput.h"
#include "platform/TextLabel.h"
#include "shell/HistoryScreen.h"
#include "shell/MenuScreen.h"

namespace bv {

std::unique_ptr<SceneNode> BuildHistoryScreen(MenuScreen& menu) {
    auto screen = menu::MakeScreen("HistoryScreen", false);
    auto* history = screen->AddComponent<HistoryScreen>();
    history->theMenuScreen = &menu;
    menu::AddBackButton(*screen, &menu, "RevertActiveScreen");
    // Rows a finger can hit, far enough apart, from the top; wide, the rows stand on the right
    // and the rest on the left.
    constexpr float kL = menu::kWideLeftX;
    Placement::Set(
        *menu::AddLabel(*screen, "Title", "History", {0, 400, 0}, {480, 70}, menu::kHeadingSize),
        {kL, 200, 0}, {400, 70});
    SceneNode* page = menu::AddLabel(*screen, "Page", "", {0, 350, 0}, {480, 36}, menu::kBodySize,
                                     menu::kDimText);
    Placement::Set(*page, {kL, 150, 0}, {440, 36});
    history->pageText = page->GetComponent<TextLabel>();
    for (std::size_t i = 0; i < HistoryScreen::kRows; ++i) {
        const float step = 80.0f * static_cast<float>(i);
        // The index ties a row to its entry: for i = 2 the node is HistoryRow2, it calls
        // OpenHistoryEntry2 and it lands in rowObjects[2], so all three must keep counting alike.
        // Its upright y is 285 - 160 = 125; the step of 80 leaves 14 between rows 66 tall.
        SceneNode* row = menu::AddButton(
            *screen, "HistoryRow" + std::to_string(i), "", {0, 285 - step, 0}, history,
            "OpenHistoryEntry" + std::to_string(i), {500, 66}, menu::kPanel);
        if (SceneNode* caption = row->Child(0))
            if (auto* label = caption->GetComponent<TextLabel>()) label->fontSize = 22;
        Placement::Set(*row, {menu::kWideRightX + 20, 200 - step, 0}, {440, 66});
        // The caption is a child node with its own placement, so it is given the row's wide size
        // as well.
        Placement::Set(*row->Child(0), {}, {440, 66});
        history->rowObjects[i] = row;
    }
    Placement::Set(*menu::AddButton(*screen, "NewerButton", "Newer", {-130, -200, 0}, history,
                                    "HistoryNewerPressed", {220, 72}, menu::kBackButton),
                   {kL - 105, 75, 0}, {190, 72});
    Placement::Set(*menu::AddButton(*screen, "OlderButton", "Older", {130, -200, 0}, history,
                                    "HistoryOlderPressed", {220, 72}, menu::kBackButton),
                   {kL + 105, 75, 0}, {190, 72});
    // Looked up by the names given above, so both places must change together. The wide width of
    // 190, at 105 either side of kL, leaves a gap of 20.
    for (const char* name : {"NewerButton", "OlderButton"})
        Placement::Set(*screen->Find(name)->Child(0), {}, {190, 72});
    Placement::Set(
        *menu::AddLabel(*screen, "PasteCaption", "A replay shared with you (its text or its link)",
                        {0, -262, 0}, {500, 36}, 22, menu::kDimText),
        {kL, -5, 0}, {460, 44});
    SceneNode* field = menu::AddPanel(*screen, "ReplayInput", {0, -318, 0}, {480, 64}, menu::kText);
    Placement::Set(*field, {kL, -75, 0}, {440, 64});
    auto* input = field->AddComponent<TextInput>();
    input->placeholder = "Paste it here";
    input->fontSize = 22;
    // The field takes a replay's whole text as well as a link, so the limit has to leave room for
    // the longer form.
    input->characterLimit = 20000;
    history->pasteField = input;
    Placement::Set(*menu::AddButton(*screen, "OpenReplayButton", "Open replay", {0, -398, 0},
                                    history, "OpenPastedReplayPressed", {300, 72}),
                   {kL, -160, 0});
    SceneNode* error =
        menu::AddLabel(*screen, "Error", "", {0, -458, 0}, {500, 36}, 22, Color{1, 0, 0, 1});
    Placement::Set(*error, {kL, -228, 0}, {440, 36});
    history->errorText = error->GetComponent<TextLabel>();
    return screen;
}

}  // namespace bv
