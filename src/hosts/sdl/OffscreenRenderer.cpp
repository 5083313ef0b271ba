/*
 * Owns a memory surface, a software renderer that draws into it and a scene renderer on top, built
 * in that order. The first failure stops construction with the reason in `error_`, and the missing
 * scene is what makes ok() false. After Render, Pixel and SavePng read the frame straight from the
 * surface.
 */
#include "hosts/sdl/OffscreenRenderer.h"

#include <SDL_image.h>

#include "platform/DebugLog.h"

namespace bv {

OffscreenRenderer::OffscreenRenderer(int width, int height, DebugLog& log)
    : width_(width), height_(height) {
    surface_ = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface_) {
        error_ = std::string("no surface: ") + SDL_GetError();
        return;
    }
    renderer_ = SDL_CreateSoftwareRenderer(surface_);
    if (!renderer_) {
        error_ = std::string("no software renderer: ") + SDL_GetError();
        return;
    }
    scene_ = std::make_unique<SceneRenderer>(renderer_, log);
}

OffscreenRenderer::~OffscreenRenderer() {
    // Torn down in reverse: the scene was given the renderer, and the renderer draws into the
    // surface.
    scene_.reset();
    if (renderer_) SDL_DestroyRenderer(renderer_);
    if (surface_) SDL_FreeSurface(surface_);
}

void OffscreenRenderer::Render(Engine& engine, const SceneRenderer::Overlay& overlay) {
    if (!ok()) return;
    scene_->Prepare(engine, width_, height_, overlay);
    scene_->Draw();
    // Presenting makes SDL carry out any drawing it still has queued, so the surface holds the
    // whole frame.
    SDL_RenderPresent(renderer_);
}

SDL_Color OffscreenRenderer::Pixel(int x, int y) const {
    if (!surface_ || x < 0 || y < 0 || x >= width_ || y >= height_) return {0, 0, 0, 0};
    // The pitch is in bytes and may exceed four times the width, so the row is found in bytes
    // before indexing by pixel.
    const auto* row = static_cast<const Uint8*>(surface_->pixels) + y * surface_->pitch;
    Uint32 value = reinterpret_cast<const Uint32*>(row)[x];
    SDL_Color c;
    SDL_GetRGBA(value, surface_->format, &c.r, &c.g, &c.b, &c.a);
    return c;
}

bool OffscreenRenderer::SavePng(const std::string& path, std::string& error) const {
    if (!surface_) {
        error = error_;
        return false;
    }
    if (IMG_SavePNG(surface_, path.c_str()) != 0) {
        error = std::string("cannot write ") + path + ": " + IMG_GetError();
        return false;
    }
    return true;
}

}  // namespace bv
