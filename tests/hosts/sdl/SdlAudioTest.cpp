#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <set>
#include <thread>

#include "hosts/headless/FakeDevice.h"
#include "hosts/headless/HeadlessHost.h"
#include "hosts/sdl/ClipSynth.h"
#include "hosts/sdl/PulseSink.h"
#include "hosts/sdl/SdlAudio.h"
#include "layout/AppLayout.h"
#include "layout/Assets.h"
#include "platform/DebugLog.h"
#include "platform/MemoryPreferenceStore.h"
#include "platform/SeededRandom.h"
#include "platform/SoundSource.h"
#include "shell/AudioManager.h"
#include "shell/SettingsScreen.h"

// The sound server's client library keeps a few allocations of its own to the end of the process,
// which the leak checker of a sanitizer build would report (our own are checked).
extern "C" const char* __lsan_default_suppressions() { return "leak:libpulse.so\n"; }

namespace bv {
namespace {

// Whether a line of the log says `part`.
bool Mentions(const DebugLog& log, std::string_view part) {
    for (const std::string& line : log.Pending())
        if (line.find(part) != std::string::npos) return true;
    return false;
}

// Full volume is 128, and a level in decibels scales it by 10^(dB/20). So -20 dB gives 128 x 0.1 =
// 12.8, rounded to 13, and -80 dB gives about 0.013, rounded to 0. Above 0 dB the result is held
// at 128: 12 dB would come to about 510.
TEST(SdlAudio, DecibelsToChannelVolume) {
    struct Case {
        float db;
        int volume;
    };
    for (Case c : {Case{0, 128}, Case{-6.0206f, 64}, Case{-20, 13}, Case{-80, 0}, Case{-100, 0},
                   Case{12, 128}}) {
        EXPECT_EQ(SdlAudio::VolumeFor(c.db), c.volume) << c.db << " dB";
    }
}

// SDL's mixer on its dummy driver, with a headless engine for its log lines.
class SdlAudioOnDummy : public ::testing::Test {
  protected:
    // Runs after the members are built but before a test calls Open, so the dummy driver is
    // already chosen when the device opens.
    SdlAudioOnDummy() { setenv("SDL_AUDIODRIVER", "dummy", 1); }
    // Order matters: the scope needs the host's engine, and audio, declared last, is destroyed
    // while both still exist.
    HeadlessHost host;
    Engine::Scope scope{host.engine()};
    SdlAudio audio;
};

TEST_F(SdlAudioOnDummy, PlaysWithGroupVolumes) {
    audio.Open();
    ASSERT_TRUE(audio.isOpen());
    EXPECT_EQ(audio.ReadyClips(), ClipSynth::Names().size())
        << "every clip is made as the device opens, none when it first plays";
    float db = 1;
    EXPECT_TRUE(audio.GetMixerFloat("MusicVolume", db));
    EXPECT_EQ(db, 0);
    EXPECT_FALSE(audio.GetMixerFloat("Loudness", db));

    SceneNode* n = host.engine().root().AddChild("Sources");
    auto* music = n->AddComponent<SoundSource>(std::string(assets::kClipMusic), "Music");
    music->loop = true;
    auto* click = n->AddComponent<SoundSource>(std::string(assets::kClipButton), "Sfx");
    audio.Play(*music);
    audio.Play(*click);
    EXPECT_TRUE(audio.IsPlaying(*music));
    EXPECT_TRUE(audio.IsPlaying(*click));

    // The dummy driver opens one device at a time: music and effects share its stream, and
    // the effect is mixed to its end.
    EXPECT_EQ(audio.OpenStreams(), 1);
    for (int i = 0; i < 40 && audio.IsPlaying(*click); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(audio.IsPlaying(*click));
    EXPECT_FALSE(Mentions(host.engine().log(), "did not open"));
    audio.Play(*click);

    audio.SetMixerFloat("MusicVolume", -80);
    EXPECT_EQ(audio.GroupVolume("Music"), 0);
    EXPECT_EQ(audio.GroupVolume("Sfx"), 128);
    audio.SetMixerFloat("SfxVolume", -6.0206f);
    EXPECT_EQ(audio.GroupVolume("Sfx"), 64);
    audio.SetMixerFloat("Loudness", 3);
    EXPECT_TRUE(host.engine().log().Contains("The mixer has no parameter \"Loudness\""));

    audio.Stop(*music);
    EXPECT_FALSE(audio.IsPlaying(*music));
    // A source destroyed while it plays leaves no dangling channel owner.
    audio.Play(*click);
    n->Destroy();
    host.RunFrames(1);
    audio.Play(*host.engine().root().AddChild("Other")->AddComponent<SoundSource>(
        std::string(assets::kClipLastInput), "Sfx"));
}

// ALSA's null device takes every write at once, so a mixer left on it would spin on a whole
// core: within seconds the mixer moves to the dummy driver, and the looping music goes on there.
TEST(SdlAudio, ADeviceThatDoesNotKeepTimeIsLeftForTheDummyDriver) {
    const std::string dir = ::testing::TempDir();
    const std::string conf = dir + "/null-sound.conf";
    {
        FILE* f = std::fopen(conf.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("pcm.!default { type null }\n", f);
        std::fclose(f);
    }
    setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    HeadlessHost host;
    Engine::Scope scope{host.engine()};
    SdlAudio audio;
    audio.Open();
    ASSERT_EQ(audio.driver(), "alsa") << "the null device did not open";
    auto* music = host.engine().root().AddChild("Music")->AddComponent<SoundSource>(
        std::string(assets::kClipMusic), "Music");
    music->loop = true;
    audio.Play(*music);
    for (int i = 0; i < 200 && audio.driver() == "alsa"; ++i) {
        audio.KeepPace();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    unsetenv("ALSA_CONFIG_PATH");
    EXPECT_EQ(audio.driver(), "dummy");
    EXPECT_TRUE(audio.IsPlaying(*music));
    EXPECT_TRUE(host.engine().log().Contains(
        "The sound device (alsa) takes sound faster than it plays it: sound goes to the dummy "
        "audio driver, the game is silent"));
    // The dummy driver opens one device at a time: the music goes on in its one stream.
    EXPECT_EQ(audio.OpenStreams(), 1);
    EXPECT_FALSE(Mentions(host.engine().log(), "did not open"));
}

// SDL's pulseaudio driver on a sound server of the test's own.
class SdlAudioOnPulse : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        if (!sink.Start(error)) GTEST_SKIP() << error;
        setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
        audio.SetQuietSeconds(0.5);
    }
    // Calls KeepPace as a host's frames would until `done`, for at most `seconds`.
    bool Until(const std::function<bool()>& done, double seconds) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            audio.KeepPace();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    bool Quiet() {
        // A stream that closes lets its device go after two of its buffers.
        return Until([&] { return audio.OpenStreams() == 0 && PulseSink::SinkInputs() == 0; },
                     audio.quietSeconds() + 3);
    }
    PulseSink sink;
    HeadlessHost host;
    Engine::Scope scope{host.engine()};
    SdlAudio audio;
};

// No stream stays open while nothing is heard: not before the first sound, not after an effect
// ended, not for music on a silent group. Music set on is heard at once and keeps its stream.
TEST_F(SdlAudioOnPulse, TheDeviceIsQuietWhileNothingIsHeard) {
    audio.Open();
    ASSERT_EQ(audio.driver(), "pulseaudio");
    EXPECT_TRUE(Quiet()) << "nothing played yet";

    SceneNode* n = host.engine().root().AddChild("Sources");
    auto* click = n->AddComponent<SoundSource>(std::string(assets::kClipButton), "Sfx");
    auto* music = n->AddComponent<SoundSource>(std::string(assets::kClipMusic), "Music");
    music->loop = true;
    audio.Play(*click);
    EXPECT_EQ(PulseSink::SinkInputs(), 1);
    EXPECT_TRUE(Quiet()) << "after an effect";
    EXPECT_FALSE(audio.IsPlaying(*click));

    audio.SetMixerFloat("MusicVolume", -80);
    audio.Play(*music);
    EXPECT_TRUE(Quiet()) << "music on a silent group";
    EXPECT_TRUE(audio.IsPlaying(*music)) << "the loop waits for its volume";

    std::vector<int16_t> heard = PulseSink::Record(1.5, [&] {
        audio.SetMixerFloat("MusicVolume", 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    });
    EXPECT_EQ(PulseSink::SinkInputs(), 1) << "music set on";
    int peak = 0;
    for (int16_t v : heard) peak = std::max(peak, std::abs(static_cast<int>(v)));
    EXPECT_GT(peak, 1000) << "the music reached the sink (" << heard.size() << " samples)";
    EXPECT_FALSE(Until([&] { return audio.OpenStreams() == 0; }, audio.quietSeconds() + 1))
        << "music that is heard keeps its stream";
    audio.SetMixerFloat("MusicVolume", -80);
    EXPECT_TRUE(Quiet()) << "music set off";
}

// An effect asked for long after the last sound, when no stream is open, reaches the sink whole:
// every sample of its clip, in order, none lost while its stream started.
TEST_F(SdlAudioOnPulse, AnEffectAfterASilencePlaysWhole) {
    audio.Open();
    ASSERT_EQ(audio.driver(), "pulseaudio");
    ASSERT_TRUE(Quiet());
    auto* cue = host.engine().root().AddChild("Cue")->AddComponent<SoundSource>(
        std::string(assets::kClipWinLoss), "Sfx");
    const std::vector<int16_t> clip = ClipSynth::Make(assets::kClipWinLoss, 44100, 2);
    std::vector<int16_t> heard = PulseSink::Record(2.5, [&] { audio.Play(*cue); });

    auto firstSound = [](const std::vector<int16_t>& s) {
        size_t i = 0;
        while (i < s.size() && std::abs(static_cast<int>(s[i])) < 2) ++i;
        return i;
    };
    const size_t inClip = firstSound(clip), inHeard = firstSound(heard);
    ASSERT_LT(inHeard, heard.size()) << "nothing reached the sink";
    ASSERT_GE(inHeard, inClip);
    const size_t start = inHeard - inClip;
    ASSERT_LE(start + clip.size(), heard.size()) << "the recording ended before the clip";
    size_t wrong = 0, firstWrong = clip.size();
    for (size_t i = 0; i < clip.size(); ++i)
        if (std::abs(heard[start + i] - clip[i]) > 2) {
            ++wrong;
            firstWrong = std::min(firstWrong, i);
        }
    EXPECT_EQ(wrong, 0u) << "of " << clip.size() << " samples, from sample " << firstWrong;
    for (size_t i = start + clip.size(); i < heard.size(); ++i)
        ASSERT_LT(std::abs(static_cast<int>(heard[i])), 2) << "sound after the clip, at " << i;
}

// Without a worker thread (a browser page) nothing is made as the device opens: a clip is made
// after a frame, the first time it is played, one clip per frame, and a source stopped or
// destroyed before then never gets one.
TEST_F(SdlAudioOnDummy, BetweenFramesEachClipIsMadeAfterAFrameWhenFirstPlayed) {
    // Has to come before Open, which otherwise makes the clips itself.
    audio.MakeClipsBetweenFrames();
    audio.Open();
    ASSERT_TRUE(audio.isOpen());
    EXPECT_EQ(audio.ReadyClips(), 0u);

    SceneNode* n = host.engine().root().AddChild("Sources");
    auto* music = n->AddComponent<SoundSource>(std::string(assets::kClipMusic), "Music");
    music->loop = true;
    auto* click = n->AddComponent<SoundSource>(std::string(assets::kClipButton), "Sfx");
    SceneNode* dropNode = host.engine().root().AddChild("Drop");
    auto* drop = dropNode->AddComponent<SoundSource>(std::string(assets::kClipLastInput), "Sfx");
    audio.Play(*music);
    audio.Play(*music);  // asked again while it waits: still one clip to make
    audio.Play(*click);
    audio.Play(*drop);
    EXPECT_TRUE(audio.IsPlaying(*music)) << "a source waiting for its clip counts as playing";
    EXPECT_EQ(audio.ReadyClips(), 0u) << "nothing made before the frame";
    // Three sources wait at this point. This one leaves before a clip is made and the one on
    // dropNode after the first clip, so both ways of giving up the wait are covered.
    audio.Stop(*click);
    EXPECT_FALSE(audio.IsPlaying(*click));

    audio.MakeWaitingClip();
    EXPECT_EQ(audio.ReadyClips(), 1u) << "one clip after one frame";
    EXPECT_TRUE(audio.IsPlaying(*music));
    dropNode->Destroy();
    host.RunFrames(1);
    // Two calls, one for each source that left: had either still been waiting, the count would go
    // past 1.
    audio.MakeWaitingClip();
    audio.MakeWaitingClip();
    EXPECT_EQ(audio.ReadyClips(), 1u) << "no clip for a stopped or destroyed source";

    // Once made, a clip plays at once.
    auto* again = n->AddComponent<SoundSource>(std::string(assets::kClipMusic), "Music");
    audio.Play(*again);
    EXPECT_TRUE(audio.IsPlaying(*again));
    EXPECT_EQ(audio.ReadyClips(), 1u);
}

// The whole app on SDL's mixer (dummy driver): the music starts with it, loops, and its level
// follows the music setting.
TEST(SdlAudio, TheAppsMusicPlaysFromStartAndFollowsTheMusicSetting) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    auto device = std::make_unique<FakeDevice>();
    auto sdl = std::make_unique<SdlAudio>();
    // Taken before the pointer moves into the services; the object itself stays where it is, owned
    // by the engine. FakeShare likewise needs the device before that pointer is moved.
    SdlAudio& audio = *sdl;
    Engine::Services services;
    services.preferences = std::make_unique<MemoryPreferenceStore>();
    services.random = std::make_unique<SeededRandom>(1);
    services.share = std::make_unique<FakeShare>(*device);
    services.device = std::move(device);
    services.audio = std::move(sdl);
    Engine engine(std::move(services));
    Engine::Scope scope(engine);
    // Opened before BuildApp, so the music that starts with the app finds an open device.
    audio.Open();
    ASSERT_TRUE(audio.isOpen());
    BuildApp(engine);
    for (int i = 0; i < 3; ++i) engine.Step(1.0f / 60);
    SceneNode* node = engine.FindByName("AudioManager");
    ASSERT_NE(node, nullptr);
    SoundSource& music = *node->GetComponent<AudioManager>()->musicObject;
    EXPECT_TRUE(music.loop);
    EXPECT_TRUE(audio.IsPlaying(music)) << "the music plays from start-up";
    EXPECT_EQ(audio.GroupVolume("Music"), 128);

    SettingsScreen* settings = engine.root().GetComponentsInSubtree<SettingsScreen>().front();
    // Off lowers the group to 0 without stopping the source, which is why the loop is still
    // playing when the level returns to 128.
    settings->OffMusicTogglePressed();
    EXPECT_EQ(audio.GroupVolume("Music"), 0) << "Music Off silences it";
    EXPECT_EQ(audio.GroupVolume("Sfx"), 128);
    settings->OnMusicTogglePressed();
    EXPECT_EQ(audio.GroupVolume("Music"), 128) << "Music On is heard again";
    EXPECT_TRUE(audio.IsPlaying(music)) << "the loop went on meanwhile";
}

TEST(ClipSynth, EveryClipIsShortDistinctAndTheMusicIsALoop) {
    const std::string_view names[] = {assets::kClipButton,       assets::kClipSeedDropped,
                                      assets::kClipSeedPicked,   assets::kClipWinLoss,
                                      assets::kClipSelectSeed,   assets::kClipChangePlayState,
                                      assets::kClipSeedCantMove, assets::kClipLastInput};
    std::set<std::vector<int16_t>> seen;
    for (std::string_view name : names) {
        EXPECT_TRUE(ClipSynth::Knows(name)) << name;
        // Samples are interleaved 16-bit stereo, so the length is divided by 2 channels and by
        // 44100 frames a second. The bounds of 0.03 s and 1.5 s are 2646 and 132300 samples.
        std::vector<int16_t> s = ClipSynth::Make(name, 44100, 2);
        double seconds = static_cast<double>(s.size()) / 2 / 44100;
        EXPECT_GT(seconds, 0.03) << name;
        EXPECT_LT(seconds, 1.5) << name;
        int peak = 0;
        for (int16_t v : s) peak = std::max(peak, std::abs(static_cast<int>(v)));
        EXPECT_GT(peak, 3000) << name << " is audible";
        EXPECT_TRUE(seen.insert(s).second) << name << " differs from the others";
    }
    std::vector<int16_t> music = ClipSynth::Make(assets::kClipMusic, 22050, 1);
    EXPECT_GT(music.size(), 22050u * 8) << "a loop of several seconds";
    // The end runs on into the start, so the loop has no click.
    EXPECT_LT(std::abs(music.back() - music.front()), 600)
        << "expected a smooth seam, got " << music.back() << " then " << music.front();
    EXPECT_FALSE(ClipSynth::Knows("whistle"));
    // An unknown name still yields samples, so a caller that has to tell the difference must ask
    // Knows.
    EXPECT_FALSE(ClipSynth::Make("whistle", 44100, 2).empty());
}

}  // namespace
}  // namespace bv
