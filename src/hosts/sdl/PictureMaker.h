#pragma once
// Draws the game's named pictures in code, as white shapes with alpha (and grey shading where a
// picture needs depth), so that a tint by the widget's colour gives the final look. Each picture
// is drawn once per pixel size and kept as a texture by the renderer.

#include <SDL.h>

#include <string>
#include <string_view>

namespace bv {

class PictureMaker {
  public:
    // Whether the name is one this host can draw; any other name is drawn as a rectangle.
    static bool Knows(std::string_view name);
    // A new ARGB surface of w by h pixels (the caller frees it); null if SDL cannot make one.
    // `cornerPixels` rounds the corners of "rect" and "rounded" pictures.
    static SDL_Surface* Make(std::string_view name, int w, int h, float cornerPixels);
};

}  // namespace bv
