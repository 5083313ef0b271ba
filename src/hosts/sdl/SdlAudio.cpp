#include "hosts/sdl/SdlAudio.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "hosts/sdl/ClipSynth.h"
#include "platform/DebugLog.h"
#include "platform/SoundSource.h"

namespace bv {

namespace {
constexpr int kChannels = 16;
constexpr int kMusicChannels = 2;  // channels 0 and 1; the rest are effects
constexpr int kMusicTag = 1;
constexpr int kSfxTag = 2;
}  // namespace

int SdlAudio::VolumeFor(float decibels) {
    if (!(decibels > -80.0f)) return 0;  // also NaN
    double linear = std::pow(10.0, std::min(decibels, 0.0f) / 20.0);
    return std::clamp(static_cast<int>(std::lround(linear * MIX_MAX_VOLUME)), 0, MIX_MAX_VOLUME);
}

bool SdlAudio::OpenDevice(std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return false;
    }
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) != 0) {
        error = Mix_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    return true;
}

void SdlAudio::Open() {
    if (open_) return;
    std::string error;
    if (OpenDevice(error)) {
        open_ = true;
    } else {
        // A machine with no sound card: mix to SDL's dummy driver so that the game's timing and
        // sound logic run exactly as with a device.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::string second;
        if (OpenDevice(second)) {
            open_ = true;
            Log("No sound device (" + error +
                "): sound goes to the dummy audio driver, the game is silent");
        } else {
            Log("No sound device (" + error + "; dummy driver: " + second +
                "): the game runs silent");
            return;
        }
    }
    if (!SetUpMixer()) return;
    if (betweenFrames_) return;
    made_ = std::async(std::launch::async, [rate = rate_, channels = channels_] {
        std::map<std::string, std::vector<int16_t>> made;
        for (std::string_view name : ClipSynth::Names())
            made.emplace(std::string(name), ClipSynth::Make(name, rate, channels));
        return made;
    });
}

bool SdlAudio::SetUpMixer() {
    if (const char* d = SDL_GetCurrentAudioDriver()) driver_ = d;
    Uint16 format = 0;
    if (!Mix_QuerySpec(&rate_, &format, &channels_) || format != AUDIO_S16SYS) {
        Log("The sound device took an unexpected format: the game runs silent");
        Mix_CloseAudio();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        open_ = false;
        driver_.clear();
        return false;
    }
    Mix_AllocateChannels(kChannels);
    Mix_GroupChannels(0, kMusicChannels - 1, kMusicTag);
    Mix_GroupChannels(kMusicChannels, kChannels - 1, kSfxTag);
    playing_.resize(kChannels);
    ApplyVolumes();
    mixedBytes_ = 0;
    paceStart_ = {};
    Mix_SetPostMix(&SdlAudio::CountMixed, this);
    return true;
}

void SdlAudio::CountMixed(void* self, Uint8*, int bytes) {
    static_cast<SdlAudio*>(self)->mixedBytes_.fetch_add(static_cast<uint64_t>(bytes),
                                                        std::memory_order_relaxed);
}

void SdlAudio::KeepPace() {
    if (!open_ || driver_ == "dummy") return;
    const auto now = std::chrono::steady_clock::now();
    const uint64_t bytes = mixedBytes_.load(std::memory_order_relaxed);
    if (paceStart_ == std::chrono::steady_clock::time_point{}) {
        paceStart_ = now;
        paceStartBytes_ = bytes;
        return;
    }
    const double seconds = std::chrono::duration<double>(now - paceStart_).count();
    if (seconds < 2.0) return;
    // A device buffers a fraction of a second at most: one that took several times the sound
    // that could have played meanwhile is not playing it.
    const double played = static_cast<double>(bytes - paceStartBytes_) /
                          (static_cast<double>(rate_) * channels_ * sizeof(int16_t));
    if (played > 4.0 * seconds + 1.0) {
        MoveToDummy();
        return;
    }
    paceStart_ = now;
    paceStartBytes_ = bytes;
}

void SdlAudio::MoveToDummy() {
    const std::string from = driver_;
    // What sounds goes on after the move: the looping music above all.
    std::vector<Ref<SoundSource>> sounding;
    for (int c = 0; c < kChannels; ++c)
        if (playing_[c] && Mix_Playing(c)) sounding.push_back(playing_[c]);
    Mix_SetPostMix(nullptr, nullptr);
    Mix_HaltChannel(-1);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    open_ = false;
    driver_.clear();
    std::fill(playing_.begin(), playing_.end(), Ref<SoundSource>());
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string error;
    if (!OpenDevice(error)) {
        Log("The sound device (" + from +
            ") takes sound faster than it plays it, and the dummy "
            "audio driver fails (" +
            error + "): the game runs silent");
        return;
    }
    open_ = true;
    if (!SetUpMixer()) return;
    Log("The sound device (" + from +
        ") takes sound faster than it plays it: sound goes to "
        "the dummy audio driver, the game is silent");
    for (Ref<SoundSource>& source : sounding)
        if (source) Play(*source);
}

void SdlAudio::TakeMadeClips() {
    if (!made_.valid()) return;
    for (auto& [name, samples] : made_.get())
        if (!clips_.count(name)) AddClip(name, std::move(samples));
}

size_t SdlAudio::ReadyClips() {
    TakeMadeClips();
    return clips_.size();
}

SdlAudio::~SdlAudio() {
    if (made_.valid()) made_.wait();
    if (!open_) return;
    Mix_SetPostMix(nullptr, nullptr);
    Mix_HaltChannel(-1);
    for (auto& [name, clip] : clips_) Mix_FreeChunk(clip.chunk);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

Mix_Chunk* SdlAudio::Clip(const std::string& name) {
    auto it = clips_.find(name);
    if (it != clips_.end()) return it->second.chunk;
    // The first sound asked for takes what the worker made (waiting for it only if the game
    // plays a sound within moments of opening).
    if (made_.valid()) {
        TakeMadeClips();
        it = clips_.find(name);
        if (it != clips_.end()) return it->second.chunk;
    }
    if (!ClipSynth::Knows(name) &&
        std::find(unknownClips_.begin(), unknownClips_.end(), name) == unknownClips_.end()) {
        unknownClips_.push_back(name);
        Log("No sound for the clip \"" + name + "\": a plain blip plays instead");
    }
    return AddClip(name, ClipSynth::Make(name, rate_, channels_));
}

Mix_Chunk* SdlAudio::AddClip(const std::string& name, std::vector<int16_t> samples) {
    ClipData clip;
    clip.samples = std::move(samples);
    clip.chunk = Mix_QuickLoad_RAW(reinterpret_cast<Uint8*>(clip.samples.data()),
                                   static_cast<Uint32>(clip.samples.size() * sizeof(int16_t)));
    if (!clip.chunk) return nullptr;
    // The chunk points into the vector's buffer, which moving the vector keeps in place.
    Mix_Chunk* chunk = clip.chunk;
    clips_.emplace(name, std::move(clip));
    return chunk;
}

void SdlAudio::Play(SoundSource& source) {
    if (!open_) return;
    if (betweenFrames_ && !clips_.count(source.clip)) {
        if (!IsPlaying(source)) waiting_.push_back(Ref<SoundSource>(&source));
        return;
    }
    Mix_Chunk* chunk = Clip(source.clip);
    if (!chunk) return;
    // Playing a source again starts it over, on the channel it had.
    int channel = -1;
    for (int c = 0; c < kChannels; ++c)
        if (playing_[c].get() == &source && Mix_Playing(c)) channel = c;
    int tag = IsMusic(source.group) ? kMusicTag : kSfxTag;
    if (channel < 0) channel = Mix_GroupAvailable(tag);
    if (channel < 0) channel = Mix_GroupOldest(tag);
    if (channel < 0) return;
    Mix_HaltChannel(channel);
    Mix_Volume(channel, GroupVolume(source.group));
    if (Mix_PlayChannel(channel, chunk, source.loop ? -1 : 0) < 0) return;
    playing_[channel] = &source;
}

void SdlAudio::MakeWaitingClip() {
    while (!waiting_.empty()) {
        Ref<SoundSource> source = waiting_.front();
        waiting_.erase(waiting_.begin());
        if (!source) continue;  // destroyed meanwhile
        Clip(source->clip);
        Play(*source);
        return;
    }
}

void SdlAudio::Stop(SoundSource& source) {
    if (!open_) return;
    std::erase_if(waiting_, [&](const Ref<SoundSource>& w) { return w.get() == &source; });
    for (int c = 0; c < kChannels; ++c)
        if (playing_[c].get() == &source) {
            Mix_HaltChannel(c);
            playing_[c] = nullptr;
        }
}

bool SdlAudio::IsPlaying(const SoundSource& source) const {
    if (!open_) return false;
    for (const Ref<SoundSource>& w : waiting_)
        if (w.get() == &source) return true;
    for (int c = 0; c < kChannels; ++c)
        if (playing_[c].get() == &source && Mix_Playing(c)) return true;
    return false;
}

int SdlAudio::GroupVolume(const std::string& group) const {
    return VolumeFor(mixer_.at(IsMusic(group) ? kMusicVolume : kSfxVolume));
}

void SdlAudio::ApplyVolumes() {
    if (!open_) return;
    for (int c = 0; c < kChannels; ++c)
        Mix_Volume(c, GroupVolume(c < kMusicChannels ? "Music" : "Sfx"));
}

void SdlAudio::SetMixerFloat(const std::string& parameter, float decibels) {
    auto it = mixer_.find(parameter);
    if (it == mixer_.end()) {
        Log("The mixer has no parameter \"" + parameter + "\"");
        return;
    }
    it->second = decibels;
    ApplyVolumes();
}

bool SdlAudio::GetMixerFloat(const std::string& parameter, float& decibels) const {
    auto it = mixer_.find(parameter);
    if (it == mixer_.end()) return false;
    decibels = it->second;
    return true;
}

}  // namespace bv
