#pragma once
// Sound through SDL2_mixer: one chunk per clip, every known clip synthesised on a worker thread
// as the device opens (long before the first sound is asked for, and never in a frame that
// plays it); music sources play on the
// channels of the music group, every other source on the effects group; the mixer parameters
// "MusicVolume" and "SfxVolume" (decibels, -80 silent) set their groups' volumes.
//
// With no sound device the mixer opens on SDL's dummy driver (mixing to nowhere), saying so in
// one log line; if even that fails, sources play nothing and the game runs on silently. A device
// that takes sound faster than it plays it (ALSA's null device returns at once from every write)
// would keep the mixer's thread busy on a whole core: KeepPace finds it and moves the mixer to
// the dummy driver, which keeps time.

#include <SDL.h>
#include <SDL_mixer.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <string>
#include <vector>

#include "platform/AudioOutput.h"
#include "platform/Ref.h"

namespace bv {

class SoundSource;

class SdlAudio : public AudioOutput {
  public:
    SdlAudio() = default;
    // Where there is no worker thread (a browser page), clips are made one at a time between
    // frames instead, each when first played: a source played before its clip exists counts
    // as playing and starts at the next MakeWaitingClip. Set before Open.
    void MakeClipsBetweenFrames() { betweenFrames_ = true; }
    // Opens the device (see above); its line goes to the current engine's log.
    void Open();
    // Makes the clip of the first source waiting for one and starts it; for the host to call
    // once a frame has been shown. Nothing when none waits.
    void MakeWaitingClip();
    // Compares the sound the device took with the time that passed, for the host to call every
    // frame (cheap); see above.
    void KeepPace();
    ~SdlAudio() override;
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    void Play(SoundSource& source) override;
    void Stop(SoundSource& source) override;
    void SetMixerFloat(const std::string& parameter, float decibels) override;
    bool GetMixerFloat(const std::string& parameter, float& decibels) const override;

    bool isOpen() const { return open_; }
    // Waits for the clips the worker makes; how many clips are ready to play.
    size_t ReadyClips();
    // The driver the mixer opened on ("dummy" after the fallback), empty when closed.
    const std::string& driver() const { return driver_; }
    // Whether the source is sounding on a channel now.
    bool IsPlaying(const SoundSource& source) const;
    // The channel volume (0..128) the group's parameter gives now.
    int GroupVolume(const std::string& group) const;

    static constexpr const char* kMusicVolume = "MusicVolume";
    static constexpr const char* kSfxVolume = "SfxVolume";
    static int VolumeFor(float decibels);

  private:
    bool OpenDevice(std::string& error);
    bool SetUpMixer();
    void MoveToDummy();
    static void CountMixed(void* self, Uint8* stream, int bytes);
    Mix_Chunk* Clip(const std::string& name);
    Mix_Chunk* AddClip(const std::string& name, std::vector<int16_t> samples);
    void TakeMadeClips();
    bool IsMusic(const std::string& group) const { return group == "Music"; }
    void ApplyVolumes();

    bool open_ = false;
    std::string driver_;
    int rate_ = 44100;
    int channels_ = 2;
    struct ClipData {
        std::vector<int16_t> samples;
        Mix_Chunk* chunk = nullptr;
    };
    std::map<std::string, ClipData> clips_;
    std::future<std::map<std::string, std::vector<int16_t>>> made_;
    std::map<std::string, float> mixer_{{kMusicVolume, 0.0f}, {kSfxVolume, 0.0f}};
    std::vector<Ref<SoundSource>> playing_;  // by channel
    std::vector<std::string> unknownClips_;
    bool betweenFrames_ = false;
    std::vector<Ref<SoundSource>> waiting_;  // played before their clips were made
    std::atomic<uint64_t> mixedBytes_{0};    // written by the mixer's thread
    std::chrono::steady_clock::time_point paceStart_{};
    uint64_t paceStartBytes_ = 0;
};

}  // namespace bv
