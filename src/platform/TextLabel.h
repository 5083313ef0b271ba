#pragma once
// A line (or lines) of text drawn at its node's position.

#include <string>

#include "platform/Component.h"
#include "platform/Types.h"

namespace bv {

class TextLabel : public Component {
  public:
    enum class Align { Left, Center, Right };
    TextLabel() = default;
    explicit TextLabel(std::string text, float fontSize = 32, Color color = {})
        : text(std::move(text)), color(color), fontSize(fontSize) {}
    std::string text;
    Color color;
    float fontSize = 32;
    Align align = Align::Center;
    bool wrap = false;  // wrap within the node's width
};

}  // namespace bv
