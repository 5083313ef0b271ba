#include "hosts/sdl/SdlAudio.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "hosts/sdl/ClipSynth.h"
#include "platform/DebugLog.h"
#include "platform/SoundSource.h"

namespace bv {

namespace {
constexpr int kVoices = 16;
constexpr int kMusicVoices = 2;  // voices 0 and 1; the rest are effects
constexpr int kUnity = 128;      // a voice's volume that plays a clip as it was made
// The music's stream wakes about three times a second; the effects' every 23 ms, so that an
// effect starts within one short buffer.
constexpr int kMusicFrames = 16384;
constexpr int kEffectFrames = 1024;
}  // namespace

int SdlAudio::VolumeFor(float decibels) {
    if (!(decibels > -80.0f)) return 0;  // also NaN
    double linear = std::pow(10.0, std::min(decibels, 0.0f) / 20.0);
    return std::clamp(static_cast<int>(std::lround(linear * kUnity)), 0, kUnity);
}

bool SdlAudio::StartDriver(std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = SDL_GetError();
        return false;
    }
    const std::string driver = SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "";
    // A page's audio is one device of the browser's, always open. SDL's dummy driver (and its
    // disk writer) opens one device at a time, and nobody hears it: one stream on long buffers.
    closesWhenQuiet_ = driver != "emscripten";
    if (driver == "emscripten")
        LayOutStreams(kEffectFrames);
    else if (driver == "dummy" || driver == "disk")
        LayOutStreams(kMusicFrames);
    else
        LayOutStreams(0);
    // The effects' stream opens at once, so that a device that does not work is found now.
    if (!OpenStream(StreamOf(kMusicVoices), error)) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    return true;
}

void SdlAudio::LayOutStreams(int sharedFrames) {
    const bool one = sharedFrames > 0;
    streamOfEffects_ = one ? kVoices : kMusicVoices;
    streams_[0].first = 0;
    streams_[0].end = streamOfEffects_;
    streams_[0].frames = one ? sharedFrames : kMusicFrames;
    streams_[1].first = streamOfEffects_;
    streams_[1].end = kVoices;
    streams_[1].frames = kEffectFrames;
}

bool SdlAudio::OpenStream(Stream& stream, std::string& error) {
    SDL_AudioSpec want{}, have{};
    want.freq = rate_;
    want.format = AUDIO_S16SYS;
    want.channels = static_cast<Uint8>(channels_);
    want.samples = static_cast<Uint16>(stream.frames);
    want.callback = &SdlAudio::Mix;
    want.userdata = &stream;
    // No changes allowed: SDL converts to what the device takes, so the clips fit every stream.
    stream.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (stream.device == 0) {
        error = SDL_GetError();
        return false;
    }
    stream.sum.assign(static_cast<size_t>(have.samples) * static_cast<size_t>(channels_), 0);
    stream.heardAt = Clock::now();
    stream.mixedBytes = 0;
    stream.paceStart = {};
    SDL_PauseAudioDevice(stream.device, 0);
    return true;
}

void SdlAudio::Open() {
    if (open_) return;
    streams_[0].owner = streams_[1].owner = this;
    voices_.assign(kVoices, Voice{});
    playing_.assign(kVoices, Ref<SoundSource>());
    ApplyVolumes();
    std::string error;
    if (!StartDriver(error)) {
        // A machine with no sound card: mix to SDL's dummy driver so that the game's timing and
        // sound logic run exactly as with a device.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::string second;
        if (!StartDriver(second)) {
            Log("No sound device (" + error + "; dummy driver: " + second +
                "): the game runs silent");
            return;
        }
        Log("No sound device (" + error +
            "): sound goes to the dummy audio driver, the game is silent");
    }
    open_ = true;
    if (const char* d = SDL_GetCurrentAudioDriver()) driver_ = d;
    if (betweenFrames_) return;
    made_ = std::async(std::launch::async, [rate = rate_, channels = channels_] {
        std::map<std::string, std::vector<int16_t>> made;
        for (std::string_view name : ClipSynth::Names())
            made.emplace(std::string(name), ClipSynth::Make(name, rate, channels));
        return made;
    });
}

void SdlAudio::Mix(void* userdata, Uint8* out, int bytes) {
    Stream& stream = *static_cast<Stream*>(userdata);
    SdlAudio& self = *stream.owner;
    const size_t n = std::min(stream.sum.size(), static_cast<size_t>(bytes) / sizeof(int16_t));
    std::fill(stream.sum.begin(), stream.sum.begin() + static_cast<std::ptrdiff_t>(n), 0);
    {
        std::lock_guard<std::mutex> lock(self.voicesMutex_);
        for (int v = stream.first; v < stream.end; ++v) {
            Voice& voice = self.voices_[v];
            size_t done = 0;
            while (voice.sounding && done < n) {
                const size_t take = std::min(n - done, voice.length - voice.at);
                if (voice.volume > 0) {
                    const int16_t* from = voice.samples + voice.at;
                    int32_t* to = stream.sum.data() + done;
                    for (size_t i = 0; i < take; ++i) to[i] += from[i] * voice.volume;
                }
                done += take;
                voice.at += take;
                if (voice.at == voice.length) {
                    voice.at = 0;
                    voice.sounding = voice.loop;
                }
            }
        }
    }
    auto* samples = reinterpret_cast<int16_t*>(out);
    for (size_t i = 0; i < n; ++i)
        samples[i] = static_cast<int16_t>(std::clamp(stream.sum[i] / kUnity, -32768, 32767));
    std::fill(samples + n, samples + static_cast<size_t>(bytes) / sizeof(int16_t), int16_t{0});
    stream.mixedBytes.fetch_add(static_cast<uint64_t>(bytes), std::memory_order_relaxed);
}

bool SdlAudio::Heard(const Stream& stream) const {
    for (int v = stream.first; v < stream.end; ++v)
        if (voices_[v].sounding && voices_[v].volume > 0) return true;
    return false;
}

void SdlAudio::Wake(Stream& stream) {
    if (!open_ || stream.device != 0) return;
    {
        std::lock_guard<std::mutex> lock(voicesMutex_);
        if (!Heard(stream)) return;
    }
    std::string error;
    if (OpenStream(stream, error)) return;
    if (OpenStreams() > 0) {
        // A device that opens once at a time: both groups go to one stream.
        CloseAllNow();
        LayOutStreams(kEffectFrames);
        Log("The sound device (" + driver_ + ") opens one stream at a time (" + error +
            "): music and effects share one");
        if (OpenStream(streams_[0], error)) return;
    }
    Log("The sound device (" + driver_ + ") did not open again (" + error +
        "): the sound is not heard");
}

void SdlAudio::CloseStream(Stream& stream) {
    if (stream.device == 0) return;
    const SDL_AudioDeviceID device = stream.device;
    stream.device = 0;
    // Paused, the device never calls back again (SDL pauses under the lock it calls back in), so
    // the stream may open a new device at once.
    SDL_PauseAudioDevice(device, 1);
    // SDL waits two of the stream's buffers before it lets the device go (0.7 s for the music's):
    // not on the thread that draws the frames.
    closing_.push_back(std::async(std::launch::async, [device] { SDL_CloseAudioDevice(device); }));
}

int SdlAudio::OpenStreams() const {
    int open = 0;
    for (const Stream& s : streams_) open += s.device != 0;
    return open;
}

void SdlAudio::KeepPace() {
    if (!open_) return;
    std::erase_if(closing_, [](std::future<void>& f) {
        return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    });
    const Clock::time_point now = Clock::now();
    for (Stream& stream : streams_) {
        if (stream.device == 0) continue;
        bool heard = false;
        {
            std::lock_guard<std::mutex> lock(voicesMutex_);
            // A loop whose source is gone would play on for ever.
            for (int v = stream.first; v < stream.end; ++v)
                if (!playing_[v] && voices_[v].loop) voices_[v].sounding = false;
            heard = Heard(stream);
            if (!heard && now - stream.heardAt >= std::chrono::duration<double>(quietSeconds_)) {
                // What would have ended meanwhile ends; a silent loop waits for its group's
                // volume, where it stopped.
                for (int v = stream.first; v < stream.end; ++v)
                    if (!voices_[v].loop) voices_[v].sounding = false;
            }
        }
        if (heard) {
            stream.heardAt = now;
        } else if (closesWhenQuiet_ &&
                   now - stream.heardAt >= std::chrono::duration<double>(quietSeconds_)) {
            CloseStream(stream);
            continue;
        }
        if (driver_ == "dummy") continue;
        const uint64_t bytes = stream.mixedBytes.load(std::memory_order_relaxed);
        if (stream.paceStart == Clock::time_point{}) {
            stream.paceStart = now;
            stream.paceStartBytes = bytes;
            continue;
        }
        const double seconds = std::chrono::duration<double>(now - stream.paceStart).count();
        if (seconds < 2.0) continue;
        // A device buffers a fraction of a second at most (the music's stream holds 0.4 s):
        // one that took several times the sound that could have played meanwhile is not
        // playing it.
        const double played = static_cast<double>(bytes - stream.paceStartBytes) /
                              (static_cast<double>(rate_) * channels_ * sizeof(int16_t));
        if (played > 4.0 * seconds + 1.0) {
            MoveToDummy();
            return;
        }
        stream.paceStart = now;
        stream.paceStartBytes = bytes;
    }
}

void SdlAudio::CloseAllNow() {
    for (Stream& stream : streams_)
        if (stream.device != 0) {
            SDL_CloseAudioDevice(stream.device);
            stream.device = 0;
        }
    for (std::future<void>& f : closing_) f.wait();
    closing_.clear();
}

void SdlAudio::StopDriver() {
    CloseAllNow();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    open_ = false;
    driver_.clear();
}

void SdlAudio::MoveToDummy() {
    const std::string from = driver_;
    StopDriver();
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    std::string error;
    if (!StartDriver(error)) {
        Log("The sound device (" + from +
            ") takes sound faster than it plays it, and the dummy "
            "audio driver fails (" +
            error + "): the game runs silent");
        std::lock_guard<std::mutex> lock(voicesMutex_);
        for (Voice& voice : voices_) voice.sounding = false;
        return;
    }
    open_ = true;
    if (const char* d = SDL_GetCurrentAudioDriver()) driver_ = d;
    Log("The sound device (" + from +
        ") takes sound faster than it plays it: sound goes to "
        "the dummy audio driver, the game is silent");
    // What sounds goes on there: the looping music above all.
    for (Stream& stream : streams_) Wake(stream);
}

void SdlAudio::TakeMadeClips() {
    // get() blocks until the worker is done and leaves the future invalid, so the results are
    // taken once and later calls return here.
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
    if (!open_) {
        for (std::future<void>& f : closing_) f.wait();
        return;
    }
    // The streams close side by side, the music's two long buffers the longest wait.
    for (Stream& stream : streams_) CloseStream(stream);
    StopDriver();
}

const std::vector<int16_t>* SdlAudio::Clip(const std::string& name) {
    auto it = clips_.find(name);
    if (it != clips_.end()) return &it->second;
    // The first sound asked for takes what the worker made (waiting for it only if the game
    // plays a sound within moments of opening).
    if (made_.valid()) {
        TakeMadeClips();
        it = clips_.find(name);
        if (it != clips_.end()) return &it->second;
    }
    if (!ClipSynth::Knows(name) &&
        std::find(unknownClips_.begin(), unknownClips_.end(), name) == unknownClips_.end()) {
        unknownClips_.push_back(name);
        Log("No sound for the clip \"" + name + "\": a plain blip plays instead");
    }
    return AddClip(name, ClipSynth::Make(name, rate_, channels_));
}

const std::vector<int16_t>* SdlAudio::AddClip(const std::string& name,
                                              std::vector<int16_t> samples) {
    if (samples.empty()) return nullptr;
    // A voice points into the map's vector, which stays where it is for as long as the map.
    return &clips_.emplace(name, std::move(samples)).first->second;
}

void SdlAudio::Play(SoundSource& source) {
    if (!open_) return;
    if (betweenFrames_ && !clips_.count(source.clip)) {
        if (!IsPlaying(source)) waiting_.push_back(Ref<SoundSource>(&source));
        return;
    }
    const std::vector<int16_t>* clip = Clip(source.clip);
    if (!clip) return;
    const bool music = IsMusic(source.group);
    const int first = music ? 0 : kMusicVoices, end = music ? kMusicVoices : kVoices;
    const int volume = GroupVolume(source.group);
    {
        std::lock_guard<std::mutex> lock(voicesMutex_);
        // Playing a source again starts it over, on the voice it had; else a free voice of its
        // group, else the group's oldest.
        int voice = -1;
        for (int v = first; v < end && voice < 0; ++v)
            if (playing_[v].get() == &source && voices_[v].sounding) voice = v;
        for (int v = first; v < end && voice < 0; ++v)
            if (!voices_[v].sounding) voice = v;
        if (voice < 0) {
            voice = first;
            for (int v = first; v < end; ++v)
                if (voices_[v].started < voices_[voice].started) voice = v;
        }
        Voice& v = voices_[voice];
        v.samples = clip->data();
        v.length = clip->size();
        v.at = 0;
        v.loop = source.loop;
        v.volume = volume;
        // An effect on a silent group would not be heard: it is over at once. A loop waits there
        // for its group's volume.
        v.sounding = volume > 0 || source.loop;
        v.started = ++starts_;
        playing_[voice] = &source;
    }
    Wake(StreamOf(first));
}

// Takes sources in the order they were played and handles one per call, which limits the work to
// one clip; destroyed sources are skipped. The entry leaves the queue before Play runs, so Play
// does not find the source still waiting.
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
    std::lock_guard<std::mutex> lock(voicesMutex_);
    for (int v = 0; v < kVoices; ++v)
        if (playing_[v].get() == &source) {
            voices_[v].sounding = false;
            playing_[v] = nullptr;
        }
}

bool SdlAudio::IsPlaying(const SoundSource& source) const {
    if (!open_) return false;
    for (const Ref<SoundSource>& w : waiting_)
        if (w.get() == &source) return true;
    std::lock_guard<std::mutex> lock(voicesMutex_);
    for (int v = 0; v < kVoices; ++v)
        if (playing_[v].get() == &source && voices_[v].sounding) return true;
    return false;
}

int SdlAudio::GroupVolume(const std::string& group) const {
    // at() cannot throw: both keys exist from construction, and SetMixerFloat changes only
    // existing entries.
    return VolumeFor(mixer_.at(IsMusic(group) ? kMusicVolume : kSfxVolume));
}

void SdlAudio::ApplyVolumes() {
    {
        std::lock_guard<std::mutex> lock(voicesMutex_);
        for (int v = 0; v < static_cast<int>(voices_.size()); ++v)
            voices_[v].volume = GroupVolume(v < kMusicVoices ? "Music" : "Sfx");
    }
    // A loop that waited on a silent group is heard again.
    for (Stream& stream : streams_) Wake(stream);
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
