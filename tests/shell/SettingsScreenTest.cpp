/*
 * Checks how the settings screen moves three options between the preference store, the audio
 * mixer, the shared canVibrate value and the on/off images. The first frame after the screen is
 * shown loads the stored values, or stores the defaults if a key is missing. A button press then
 * takes effect at once, but the store is written only when the screen is hidden. Tests therefore
 * follow the order of showing, pressing and hiding, and read the store at each stage.
 */
#include <gtest/gtest.h>

#include "hosts/headless/HeadlessHost.h"
#include "platform/Image.h"
#include "platform/MemoryPreferenceStore.h"
#include "shell/GameAutoloader.h"
#include "shell/SettingsScreen.h"

namespace bv {
namespace {

// A settings screen with its three indicators, under a parent the test hides and shows.
struct SettingsFixture {
    HeadlessHost host;
    SceneNode* screenNode = nullptr;
    SettingsScreen* settings = nullptr;
    SceneNode* music = nullptr;
    SceneNode* sfx = nullptr;
    SceneNode* vibration = nullptr;

    SettingsFixture() {
        auto node = std::make_unique<SceneNode>("Settings");
        // Built hidden so that the screen cannot start before its indicators and mixer are
        // connected below. Moving the node into the engine's tree hands over ownership but not its
        // address, so the plain pointers stay usable.
        node->SetActive(false);
        settings = node->AddComponent<SettingsScreen>();
        music = AddIndicator(*node, "Music");
        sfx = AddIndicator(*node, "Sfx");
        vibration = AddIndicator(*node, "Vibration");
        settings->musicOptionToggle = music;
        settings->sfxOptionToggle = sfx;
        settings->vibrationOptionToggle = vibration;
        settings->audioMix = &host.audio();
        screenNode = host.engine().root().AddChild(std::move(node));
    }
    static SceneNode* AddIndicator(SceneNode& parent, const std::string& name) {
        SceneNode* indicator = parent.AddChild(name);
        // The order matters: Look reads child 0 as the "on" image and child 1 as the "off" image.
        indicator->AddChild("On")->AddComponent<Image>();
        indicator->AddChild("Off")->AddComponent<Image>();
        return indicator;
    }
    // "on", "off", or "mixed" when the two images do not make one of the two looks.
    static std::string Look(SceneNode* indicator) {
        bool first = indicator->Child(0)->GetComponent<Image>()->enabled;
        bool second = indicator->Child(1)->GetComponent<Image>()->enabled;
        if (first && !second) return "on";
        if (!first && second) return "off";
        return "mixed";
    }
    float Mixer(const char* name) {
        // If GetMixerFloat writes nothing, this number comes back, and no expectation here matches
        // it.
        float v = 12345;
        host.audio().GetMixerFloat(name, v);
        return v;
    }
    PreferenceStore& store() { return host.engine().preferences(); }
    void Show() {
        screenNode->SetActive(true);
        // The screen starts in its first frame, so activating the node alone would not load the
        // settings.
        host.RunFrames(1);
    }
    void Hide() {
        // Hiding makes the screen store its values inside this call, outside any frame run by the
        // host, so the engine has to be made current here.
        Engine::Scope scope(host.engine());
        screenNode->SetActive(false);
    }
    void Press(const char* operation) {
        Engine::Scope scope(host.engine());
        settings->CallOperation(operation);
    }
};

TEST(SettingsScreen, FirstOpeningStoresTheDefaultsAndShowsEverythingOn) {
    SettingsFixture f;
    // A start value other than 0 shows that opening the screen really sets the mixer.
    f.host.audio().SetMixerFloat("MusicVolume", -3);
    f.Show();
    // The fallback 99 is never a valid setting, so a key that was not written cannot pass for a
    // default.
    EXPECT_EQ(f.store().GetInt("musicVolume", 99), 0);
    EXPECT_EQ(f.store().GetInt("sfxVolume", 99), 0);
    EXPECT_EQ(f.store().GetInt("vibrationWeight", 99), 1);
    EXPECT_EQ(SettingsFixture::Look(f.music), "on");
    EXPECT_EQ(SettingsFixture::Look(f.sfx), "on");
    EXPECT_EQ(SettingsFixture::Look(f.vibration), "on");
    EXPECT_EQ(f.Mixer("MusicVolume"), 0.0f);
    EXPECT_EQ(f.Mixer("SfxVolume"), 0.0f);
}

TEST(SettingsScreen, ChangesActAtOnceAndAreStoredWhenTheScreenIsHidden) {
    SettingsFixture f;
    f.Show();
    f.Press("OffMusicTogglePressed");
    f.Press("OffSfxTogglePressed");
    f.Press("OffVibrationWeight");
    EXPECT_EQ(f.Mixer("MusicVolume"), -80.0f);
    EXPECT_EQ(f.Mixer("SfxVolume"), -80.0f);
    EXPECT_EQ(SettingsFixture::Look(f.music), "off");
    {
        // GameAutoloader keeps one instance per engine, so it must be read with this fixture's
        // engine in scope.
        Engine::Scope scope(f.host.engine());
        EXPECT_FALSE(GameAutoloader::GetInstance().canVibrate);
    }
    EXPECT_EQ(f.store().GetInt("musicVolume", 99), 0) << "stored only when hidden";
    f.Hide();
    EXPECT_EQ(f.store().GetInt("musicVolume", 99), -80);
    EXPECT_EQ(f.store().GetInt("sfxVolume", 99), -80);
    EXPECT_EQ(f.store().GetInt("vibrationWeight", 99), 0);

    f.Show();
    f.Press("OnMusicTogglePressed");
    // The second press checks that the button sets the option rather than flipping it: music must
    // stay on at 0.
    f.Press("OnMusicTogglePressed");
    f.Press("OnVibrationTogglePressed");
    EXPECT_EQ(f.Mixer("MusicVolume"), 0.0f);
    EXPECT_EQ(SettingsFixture::Look(f.music), "on");
    f.Hide();
    EXPECT_EQ(f.store().GetInt("musicVolume", 99), 0);
    EXPECT_EQ(f.store().GetInt("vibrationWeight", 99), 1);
}

TEST(SettingsScreen, StoredSettingsAreLoadedAtTheFirstStart) {
    SettingsFixture f;
    // For the two volumes -80 is off and 0 is on; vibration uses 0 for off and 1 for on.
    f.store().SetInt("musicVolume", -80);
    f.store().SetInt("sfxVolume", 0);
    f.store().SetInt("vibrationWeight", 0);
    f.Show();
    EXPECT_EQ(SettingsFixture::Look(f.music), "off");
    EXPECT_EQ(SettingsFixture::Look(f.sfx), "on");
    EXPECT_EQ(SettingsFixture::Look(f.vibration), "off");
    EXPECT_EQ(f.Mixer("MusicVolume"), -80.0f);
    Engine::Scope scope(f.host.engine());
    EXPECT_FALSE(GameAutoloader::GetInstance().canVibrate);
}

TEST(SettingsScreen, OneMissingKeyRewritesAllThreeFromTheFields) {
    SettingsFixture f;
    // Only the vibration key is missing, yet both stored volumes of -80 are replaced: the fields
    // still hold their defaults 0, 0 and 1, and all three are written together.
    f.store().SetInt("musicVolume", -80);
    f.store().SetInt("sfxVolume", -80);
    f.Show();
    EXPECT_EQ(f.store().GetInt("musicVolume", 99), 0);
    EXPECT_EQ(f.store().GetInt("sfxVolume", 99), 0);
    EXPECT_EQ(f.store().GetInt("vibrationWeight", 99), 1);
}

TEST(SettingsScreen, AnUnknownStoredValueLeavesItsIndicatorAndMixerAlone) {
    SettingsFixture f;
    // -20 is neither 0 nor -80, and 7 is neither 0 nor 1, so music and vibration match no known
    // look, while the valid sfx value sits between them.
    f.store().SetInt("musicVolume", -20);
    f.store().SetInt("sfxVolume", 0);
    f.store().SetInt("vibrationWeight", 7);
    f.host.audio().SetMixerFloat("MusicVolume", -3);
    // With both images switched off beforehand, "mixed" remains only if the screen touches neither
    // of them.
    for (SceneNode* indicator : {f.music, f.vibration})
        for (size_t i = 0; i < 2; ++i) indicator->Child(i)->GetComponent<Image>()->enabled = false;
    f.Show();
    EXPECT_EQ(f.Mixer("MusicVolume"), -3.0f);
    EXPECT_EQ(SettingsFixture::Look(f.music), "mixed");
    EXPECT_EQ(SettingsFixture::Look(f.vibration), "mixed");
    Engine::Scope scope(f.host.engine());
    // An unknown weight leaves the value at its construction default, which is true.
    EXPECT_TRUE(GameAutoloader::GetInstance().canVibrate);
}

TEST(SettingsScreen, HiddenBeforeItEverLoadedKeepsTheStoredSettings) {
    SettingsFixture f;
    f.store().SetInt("musicVolume", -80);
    f.store().SetInt("sfxVolume", -80);
    f.store().SetInt("vibrationWeight", 0);
    // The node is activated directly because Show would also run a frame and so load the settings.
    // Storing on hide at this point would write the default fields 0, 0 and 1 over the values -80,
    // -80 and 0.
    f.screenNode->SetActive(true);
    f.Hide();  // before the first frame: the screen never started
    EXPECT_EQ(f.store().GetInt("musicVolume", 99), -80);
    EXPECT_EQ(f.store().GetInt("vibrationWeight", 99), 0);
}

}  // namespace
}  // namespace bv
