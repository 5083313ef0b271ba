/*
 * Takes the player from launch to the menu. Start reads the stored name and schedules
 * CheckLoadingState, which either enters the menu or reveals the name entry. PlayerNameSubmitted
 * stores the typed name and, after a shorter delay, goes the same way through BeginGameState.
 */
#include "shell/LoadingScreen.h"

#include "online/NetworkManager.h"
#include "platform/Button.h"
#include "platform/DelayedCall.h"
#include "platform/Engine.h"
#include "platform/TextInput.h"
#include "shell/AudioManager.h"
#include "shell/GameAutoloader.h"
#include "shell/MenuScreen.h"
#include "shell/PreferenceKeys.h"

namespace bv {

namespace {
const std::string kPlayerName(prefs::kPlayerName);
}  // namespace

LoadingScreen::LoadingScreen() {
    RegisterOperation("LoadPlayerName", &LoadingScreen::LoadPlayerName);
    RegisterOperation("CheckLoadingState", &LoadingScreen::CheckLoadingState);
    RegisterOperation("BeginGameState", &LoadingScreen::BeginGameState);
    RegisterOperation("PlayerNameSubmitted", &LoadingScreen::PlayerNameSubmitted);
}

void LoadingScreen::Start() {
    // The name is read before the wait, because CheckLoadingState decides by playerNamePresent.
    LoadPlayerName();
    DelayedCall::Once(*this, "CheckLoadingState", countDownTime);
}

void LoadingScreen::LoadPlayerName() {
    Engine* e = engine();
    if (e && e->preferences().HasKey(kPlayerName)) {
        playerNamePresent = true;
        GameAutoloader::GetInstance().playerName(e->preferences().GetString(kPlayerName));
    } else {
        playerNamePresent = false;
    }
}

void LoadingScreen::SavePlayerName(const std::string& name) {
    if (Engine* e = engine()) e->preferences().SetString(kPlayerName, name);
}

void LoadingScreen::CheckLoadingState() {
    if (playerNamePresent) {
        BeginGameState();
        return;
    }
    if (dataInputObject) dataInputObject->SetActive(true);
}

void LoadingScreen::BeginGameState() {
    if (!menuScreenObject) return;
    auto* menu = menuScreenObject->GetComponent<MenuScreen>();
    if (!menu) return;
    // The menu comes up before a match is resumed, since StartMenu sets the screen state to menu
    // and would replace the game's if it ran later.
    menu->StartMenu();
    // The game was closed in an online match that may still be kept: straight back into it.
    if (NetworkManager* net = menu->theNetworkManager.get(); net && net->HasMatchToResume())
        net->ResumeLiveMatch();
}

void LoadingScreen::PlayerNameSubmitted() {
    const std::string text = nameInputFieldObject ? nameInputFieldObject->text() : std::string();
    // The name goes both to the preferences, for later launches, and to the run-time values, which
    // the menu's greeting reads. An empty text is stored like any other.
    SavePlayerName(text);
    GameAutoloader::GetInstance().playerName(text);
    if (submitButtonObject)
        if (auto* button = submitButtonObject->GetComponent<Button>()) button->interactable = false;
    // With the button disabled above, a second press during this delay cannot submit again.
    DelayedCall::Once(*this, "BeginGameState", miniCountDownTime);
}

void LoadingScreen::OnInputFieldTextChanged(const std::string& text) {
    // Six units stay silent; the seventh and each change beyond it play the sound.
    if (Utf16Length(text) < kLongNameUnits) return;
    if (theAudioManger) theAudioManger->PlayLastInputSfx();
}

// Counts lead bytes only, so "Zoë", four bytes long, gives 3. The input is taken as valid UTF-8
// and is not checked.
size_t LoadingScreen::Utf16Length(std::string_view utf8) {
    size_t units = 0;
    for (unsigned char c : utf8) {
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        units += c >= 0xF0 ? 2 : 1;        // a four-byte sequence needs a surrogate pair
    }
    return units;
}

}  // namespace bv
