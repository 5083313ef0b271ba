#pragma once
// A picture drawn at its node's position, tinted by a colour. Pictures are named; the window
// host draws each name in code.

#include <string>

#include "platform/Component.h"
#include "platform/Types.h"

namespace bv {

class Sprite : public Component {
  public:
    Sprite() = default;
    explicit Sprite(std::string picture, Color color = {})
        : picture(std::move(picture)), color(color) {}
    std::string picture;
    Color color;
    int order = 0;  // drawn above sprites of lower order among siblings' drawings
};

}  // namespace bv
