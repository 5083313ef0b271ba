#include "layout/HistoryScreenLayout.h"

#include "layout/MenuWidgets.h"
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
    menu::AddLabel(*screen, "Title", "History", {0, 380, 0}, {480, 70}, menu::kHeadingSize);
    history->pageText =
        menu::AddLabel(*screen, "Page", "", {0, 325, 0}, {480, 36}, menu::kBodySize, menu::kDimText)
            ->GetComponent<TextLabel>();
    for (std::size_t i = 0; i < HistoryScreen::kRows; ++i) {
        SceneNode* row = menu::AddButton(
            *screen, "HistoryRow" + std::to_string(i), "", {0, 260 - 72.0f * i, 0}, history,
            "OpenHistoryEntry" + std::to_string(i), {500, 62}, menu::kPanel);
        if (SceneNode* caption = row->Child(0))
            if (auto* label = caption->GetComponent<TextLabel>()) label->fontSize = 22;
        history->rowObjects[i] = row;
    }
    menu::AddButton(*screen, "NewerButton", "Newer", {-130, -180, 0}, history,
                    "HistoryNewerPressed", {220, 64}, menu::kBackButton);
    menu::AddButton(*screen, "OlderButton", "Older", {130, -180, 0}, history, "HistoryOlderPressed",
                    {220, 64}, menu::kBackButton);
    menu::AddLabel(*screen, "PasteCaption", "A replay shared with you (its text or its link)",
                   {0, -250, 0}, {500, 36}, 22, menu::kDimText);
    SceneNode* field = menu::AddPanel(*screen, "ReplayInput", {0, -305, 0}, {480, 64}, menu::kText);
    auto* input = field->AddComponent<TextInput>();
    input->placeholder = "Paste it here";
    input->fontSize = 22;
    input->characterLimit = 20000;
    history->pasteField = input;
    menu::AddButton(*screen, "OpenReplayButton", "Open replay", {0, -385, 0}, history,
                    "OpenPastedReplayPressed", {300, 70});
    history->errorText =
        menu::AddLabel(*screen, "Error", "", {0, -445, 0}, {500, 36}, 22, Color{1, 0, 0, 1})
            ->GetComponent<TextLabel>();
    return screen;
}

}  // namespace bv
