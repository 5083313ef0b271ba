#include "layout/LoadingScreenLayout.h"

#include "layout/Assets.h"
#include "layout/MenuWidgets.h"
#include "platform/Animator.h"
#include "platform/Button.h"
#include "platform/Image.h"
#include "platform/Placement.h"
#include "platform/TextInput.h"
#include "shell/AudioManager.h"
#include "shell/LoadingScreen.h"

namespace bv {

std::unique_ptr<SceneNode> BuildLoadingScreen(SceneNode& menuScreenNode, AudioManager* audio) {
    auto screen = menu::MakeScreen("LoadingScreen", true);
    auto* loading = screen->AddComponent<LoadingScreen>();
    loading->menuScreenObject = &menuScreenNode;
    loading->theAudioManger = audio;

    // Wide: the title, its line and the bar on the left, the name entry on the right.
    Placement::Set(
        *menu::AddLabel(*screen, "Title", "Brimvale", {0, 300, 0}, {480, 90}, menu::kTitleSize),
        {menu::kWideLeftX, 60, 0}, {440, 90});
    Placement::Set(*menu::AddLabel(*screen, "Tagline", "Seeds on a 6 by 6 board", {0, 230, 0},
                                   {480, 50}, menu::kBodySize, menu::kDimText),
                   {menu::kWideLeftX, -10, 0}, {440, 50});
    // A bar that fills over the screen's wait and then stays full: it says how long is left,
    // and it does not keep moving under the name entry once that shows.
    SceneNode* bar = screen->AddChild("LoadingBar");
    bar->SetLocalPosition({0, -300, 0});
    bar->SetSize({320, 14});
    bar->AddComponent<Image>(menu::kLit, std::string(assets::kBar));
    Placement::Set(*bar, {menu::kWideLeftX, -90, 0});
    auto* fill = bar->AddComponent<Animator>();
    fill->AddAnimation(std::string(kLoadingBarAnimation), loading->countDownTime);
    // Played from the first frame, which is when the loading screen starts and begins its wait.
    fill->Play(kLoadingBarAnimation);

    // The name entry covers the middle of the screen once it is shown.
    SceneNode* entry = menu::AddPanel(*screen, "DataInput", {0, -20, 0}, {480, 380}, menu::kPanel);
    entry->GetComponent<Image>()->blocksTouches = true;
    entry->SetActive(false);
    Placement::Set(*entry, {menu::kWideRightX + 10, 0, 0});
    loading->dataInputObject = entry;
    menu::AddLabel(*entry, "Question", "What is your name?", {0, 130, 0}, {440, 60},
                   menu::kHeadingSize - 6);
    SceneNode* fieldNode =
        menu::AddPanel(*entry, "NameInputField", {0, 30, 0}, {400, 80}, {0.95f, 0.95f, 0.92f, 1});
    auto* field = fieldNode->AddComponent<TextInput>();
    field->placeholder = "Your name";
    field->characterLimit = kPlayerNameLimit;
    Ref<LoadingScreen> screenRef(loading);
    field->onChanged.push_back([screenRef](const std::string& text) {
        if (LoadingScreen* s = screenRef.get()) s->OnInputFieldTextChanged(text);
    });
    loading->nameInputFieldObject = field;
    SceneNode* submit = menu::AddButton(*entry, "SubmitButton", "Play", {0, -100, 0}, loading,
                                        "PlayerNameSubmitted");
    loading->submitButtonObject = submit;
    // Enter in the field presses the button, so that a second Enter during the wait does
    // nothing, as a second press does not.
    field->onSubmit.emplace_back(submit->GetComponent<Button>(), "Press");
    return screen;
}

}  // namespace bv
