#include "hosts/sdl/AppIcon.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "hosts/sdl/PictureMaker.h"
#include "layout/Assets.h"
#include "layout/BoardColours.h"

namespace bv {

namespace {

Uint8 Channel(float c) { return static_cast<Uint8>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255)); }

// Blends the named picture, tinted, over `rect` of `target`.
bool Paint(SDL_Surface* target, std::string_view picture, SDL_Rect rect, Color tint,
           float cornerPixels = 0) {
    // The picture is made in grey levels, so the colour modulation below turns it into shades of
    // the tint.
    SDL_Surface* shape = PictureMaker::Make(picture, rect.w, rect.h, cornerPixels);
    if (!shape) return false;
    SDL_SetSurfaceBlendMode(shape, SDL_BLENDMODE_BLEND);
    SDL_SetSurfaceColorMod(shape, Channel(tint.r), Channel(tint.g), Channel(tint.b));
    const bool ok = SDL_BlitSurface(shape, nullptr, target, &rect) == 0;
    SDL_FreeSurface(shape);
    return ok;
}

// Rounds to whole pixels but never to zero, so thin parts survive in small icons.
int Part(int size, float fraction) {
    return std::max(1, static_cast<int>(std::lround(static_cast<float>(size) * fraction)));
}

}  // namespace

SDL_Surface* AppIcon::Make(int size) {
    size = std::max(16, size);
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!icon) return nullptr;
    // Pixels outside the frame's rounded corners are never painted and stay transparent.
    SDL_FillRect(icon, nullptr, SDL_MapRGBA(icon->format, 0, 0, 0, 0));
    const float corner = static_cast<float>(size) * 0.2f;
    const int inset = Part(size, 0.1f);
    const int point = size - 2 * inset;
    bool ok = Paint(icon, assets::kRounded, {0, 0, size, size}, board_colours::kFrame, corner) &&
              Paint(icon, assets::kRounded, {inset, inset, point, point},
                    board_colours::kWhiteSquare, corner * 0.6f);
    // The pieces in the board's proportions, the lowest first, each one step above the last.
    const int w = Part(size, 0.62f);
    // At size 100 the inset is 10, a piece is 62 by 38 and the step is 13, which puts the tops of
    // the three pieces at 46, 33 and 20.
    const int h = Part(size, 0.62f * 0.62f);
    const int step = Part(size, 0.13f);
    for (int i = 0; i < 3 && ok; ++i)
        ok = Paint(icon, assets::kSeedPiece,
                   {(size - w) / 2, size - inset - h - i * step - step / 2, w, h},
                   board_colours::kWhitePiece);
    // The first layer that fails stops the painting, and the half-drawn icon is freed rather than
    // returned.
    if (!ok) {
        SDL_FreeSurface(icon);
        return nullptr;
    }
    return icon;
}

SDL_Surface* AppIcon::MakeMaskable(int size) {
    size = std::max(16, size);
    SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!icon) return nullptr;
    const Color frame = board_colours::kFrame;
    SDL_FillRect(
        icon, nullptr,
        SDL_MapRGBA(icon->format, Channel(frame.r), Channel(frame.g), Channel(frame.b), 255));
    // A rounded square of side s reaches 0.62 s from its middle (its corners' radius is a fifth
    // of its side), which stays inside the circle of 0.4 of the whole at s = 0.64.
    const int inner = Part(size, 0.64f);
    SDL_Surface* picture = Make(inner);
    if (!picture) {
        SDL_FreeSurface(icon);
        return nullptr;
    }
    SDL_SetSurfaceBlendMode(picture, SDL_BLENDMODE_BLEND);
    SDL_Rect at{(size - inner) / 2, (size - inner) / 2, inner, inner};
    const bool ok = SDL_BlitSurface(picture, nullptr, icon, &at) == 0;
    SDL_FreeSurface(picture);
    if (!ok) {
        SDL_FreeSurface(icon);
        return nullptr;
    }
    return icon;
}

}  // namespace bv
