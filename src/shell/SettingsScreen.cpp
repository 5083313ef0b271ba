/*
 * Keeps the music, effects and vibration settings in step between the preference store, the
 * fields, the on/off pictures and the parts that act on them. Start, and each later OnShow, loads
 * the fields, applies them and then remembers them as the shown values. A toggle changes its
 * field, picture and effect at once but does not write to the store; OnHide does that, for values
 * that differ from the shown ones. The player's name takes its own path and is stored as soon as
 * its change is confirmed.
 */
#include "shell/SettingsScreen.h"

#include <string>

#include "platform/AudioOutput.h"
#include "platform/Engine.h"
#include "platform/Image.h"
#include "platform/TextInput.h"
#include "shell/GameAutoloader.h"
#include "shell/MenuScreen.h"
#include "shell/PreferenceKeys.h"

namespace bv {

namespace {
// The keys as std::string, built once. SetMixer takes a C string, and a string_view does not
// promise a terminating null.
const std::string kMusic(prefs::kMusicVolume);
const std::string kSfx(prefs::kSfxVolume);
const std::string kVibration(prefs::kVibrationWeight);
const std::string kMixerMusic(prefs::kMixerMusicVolume);
const std::string kMixerSfx(prefs::kMixerSfxVolume);

// Switches only the Image component, not the node itself; a missing node or one without an Image
// is passed over.
void SetImage(SceneNode* node, bool enabled) {
    if (!node) return;
    if (auto* image = node->GetComponent<Image>()) image->enabled = enabled;
}
}  // namespace

SettingsScreen::SettingsScreen() {
    RegisterOperation("OnMusicTogglePressed", &SettingsScreen::OnMusicTogglePressed);
    RegisterOperation("OffMusicTogglePressed", &SettingsScreen::OffMusicTogglePressed);
    RegisterOperation("OnSfxTogglePressed", &SettingsScreen::OnSfxTogglePressed);
    RegisterOperation("OffSfxTogglePressed", &SettingsScreen::OffSfxTogglePressed);
    RegisterOperation("OnVibrationTogglePressed", &SettingsScreen::OnVibrationTogglePressed);
    // The name breaks the pattern of the other "off" operations, so take care when wiring or
    // searching for it.
    RegisterOperation("OffVibrationWeight", &SettingsScreen::OffVibrationWeight);
    RegisterOperation("PlayerNameChangePressed", &SettingsScreen::PlayerNameChangePressed);
}

void SettingsScreen::OnShow() {
    // Refilled at each showing, so text typed earlier but not confirmed gives way to the current
    // name.
    if (TextInput* field = nameInputFieldObject.get())
        field->SetText(GameAutoloader::GetInstance().playerName());
    // The first showing comes before the start-up step, which loads them.
    if (HasStarted()) {
        LoadSettingsData();
        setSettingsUIOnLoad();
        // Must follow the load, since it records the values that SaveChangedSettings compares
        // against.
        KeepShownValues();
    }
}

void SettingsScreen::KeepShownValues() {
    shownMusic_ = musicVolume;
    shownSfx_ = sfxVolume;
    shownVibration_ = vibrationWeight;
}

// Writes only what was changed here or has no key yet. If music was shown as 0 and is still 0
// while another copy sharing the store has set -80, the -80 stays.
void SettingsScreen::SaveChangedSettings() {
    Engine* e = engine();
    // The component may have no engine of its own at this point; the current one then serves for
    // saving.
    if (!e) e = Engine::Current();
    if (!e) return;
    PreferenceStore& store = e->preferences();
    if (musicVolume != shownMusic_ || !store.HasKey(kMusic)) store.SetInt(kMusic, musicVolume);
    if (sfxVolume != shownSfx_ || !store.HasKey(kSfx)) store.SetInt(kSfx, sfxVolume);
    if (vibrationWeight != shownVibration_ || !store.HasKey(kVibration))
        store.SetInt(kVibration, vibrationWeight);
    // The saved values become the new baseline, so a second call without a change finds nothing to
    // write.
    KeepShownValues();
}

void SettingsScreen::PlayerNameChangePressed() {
    TextInput* field = nameInputFieldObject.get();
    if (!field) return;
    const std::string name = field->text();
    // Stored exactly as typed, an empty name included. Without an engine the name still reaches
    // the autoloader and so lasts for this run.
    if (Engine* e = engine()) e->preferences().SetString(std::string(prefs::kPlayerName), name);
    GameAutoloader::GetInstance().playerName(name);
    if (MenuScreen* menu = theMenuScreen.get()) menu->DisplayPlayerName();
}

// Does the first load, which the first OnShow leaves out because it comes earlier.
void SettingsScreen::Start() {
    LoadSettingsData();
    setSettingsUIOnLoad();
    KeepShownValues();
}

void SettingsScreen::OnHide() {
    // Hidden before it ever loaded, the fields still hold the defaults, and writing them would
    // overwrite the stored settings.
    if (HasStarted()) SaveChangedSettings();
}

// Child 0 is the "on" picture and child 1 the "off" picture; one is enabled exactly when the other
// is not.
void SettingsScreen::SetIndicator(SceneNode* toggle, bool on) {
    if (!toggle) return;
    SetImage(toggle->Child(0), on);
    SetImage(toggle->Child(1), !on);
}

void SettingsScreen::SetMixer(const char* parameter, int decibels) {
    // A mixer set in audioMix takes precedence over the engine's own; with neither, the call does
    // nothing.
    AudioOutput* mixer = audioMix;
    if (!mixer && engine()) mixer = &engine()->audio();
    if (mixer) mixer->SetMixerFloat(parameter, static_cast<float>(decibels));
}

void SettingsScreen::LoadSettingsData() {
    Engine* e = engine();
    if (!e) return;
    PreferenceStore& store = e->preferences();
    // If any key is missing, none is read: the current fields, on a first run the defaults, are
    // written for all three and stay in use.
    if (!store.HasKey(kMusic) || !store.HasKey(kSfx) || !store.HasKey(kVibration)) {
        SaveSettingsData();
        return;
    }
    musicVolume = store.GetInt(kMusic);
    sfxVolume = store.GetInt(kSfx);
    vibrationWeight = store.GetInt(kVibration);
}

// Writes all three unconditionally and leaves the shown values alone; after a load, the callers
// refresh those with KeepShownValues.
void SettingsScreen::SaveSettingsData() {
    Engine* e = engine();
    if (!e) e = Engine::Current();
    if (!e) return;
    PreferenceStore& store = e->preferences();
    store.SetInt(kMusic, musicVolume);
    store.SetInt(kSfx, sfxVolume);
    store.SetInt(kVibration, vibrationWeight);
}

void SettingsScreen::setSettingsUIOnLoad() {
    SetMusicVolumeOnLoad();
    SetSfxVolumeOnLoad();
    SetVibrationWeightOnLoad();
}

void SettingsScreen::SetMusicVolumeOnLoad() {
    // Only 0 and -80 are applied. A stored -40, say, leaves both the pictures and the mixer as
    // they were.
    if (musicVolume != prefs::kVolumeOff && musicVolume != prefs::kVolumeOn) return;
    SetIndicator(musicOptionToggle.get(), musicVolume == prefs::kVolumeOn);
    SetMixer(kMixerMusic.c_str(), musicVolume);
}

void SettingsScreen::SetSfxVolumeOnLoad() {
    if (sfxVolume != prefs::kVolumeOff && sfxVolume != prefs::kVolumeOn) return;
    SetIndicator(sfxOptionToggle.get(), sfxVolume == prefs::kVolumeOn);
    SetMixer(kMixerSfx.c_str(), sfxVolume);
}

void SettingsScreen::SetVibrationWeightOnLoad() {
    if (vibrationWeight == 1 || vibrationWeight == 0)
        SetIndicator(vibrationOptionToggle.get(), vibrationWeight == 1);
    // Called outside the test because it makes the same check itself.
    setAutoloadVibrationValue();
}

// A weight other than 1 or 0 leaves canVibrate unchanged.
void SettingsScreen::setAutoloadVibrationValue() {
    if (vibrationWeight == 1)
        GameAutoloader::GetInstance().canVibrate = true;
    else if (vibrationWeight == 0)
        GameAutoloader::GetInstance().canVibrate = false;
}

// Heard at once but not yet stored. Switching off and on again before the screen hides brings the
// field back to its shown value, so OnHide has nothing to write for it.
void SettingsScreen::OnMusicTogglePressed() {
    musicVolume = prefs::kVolumeOn;
    SetIndicator(musicOptionToggle.get(), true);
    SetMixer(kMixerMusic.c_str(), musicVolume);
}

void SettingsScreen::OffMusicTogglePressed() {
    // Music is silenced through the mixer level, -80 decibels; nothing here stops the playback
    // itself.
    musicVolume = prefs::kVolumeOff;
    SetIndicator(musicOptionToggle.get(), false);
    SetMixer(kMixerMusic.c_str(), musicVolume);
}

void SettingsScreen::OnSfxTogglePressed() {
    sfxVolume = prefs::kVolumeOn;
    SetIndicator(sfxOptionToggle.get(), true);
    SetMixer(kMixerSfx.c_str(), sfxVolume);
}

void SettingsScreen::OffSfxTogglePressed() {
    sfxVolume = prefs::kVolumeOff;
    SetIndicator(sfxOptionToggle.get(), false);
    SetMixer(kMixerSfx.c_str(), sfxVolume);
}

// Vibration has no mixer parameter; it takes effect through the autoloader's canVibrate flag.
void SettingsScreen::OnVibrationTogglePressed() {
    vibrationWeight = 1;
    SetIndicator(vibrationOptionToggle.get(), true);
    setAutoloadVibrationValue();
}

void SettingsScreen::OffVibrationWeight() {
    vibrationWeight = 0;
    SetIndicator(vibrationOptionToggle.get(), false);
    setAutoloadVibrationValue();
}

}  // namespace bv
