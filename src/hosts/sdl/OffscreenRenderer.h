#pragma once
// Draws an engine's scene into a memory surface with SDL's software renderer: no display, no
// window. For screenshots, pixel tests and benchmarks.

#include <SDL.h>

#include <memory>
#include <string>

#include "hosts/sdl/SceneRenderer.h"

namespace bv {

class DebugLog;
class Engine;

class OffscreenRenderer {
  public:
    OffscreenRenderer(int width, int height, DebugLog& log);
    ~OffscreenRenderer();
    OffscreenRenderer(const OffscreenRenderer&) = delete;
    OffscreenRenderer& operator=(const OffscreenRenderer&) = delete;

    // False when SDL could not make the surface or renderer; `error()` says why.
    bool ok() const { return scene_ != nullptr; }
    const std::string& error() const { return error_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Draws the scene as it is now (always, changed or not).
    void Render(Engine& engine, const SceneRenderer::Overlay& overlay = {});
    SDL_Color Pixel(int x, int y) const;
    // Writes the last drawn frame as PNG; false with `error` set when it cannot.
    bool SavePng(const std::string& path, std::string& error) const;

    SceneRenderer& scene() { return *scene_; }
    SDL_Surface* surface() const { return surface_; }

  private:
    int width_;
    int height_;
    SDL_Surface* surface_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    std::unique_ptr<SceneRenderer> scene_;
    std::string error_;
};

}  // namespace bv
