#include "hosts/sdl/SdlHost.h"

#include <SDL_syswm.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "hosts/sdl/SceneRenderer.h"
#include "hosts/sdl/SdlAudio.h"
#include "hosts/sdl/SdlDevice.h"
#include "hosts/sdl/SdlShare.h"
#include "platform/FilePreferenceStore.h"
#include "platform/MemoryPreferenceStore.h"
#include "platform/RoomService.h"
#include "platform/SeededRandom.h"

namespace bv {

namespace {
constexpr int kMaxFps = 60;
constexpr double kMaxStep = 0.25;  // a stalled frame (a dragged window) does not leap the clock
constexpr Uint32 kCursorBlinkMs = 530;
}  // namespace

std::filesystem::path SdlHost::DefaultPreferencesPath() {
    char* base = SDL_GetPrefPath("brimvale", "brimvale");
    if (!base) return "preferences.json";
    std::filesystem::path path = std::filesystem::path(base) / "preferences.json";
    SDL_free(base);
    return path;
}

SdlHost::SdlHost(Options options) : options_(std::move(options)) {
    uint64_t seed = options_.seed;
    if (seed == 0) {
        std::random_device entropy;
        seed = (static_cast<uint64_t>(entropy()) << 32) ^ entropy();
    }
    auto device = std::make_unique<SdlDevice>();
    auto share = std::make_unique<SdlShare>();
    auto audio = std::make_unique<SdlAudio>();
    device_ = device.get();
    share_ = share.get();
    audio_ = audio.get();
    Engine::Services services;
    services.preferences = std::make_unique<MemoryPreferenceStore>();
    services.random = std::make_unique<SeededRandom>(seed);
    services.device = std::move(device);
    services.share = std::move(share);
    services.audio = std::move(audio);
    engine_ = std::make_unique<Engine>(std::move(services));
    engine_->log().SetEcho(options_.logEcho);
    Engine::Scope scope(*engine_);

    prefsPath_ = options_.preferences.empty() ? DefaultPreferencesPath() : options_.preferences;
    engine_->SetPreferences(std::make_unique<FilePreferenceStore>(prefsPath_, engine_->log()));
    audio_->Open();

    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        error_ = std::string("no display: ") + SDL_GetError();
        return;
    }
    videoStarted_ = true;
    // Touches are handled as touches; the mouse events SDL makes from them would double them.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    int w = options_.width, h = options_.height;
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.h > 0 && h > usable.h * 9 / 10) {
        // A short screen gets a smaller window of the same shape.
        float fit = static_cast<float>(usable.h) * 0.9f / static_cast<float>(h);
        w = static_cast<int>(static_cast<float>(w) * fit);
        h = static_cast<int>(static_cast<float>(h) * fit);
    }
    window_ =
        SDL_CreateWindow(options_.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w,
                         h, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window_) {
        error_ = std::string("no window: ") + SDL_GetError();
        return;
    }
    SDL_SetWindowMinimumSize(window_, 270, 480);
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
        error_ = std::string("no renderer: ") + SDL_GetError();
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        return;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    scene_ = std::make_unique<SceneRenderer>(renderer_, engine_->log());
    SDL_StopTextInput();
}

SdlHost::~SdlHost() {
    {
        // The tree goes first: its components may still talk to the services.
        Engine::Scope scope(*engine_);
        scene_.reset();
        engine_.reset();
    }
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (window_) SDL_DestroyWindow(window_);
    if (videoStarted_) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

uint64_t SdlHost::nativeWindowId() const {
    if (!window_) return 0;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window_, &info)) return 0;
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) return static_cast<uint64_t>(info.info.x11.window);
#endif
    return 0;
}

double SdlHost::FrameIntervalMs() const {
    int hz = kMaxFps;
    SDL_DisplayMode mode;
    if (window_ &&
        SDL_GetCurrentDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(window_)), &mode) == 0 &&
        mode.refresh_rate > 0)
        hz = std::min(kMaxFps, mode.refresh_rate);
    return 1000.0 / hz;
}

void SdlHost::PointerAt(float windowX, float windowY, float& x, float& y) const {
    int ww = 1, wh = 1, ow = 1, oh = 1;
    SDL_GetWindowSize(window_, &ww, &wh);
    SDL_GetRendererOutputSize(renderer_, &ow, &oh);
    x = windowX * static_cast<float>(ow) / static_cast<float>(std::max(1, ww));
    y = windowY * static_cast<float>(oh) / static_cast<float>(std::max(1, wh));
}

void SdlHost::SetShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    redraw_ = true;
    lastCounter_ = SDL_GetPerformanceCounter();
    engine_->SetFocus(shown);
}

void SdlHost::HandleEvent(const SDL_Event& event) {
    int ow = 1, oh = 1;
    SDL_GetRendererOutputSize(renderer_, &ow, &oh);
    float x = 0, y = 0;
    switch (event.type) {
        case SDL_QUIT:
            running_ = false;
            break;
        case SDL_APP_WILLENTERBACKGROUND:
            SetShown(false);
            break;
        case SDL_APP_DIDENTERFOREGROUND:
            SetShown(true);
            break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_MINIMIZED:
                case SDL_WINDOWEVENT_HIDDEN:
                    SetShown(false);
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                case SDL_WINDOWEVENT_SHOWN:
                    SetShown(true);
                    break;
                default:
                    redraw_ = true;  // exposed, resized, moved to another screen
                    break;
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT)
                break;
            PointerAt(static_cast<float>(event.button.x), static_cast<float>(event.button.y), x, y);
            pointer_.Down(*engine_, ow, oh, x, y);
            break;
        case SDL_MOUSEBUTTONUP:
            if (event.button.which == SDL_TOUCH_MOUSEID || event.button.button != SDL_BUTTON_LEFT)
                break;
            PointerAt(static_cast<float>(event.button.x), static_cast<float>(event.button.y), x, y);
            pointer_.Up(*engine_, ow, oh, x, y);
            break;
        case SDL_FINGERDOWN:
            pointer_.Down(*engine_, ow, oh, event.tfinger.x * static_cast<float>(ow),
                          event.tfinger.y * static_cast<float>(oh));
            break;
        case SDL_FINGERUP:
            pointer_.Up(*engine_, ow, oh, event.tfinger.x * static_cast<float>(ow),
                        event.tfinger.y * static_cast<float>(oh));
            break;
        case SDL_KEYDOWN:
            switch (event.key.keysym.sym) {
                case SDLK_ESCAPE:
                case SDLK_AC_BACK:
                    PointerInput::PressBack(*engine_);
                    break;
                case SDLK_BACKSPACE:
                    PointerInput::Backspace(*engine_);
                    break;
                case SDLK_RETURN:
                case SDLK_KP_ENTER:
                    PointerInput::Submit(*engine_);
                    break;
                default:
                    break;
            }
            break;
        case SDL_TEXTINPUT:
            PointerInput::Type(*engine_, event.text.text);
            break;
        default:
            break;
    }
}

bool SdlHost::RunFrame() {
    if (!ok()) return false;
    Engine::Scope scope(*engine_);
    Uint64 frameStart = SDL_GetPerformanceCounter();
    if (lastCounter_ == 0) lastCounter_ = frameStart;

    // 1. Input and room callbacks.
    SDL_Event event;
    while (running_ && SDL_PollEvent(&event)) HandleEvent(event);
    if (!running_ || device_->quitRequested()) return false;

    // 2. The step, on the real clock; a hidden app's clock stands still unless it runs in the
    // background.
    bool stepping = shown_ || device_->runInBackground();
    if (stepping) {
        Uint64 now = SDL_GetPerformanceCounter();
        double dt = static_cast<double>(now - lastCounter_) /
                    static_cast<double>(SDL_GetPerformanceFrequency());
        lastCounter_ = now;
        if (RoomService* rooms = engine_->rooms()) rooms->Service();
        engine_->Step(static_cast<float>(std::min(dt, kMaxStep)));
    } else {
        lastCounter_ = SDL_GetPerformanceCounter();
    }
    if (device_->quitRequested()) return false;

    // The keyboard's text goes to a field only while one is shown (and brings up an on-screen
    // keyboard where there is one).
    bool wantText = PointerInput::FocusedInput(*engine_) != nullptr;
    if (wantText != textInputOn_) {
        textInputOn_ = wantText;
        if (wantText)
            SDL_StartTextInput();
        else
            SDL_StopTextInput();
    }

    // 3. Drawing, when anything changed.
    if (shown_) {
        SceneRenderer::Overlay overlay;
        overlay.pressed = pointer_.pressed();
        overlay.focusedInput = PointerInput::FocusedInput(*engine_);
        overlay.cursorVisible = (SDL_GetTicks() / kCursorBlinkMs) % 2 == 0;
        overlay.notice = share_->Notice(SDL_GetTicks64());
        int ow = 1, oh = 1;
        SDL_GetRendererOutputSize(renderer_, &ow, &oh);
        if (redraw_) scene_->Invalidate();
        if (scene_->Prepare(*engine_, ow, oh, overlay)) {
            scene_->Draw();
            SDL_RenderPresent(renderer_);
        }
        redraw_ = false;
    }

    // Pacing: wait out the rest of the frame, waking early for input.
    double spentMs = static_cast<double>(SDL_GetPerformanceCounter() - frameStart) * 1000.0 /
                     static_cast<double>(SDL_GetPerformanceFrequency());
    double interval = stepping ? FrameIntervalMs() : 100.0;
    int waitMs = static_cast<int>(std::ceil(interval - spentMs));
    if (waitMs > 0) SDL_WaitEventTimeout(nullptr, waitMs);
    return true;
}

int SdlHost::Run() {
    if (!ok()) return 1;
    while (RunFrame()) {
    }
    return 0;
}

}  // namespace bv
