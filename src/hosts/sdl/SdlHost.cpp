#include "hosts/sdl/SdlHost.h"

#include <SDL_syswm.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <thread>

#include "hosts/sdl/AppIcon.h"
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
// A frame that took less than this makes textures ahead of need, for at most the budget.
constexpr double kAheadAfterSeconds = 0.006;
constexpr double kAheadBudgetSeconds = 0.004;
}  // namespace

bool SdlHost::WantsSoftwareRenderer() {
    const char* driver = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
    if (driver) return SDL_strcasecmp(driver, "software") == 0;
#ifdef __linux__
    // No render node: no GPU for GL to use.
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec))
        if (entry.path().filename().string().rfind("renderD", 0) == 0) return false;
    return !std::filesystem::exists("/dev/nvidia0", ec);
#else
    return false;
#endif
}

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
    std::unique_ptr<SdlDevice> device =
        options_.makeDevice ? options_.makeDevice() : std::make_unique<SdlDevice>();
    std::unique_ptr<SdlShare> share =
        options_.makeShare ? options_.makeShare() : std::make_unique<SdlShare>();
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

    if (options_.makePreferences) {
        engine_->SetPreferences(options_.makePreferences(engine_->log()));
    } else {
        prefsPath_ = options_.preferences.empty() ? DefaultPreferencesPath() : options_.preferences;
        engine_->SetPreferences(std::make_unique<FilePreferenceStore>(prefsPath_, engine_->log()));
    }
    if (options_.clipsBetweenFrames) audio_->MakeClipsBetweenFrames();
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
    if (SDL_Surface* icon = AppIcon::Make(64)) {
        SDL_SetWindowIcon(window_, icon);
        SDL_FreeSurface(icon);
    }
    // The software renderer draws into the window's own surface. Asked for by name
    // (SDL_RENDER_DRIVER=software), or taken where the machine shows no GPU, it is set up without
    // any GL: a GL stack that only emulates a GPU costs memory, start-up time and a copy per
    // frame, and draws no faster.
    const bool software = WantsSoftwareRenderer();
    if (software) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (!software) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_ACCELERATED);
    if (!renderer_) renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer_) {
        error_ = std::string("no renderer: ") + SDL_GetError();
        SDL_DestroyWindow(window_);
        window_ = nullptr;
        return;
    }
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    scene_ = std::make_unique<SceneRenderer>(renderer_, engine_->log());
    // The software renderer draws into the window's surface, which keeps its pixels between
    // presents; a GPU's back buffer does not, unless the host says so.
    SDL_RendererInfo info;
    if ((SDL_GetRendererInfo(renderer_, &info) == 0 && (info.flags & SDL_RENDERER_SOFTWARE)) ||
        (options_.keepsPixels && options_.keepsPixels()))
        scene_->SetRedrawsOnlyChanges(true);
    SDL_StopTextInput();
}

SdlHost::~SdlHost() {
    // The window goes at once: the sound's streams take a moment to let their devices go.
    if (window_) SDL_HideWindow(window_);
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

int SdlHost::FrameRate() const {
    int hz = kMaxFps;
    SDL_DisplayMode mode;
    if (window_ &&
        SDL_GetCurrentDisplayMode(std::max(0, SDL_GetWindowDisplayIndex(window_)), &mode) == 0 &&
        mode.refresh_rate > 0)
        hz = std::min(kMaxFps, mode.refresh_rate);
    return hz;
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
        case SDL_KEYDOWN: {
            using Step = KeyboardFocus::Step;
            redraw_ = true;
            switch (event.key.keysym.sym) {
                case SDLK_ESCAPE:
                case SDLK_AC_BACK:
                    PointerInput::PressBack(*engine_);
                    break;
                case SDLK_BACKSPACE:
                    PointerInput::Backspace(*engine_);
                    break;
                case SDLK_TAB:
                    focus_.Move(*engine_, ow, oh,
                                (event.key.keysym.mod & KMOD_SHIFT) ? Step::Previous : Step::Next);
                    break;
                case SDLK_LEFT:
                case SDLK_RIGHT:
                case SDLK_UP:
                case SDLK_DOWN: {
                    const SDL_Keycode key = event.key.keysym.sym;
                    focus_.Move(*engine_, ow, oh,
                                key == SDLK_LEFT    ? Step::Left
                                : key == SDLK_RIGHT ? Step::Right
                                : key == SDLK_UP    ? Step::Up
                                                    : Step::Down);
                    break;
                }
                case SDLK_SPACE:
                    // In a field a space is typed (it comes as text); elsewhere it presses.
                    if (!PointerInput::FocusedInput(*engine_))
                        focus_.Press(*engine_, ow, oh, pointer_);
                    break;
                case SDLK_RETURN:
                case SDLK_KP_ENTER:
                    if (!focus_.Press(*engine_, ow, oh, pointer_)) PointerInput::Submit(*engine_);
                    break;
                default:
                    break;
            }
            break;
        }
        case SDL_TEXTINPUT:
            PointerInput::Type(*engine_, event.text.text);
            break;
        default:
            break;
    }
}

double SdlHost::SecondsUntilDue() {
    if (redraw_) return 0;
    const bool stepping = shown_ || device_->runInBackground();
    if (!stepping) return 0.1;  // a hidden app only watches for its window coming back
    double due = engine_->NextDue();
    if (shown_ && scene_->IsAnimated()) due = 0;
    // Network replies come in on a socket, not as window events: poll at the frame rate while
    // a room service is doing anything.
    if (RoomService* rooms = engine_->rooms(); rooms && rooms->State() != ClientState::Disconnected)
        due = 0;
    if (shown_ && PointerInput::FocusedInput(*engine_)) {
        Uint64 ticks = SDL_GetTicks64();
        due = std::min(due, static_cast<double>(kCursorBlinkMs - ticks % kCursorBlinkMs) / 1000.0);
    }
    if (shown_ && !share_->Notice(SDL_GetTicks64()).empty()) due = std::min(due, 0.1);
    int ow = 1, oh = 1;
    SDL_GetRendererOutputSize(renderer_, &ow, &oh);
    if (shown_ && scene_->AheadDue(*engine_, ow, oh)) due = 0;
    return due;
}

void SdlHost::WaitUntilDue() {
    using Clock = std::chrono::steady_clock;
    const double due = SecondsUntilDue();
    if (due <= 0) {
        // Something moves: frames on a fixed grid of exact intervals. A frame that ran late takes
        // the next grid point still ahead rather than rushing the next ones, and the grid keeps
        // its phase, so a slip costs only the frames it overran.
        const int rate = FrameRate();
        const Clock::time_point now = Clock::now();
        if (rate != gridRate_) {
            gridRate_ = rate;
            gridStart_ = now;
            gridFrame_ = 0;
        }
        constexpr int64_t kNanos = 1'000'000'000;
        const int64_t elapsed =
            std::chrono::duration_cast<std::chrono::nanoseconds>(now - gridStart_).count();
        gridFrame_ = std::max(gridFrame_ + 1, elapsed * rate / kNanos + 1);
        std::this_thread::sleep_until(gridStart_ +
                                      std::chrono::nanoseconds(gridFrame_ * kNanos / rate));
        return;
    }
    // Nothing moves: sleep until input or until the next thing falls due, at most a second at
    // a time.
    const double seconds = std::min(due, 1.0);
    SDL_WaitEventTimeout(nullptr, static_cast<int>(std::ceil(seconds * 1000.0)));
    gridRate_ = 0;
}

bool SdlHost::RunFrame() {
    if (!ok()) return false;
    Engine::Scope scope(*engine_);
    if (framesRun_++ > 0 && !options_.pacedByCaller) WaitUntilDue();
    const Uint64 workStart = SDL_GetPerformanceCounter();
    lastFrame_ = {};
    // A sound clip waiting to be made is made from the second frame on, so that the first
    // picture shows before it (a browser shows a frame only once its callback returns).
    if (framesRun_ > 1) audio_->MakeWaitingClip();
    audio_->KeepPace();
    if (lastCounter_ == 0) lastCounter_ = workStart;

    // 1. Input and room callbacks.
    SDL_Event event;
    while (running_ && SDL_PollEvent(&event)) HandleEvent(event);
    if (!running_ || device_->quitRequested()) return false;

    // 2. The step, on the real clock; a hidden app's clock stands still unless it runs in the
    // background. A long step is cut short only while something moves (a dragged window must
    // not make a piece leap); after a sleep the clock catches up at once, so that what fell due
    // meanwhile runs now.
    bool stepping = shown_ || device_->runInBackground();
    if (stepping) {
        Uint64 now = SDL_GetPerformanceCounter();
        double dt = static_cast<double>(now - lastCounter_) /
                    static_cast<double>(SDL_GetPerformanceFrequency());
        lastCounter_ = now;
        if (moving_) dt = std::min(dt, kMaxStep);
        if (RoomService* rooms = engine_->rooms()) rooms->Service();
        engine_->Step(static_cast<float>(dt));
        moving_ = engine_->NextDue() <= 0;
    } else {
        lastCounter_ = SDL_GetPerformanceCounter();
    }
    if (device_->quitRequested()) return false;

    // The keyboard's text goes to a field only while one is shown (and brings up an on-screen
    // keyboard where there is one).
    TextInput* focused = PointerInput::FocusedInput(*engine_);
    bool wantText = focused != nullptr;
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
        overlay.focusedInput = focused;
        overlay.cursorVisible = (SDL_GetTicks() / kCursorBlinkMs) % 2 == 0;
        overlay.notice = share_->Notice(SDL_GetTicks64());
        int ow = 1, oh = 1;
        SDL_GetRendererOutputSize(renderer_, &ow, &oh);
        if (!focus_.Rect(*engine_, ow, oh, overlay.focus)) overlay.focus = {};
        if (redraw_) scene_->Invalidate();
        if (scene_->Prepare(*engine_, ow, oh, overlay)) {
            scene_->Draw();
            SDL_RenderPresent(renderer_);
            lastFrame_.drawn = true;
        }
        redraw_ = false;
        const double spent = static_cast<double>(SDL_GetPerformanceCounter() - workStart) /
                             static_cast<double>(SDL_GetPerformanceFrequency());
        if (spent < kAheadAfterSeconds) scene_->PrepareAhead(*engine_, ow, oh, kAheadBudgetSeconds);
    }
    lastFrame_.workSeconds = static_cast<double>(SDL_GetPerformanceCounter() - workStart) /
                             static_cast<double>(SDL_GetPerformanceFrequency());
    return true;
}

int SdlHost::Run() {
    if (!ok()) return 1;
    while (RunFrame()) {
    }
    return 0;
}

}  // namespace bv
