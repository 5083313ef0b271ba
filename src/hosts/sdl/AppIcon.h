#pragma once
// The game's icon, drawn with the game's own pictures and colours: a stack of three white seed
// pieces on a light point of the board, in the board's dark frame. The window shows it, and the
// build writes it out as the installed icon (brimvale --icon) and as the browser page's icons.

#include <SDL.h>

namespace bv {

class AppIcon {
  public:
    // A new ARGB surface of size by size pixels, at least 16 (the caller frees it); null if SDL
    // cannot make one.
    static SDL_Surface* Make(int size);
    // The same icon for platforms that cut their own shape out of it (a phone's launcher): the
    // frame's colour to every edge, the icon inside the circle every such shape keeps (the
    // middle four fifths).
    static SDL_Surface* MakeMaskable(int size);
};

}  // namespace bv
