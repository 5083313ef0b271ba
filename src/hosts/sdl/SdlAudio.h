#pragma once
// Sound on SDL's audio devices, mixed here: one clip per sound, every known clip synthesised on a
// worker thread as the device opens (long before the first sound is asked for, and never in a
// frame that plays it); music sources play on the voices of the music group, every other source
// on the effects group; the mixer parameters "MusicVolume" and "SfxVolume" (decibels, -80
// silent) set their groups' volumes.
//
// A device that is open costs its mixing thread and the sound server a wake-up per buffer even
// while it plays silence, so each group has a stream of its own that is open only while the
// group is heard, and closed after a few quiet seconds: the music on a long buffer (it needs no
// quick start, and a long buffer wakes seldom), the effects on a short one, opened again by the
// next effect, whose first samples then come after the stream's start (a few milliseconds) and
// its one short buffer. Closing a stream waits two of its buffers in SDL, so it is done on a
// thread of its own. A browser page has one stream for both groups, always open, and so has a
// driver that opens one device at a time (SDL's dummy driver).
//
// With no sound device the streams open on SDL's dummy driver (mixing to nowhere), saying so in
// one log line; if even that fails, sources play nothing and the game runs on silently. A device
// that takes sound faster than it plays it (ALSA's null device returns at once from every write)
// would keep a stream's thread busy on a whole core: KeepPace finds it and moves the streams to
// the dummy driver, which keeps time.

#include <SDL.h>

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <mutex>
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
    // For the host to call every frame (cheap): closes a stream that has been quiet for a while,
    // and compares the sound each open stream took with the time that passed (see above).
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
    // Whether the source is sounding on a voice now (a loop on a silent group counts).
    bool IsPlaying(const SoundSource& source) const;
    // The voice volume (0..128) the group's parameter gives now.
    int GroupVolume(const std::string& group) const;
    // How many streams are open now (a device the sound server sees as playing).
    int OpenStreams() const;
    // How long a stream stays open once quiet (3 s: an effect's stream stays open through a
    // match's moves); set before Open.
    void SetQuietSeconds(double seconds) { quietSeconds_ = seconds; }
    double quietSeconds() const { return quietSeconds_; }

    static constexpr const char* kMusicVolume = "MusicVolume";
    static constexpr const char* kSfxVolume = "SfxVolume";
    static int VolumeFor(float decibels);

  private:
    using Clock = std::chrono::steady_clock;
    // One sound playing: a clip's samples from `at` on, at a volume (128: as made).
    struct Voice {
        const int16_t* samples = nullptr;
        size_t length = 0;
        size_t at = 0;
        int volume = 0;
        bool loop = false;
        bool sounding = false;
        uint64_t started = 0;  // the order of starts, for taking the oldest voice of a group
    };
    // An SDL audio device that mixes the voices [first, end).
    struct Stream {
        SdlAudio* owner = nullptr;
        int first = 0, end = 0;
        int frames = 0;  // the device's buffer
        SDL_AudioDeviceID device = 0;
        Clock::time_point heardAt{};  // when a voice of it was last heard, or it opened
        std::vector<int32_t> sum;     // the mixing thread's
        std::atomic<uint64_t> mixedBytes{0};
        Clock::time_point paceStart{};
        uint64_t paceStartBytes = 0;
    };

    bool StartDriver(std::string& error);
    // Which voices each stream mixes, set while no stream is open: music and effects apart
    // (sharedFrames 0), or every voice on the first stream, of that many frames.
    void LayOutStreams(int sharedFrames);
    bool OpenStream(Stream& stream, std::string& error);
    void CloseStream(Stream& stream);
    void Wake(Stream& stream);
    bool Heard(const Stream& stream) const;  // with voicesMutex_ held
    Stream& StreamOf(int voice) { return streams_[voice < streamOfEffects_ ? 0 : 1]; }
    // Closes every stream and waits for those closing.
    void CloseAllNow();
    void StopDriver();
    void MoveToDummy();
    static void Mix(void* stream, Uint8* out, int bytes);
    const std::vector<int16_t>* Clip(const std::string& name);
    const std::vector<int16_t>* AddClip(const std::string& name, std::vector<int16_t> samples);
    void TakeMadeClips();
    bool IsMusic(const std::string& group) const { return group == "Music"; }
    void ApplyVolumes();

    bool open_ = false;
    std::string driver_;
    int rate_ = 44100;
    int channels_ = 2;
    std::map<std::string, std::vector<int16_t>> clips_;
    std::future<std::map<std::string, std::vector<int16_t>>> made_;
    std::map<std::string, float> mixer_{{kMusicVolume, 0.0f}, {kSfxVolume, 0.0f}};
    mutable std::mutex voicesMutex_;  // the voices, shared with the streams' mixing threads
    std::vector<Voice> voices_;
    std::vector<Ref<SoundSource>> playing_;  // by voice
    uint64_t starts_ = 0;
    // The music's stream and the effects' (in a browser page the first mixes both).
    std::array<Stream, 2> streams_;
    int streamOfEffects_ = 0;  // the first voice the second stream mixes
    bool closesWhenQuiet_ = true;
    double quietSeconds_ = 3.0;
    std::vector<std::future<void>> closing_;
    std::vector<std::string> unknownClips_;
    bool betweenFrames_ = false;
    std::vector<Ref<SoundSource>> waiting_;  // played before their clips were made
};

}  // namespace bv
