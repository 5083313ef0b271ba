#pragma once
// The first screen of the app: shows for a fixed time at every launch, restores the player's
// name, then opens the main menu, or on the very first launch asks for a name first.

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/Component.h"
#include "platform/Ref.h"

namespace bv {

class AudioManager;
class SceneNode;
class TextInput;

class LoadingScreen : public Component {
  public:
    LoadingScreen();

    Ref<SceneNode> dataInputObject;       // the name entry, hidden until it is needed
    Ref<TextInput> nameInputFieldObject;  // the field the name is typed in
    Ref<SceneNode> menuScreenObject;      // the node carrying the MenuScreen
    Ref<SceneNode> submitButtonObject;
    Ref<AudioManager> theAudioManger;
    const float countDownTime = 8;
    const float miniCountDownTime = 1;
    bool playerNamePresent = false;

    void Start() override;

    void LoadPlayerName();
    void SavePlayerName(const std::string& name);
    void CheckLoadingState();
    void BeginGameState();
    void PlayerNameSubmitted();
    // Wired to every change of the name field's text.
    void OnInputFieldTextChanged(const std::string& text);

    // From this many characters on, each change of the name plays the last-input sound.
    static constexpr size_t kLongNameUnits = 7;
    // Length of a UTF-8 text in 16-bit text units (characters beyond the basic plane count 2).
    static size_t Utf16Length(std::string_view utf8);
};

}  // namespace bv
