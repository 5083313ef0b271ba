#pragma once
// Touches and keys of the window, delivered to the scene: a pointer reaches the topmost shown,
// interactable button or touch area under it (SceneRenderer::TouchTarget). A touch area answers
// as the pointer goes down, and so does a button on the board (a seed is picked the moment a
// finger lands); a button of the interface shows itself pressed while held and answers when the
// pointer is released over it.

#include <string_view>

#include "platform/Ref.h"

namespace bv {

class Engine;
class SceneNode;
class TextInput;

class PointerInput {
  public:
    // Positions are in pixels of the renderer output of size outputW x outputH.
    void Down(Engine& engine, int outputW, int outputH, float x, float y);
    void Up(Engine& engine, int outputW, int outputH, float x, float y);
    // The held button, for its pressed look; null when none is held.
    const SceneNode* pressed() const { return held_.get(); }

    // The back control of the screen shown: the topmost shown, interactable button on a node
    // named "BackButton" or bound to an operation whose name contains "Back" (not a "Confirm") or
    // "Cancel", above any layer that blocks touches. False when there is none.
    static bool PressBack(Engine& engine);
    // The field that receives typing: the topmost shown, interactable text input, or null.
    static TextInput* FocusedInput(Engine& engine);
    static bool Type(Engine& engine, std::string_view utf8);
    static bool Backspace(Engine& engine);
    static bool Submit(Engine& engine);

  private:
    Ref<SceneNode> held_;
};

}  // namespace bv
