#pragma once
// Runs an engine in a real window: a portrait window (540x960 by default, resizable, the content
// scaled to fit with its aspect kept), the real-time clock, frame pacing at the display's rate
// capped at 60 frames a second on exact deadlines while anything moves, and drawing only when the
// picture changed. With nothing moving it sleeps until input or until the engine next has
// something due (Engine::NextDue), so that an idle game costs next to nothing. Each frame: the
// wait, input and room callbacks, the engine's step, then drawing; a frame with time to spare
// then makes a few of the textures that screens not shown yet will need, so that showing a
// screen costs no more than drawing it.
//
// Minimising or hiding the window counts as leaving the app (the engine loses focus, and its
// clock stops unless the app asked to run in the background); losing the keyboard to another
// window does not.

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "hosts/sdl/KeyboardFocus.h"
#include "hosts/sdl/PointerInput.h"
#include "platform/Engine.h"

namespace bv {

class DebugLog;
class PreferenceStore;
class SceneRenderer;
class SdlAudio;
class SdlDevice;
class SdlShare;

class SdlHost {
  public:
    struct Options {
        int width = 540;
        int height = 960;
        std::filesystem::path preferences;  // the preference file; empty for the user's data folder
        uint64_t seed = 0;                  // 0: seeded from entropy
        std::string title = "Brimvale";
        std::ostream* logEcho = nullptr;  // where the debug log's lines are echoed, if anywhere
        // A host on another platform (the browser) supplies its own device services, share
        // sheet and preference store in place of the desktop's; each is optional.
        std::function<std::unique_ptr<SdlDevice>()> makeDevice;
        std::function<std::unique_ptr<SdlShare>()> makeShare;
        std::function<std::unique_ptr<PreferenceStore>(DebugLog&)> makePreferences;
        // The caller paces the frames (the browser calls once per animation frame), so a frame
        // never waits for the next one.
        bool pacedByCaller = false;
        // No worker thread to make the sound clips on as the device opens: each is made after
        // a frame, when first played, so that none delays the first frame.
        bool clipsBetweenFrames = false;
        // Whether what the renderer shows keeps its pixels from one present to the next (the
        // page's canvas, when its GL context preserves its drawing buffer), asked once the
        // renderer exists: then only what changed is drawn again. The software renderer's
        // window surface always keeps them.
        std::function<bool()> keepsPixels;
    };
    explicit SdlHost(Options options);
    ~SdlHost();
    SdlHost(const SdlHost&) = delete;
    SdlHost& operator=(const SdlHost&) = delete;

    // False when there is no window (no display); `error()` says why. The engine exists anyway.
    bool ok() const { return window_ != nullptr; }
    const std::string& error() const { return error_; }
    // The X11 id of the window, for tools that drive it from outside; 0 when it has none (no
    // window, or another video driver). SDL may recreate the window while it sets up its
    // renderer, so only this id, taken afterwards, names the window that is shown.
    uint64_t nativeWindowId() const;

    Engine& engine() { return *engine_; }
    SdlDevice& device() { return *device_; }
    SdlAudio& audio() { return *audio_; }
    SdlShare& share() { return *share_; }
    KeyboardFocus& focus() { return focus_; }
    SDL_Renderer* renderer() { return renderer_; }
    SceneRenderer& scene() { return *scene_; }
    const std::filesystem::path& preferencesPath() const { return prefsPath_; }

    // What the last frame cost, from the end of its wait to the end of its present.
    struct FrameStats {
        double workSeconds = 0;
        bool drawn = false;
    };
    const FrameStats& lastFrame() const { return lastFrame_; }

    // Runs frames until the window is closed or the app quits; the exit status.
    int Run();
    // One frame; false once the host should stop.
    bool RunFrame();

    // Whether the window draws with the software renderer: when SDL_RENDER_DRIVER names it, or,
    // with no driver named, when the machine has no GPU.
    static bool WantsSoftwareRenderer();

    // The user's data folder for the app, with the preference file's name.
    static std::filesystem::path DefaultPreferencesPath();

  private:
    void HandleEvent(const SDL_Event& event);
    void PointerAt(float windowX, float windowY, float& x, float& y) const;
    void SetShown(bool shown);
    int FrameRate() const;
    // How long the host may sleep before its next frame: 0 while anything moves.
    double SecondsUntilDue();
    // Sleeps until the next frame is due: to an exact frame deadline while anything moves, else
    // until input or the next delayed call, timed task or blink of the text cursor.
    void WaitUntilDue();

    Options options_;
    std::string error_;
    std::filesystem::path prefsPath_;
    std::unique_ptr<Engine> engine_;
    SdlDevice* device_ = nullptr;
    SdlAudio* audio_ = nullptr;
    SdlShare* share_ = nullptr;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::unique_ptr<SceneRenderer> scene_;
    PointerInput pointer_;
    KeyboardFocus focus_;
    bool videoStarted_ = false;
    bool running_ = true;
    bool shown_ = true;
    bool redraw_ = true;
    bool textInputOn_ = false;
    uint64_t lastCounter_ = 0;
    uint64_t framesRun_ = 0;
    FrameStats lastFrame_;
    bool moving_ = true;
    // Moving frames fall on a grid of exact frame intervals from the first moving frame:
    // frame n of the grid is due at gridStart_ + n / gridRate_ seconds.
    std::chrono::steady_clock::time_point gridStart_;
    int64_t gridFrame_ = 0;
    int gridRate_ = 0;  // 0: no grid, the next moving frame starts one
};

}  // namespace bv
