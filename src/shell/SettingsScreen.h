#pragma once
// The settings screen: music, sound effects and vibration, each on or off. Music and effects act
// at once on the sound mixer, vibration on GameAutoloader::canVibrate; those changed are stored
// when the screen is hidden, and each showing reads the stored ones again (another copy of the
// game on the same store, a second browser tab, may have changed them). The player's name can be
// changed here too: stored at once under the key the first launch uses.

#include "platform/Component.h"
#include "platform/Ref.h"

namespace bv {

class AudioOutput;
class MenuScreen;
class SceneNode;
class TextInput;

class SettingsScreen : public Component {
  public:
    SettingsScreen();

    int musicVolume = 0;      // decibels: 0 on, -80 off
    int sfxVolume = 0;        // decibels: 0 on, -80 off
    int vibrationWeight = 1;  // 1 on, 0 off
    // Each indicator has two children with an image: the first lit means on, the second off.
    Ref<SceneNode> musicOptionToggle;
    Ref<SceneNode> sfxOptionToggle;
    Ref<SceneNode> vibrationOptionToggle;
    AudioOutput* audioMix = nullptr;  // the engine's mixer; outlives every screen
    Ref<TextInput> nameInputFieldObject;
    Ref<MenuScreen> theMenuScreen;  // greets the player by the new name

    void Start() override;
    void OnHide() override;
    // The name field shows the name in use each time the screen shows.
    void OnShow() override;
    // Stores the field's text as the player's name (as the first launch does) and uses it.
    void PlayerNameChangePressed();

    void OnMusicTogglePressed();
    void OffMusicTogglePressed();
    void OnSfxTogglePressed();
    void OffSfxTogglePressed();
    void OnVibrationTogglePressed();
    void OffVibrationWeight();

    void LoadSettingsData();
    void SaveSettingsData();
    void setSettingsUIOnLoad();
    void SetMusicVolumeOnLoad();
    void SetSfxVolumeOnLoad();
    void SetVibrationWeightOnLoad();
    void setAutoloadVibrationValue();

    // The on look (first child's image lit, second dark) or the off look.
    static void SetIndicator(SceneNode* toggle, bool on);

  private:
    void SetMixer(const char* parameter, int decibels);
    // The values as the screen showed them; a hide stores only those the player changed, so
    // that another copy's change to the others (a second browser tab) stays.
    void KeepShownValues();
    void SaveChangedSettings();
    int shownMusic_ = 0, shownSfx_ = 0, shownVibration_ = 1;
};

}  // namespace bv
