#pragma once
// Play with the keyboard alone, in the window and in the browser: Tab and Shift+Tab (and the
// arrows, off the board) move a visible focus from one button a finger could reach to the
// next, in reading order; the board is one stop, where the arrows move a cursor over its 36
// points. Enter and Space press what has the focus as a finger would: a button, a seed (which
// picks it) or a point (which takes the picked seed there). The focus shows only once a key
// moved it, and goes when what it was on no longer shows.

#include <SDL.h>

#include "platform/Ref.h"

namespace bv {

class Engine;
class PointerInput;
class SceneNode;

class KeyboardFocus {
  public:
    enum class Step { Next, Previous, Left, Right, Up, Down };

    // Moves the focus; the output is the renderer's, of outputW x outputH pixels.
    void Move(Engine& engine, int outputW, int outputH, Step step);
    // Presses what has the focus, through `pointer`; false when nothing has it.
    bool Press(Engine& engine, int outputW, int outputH, PointerInput& pointer);
    // Where to draw the focus now, in output pixels; false when it shows nowhere.
    bool Rect(Engine& engine, int outputW, int outputH, SDL_FRect& rect);

    // The focused button's node, or the board point's cell ("CellXY"); null for none.
    SceneNode* focused() const { return node_.get(); }

  private:
    Ref<SceneNode> node_;
    int cursorX_ = 0, cursorY_ = 0;  // the board point last under the cursor
};

}  // namespace bv
