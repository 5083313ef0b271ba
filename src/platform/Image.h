#pragma once
// A filled rectangle (optionally a named picture) of its node's size, tinted by a colour.

#include <string>

#include "platform/Component.h"
#include "platform/Types.h"

namespace bv {

class Image : public Component {
  public:
    Image() = default;
    explicit Image(Color color, std::string picture = {})
        : picture(std::move(picture)), color(color) {}
    std::string picture;
    Color color;
    // The picture's own colour, which `color` tints: a button whose tint is white or grey (lit
    // or dimmed) keeps its own colour under it.
    Color base{1, 1, 1, 1};
    bool enabled = true;         // a disabled image is not drawn
    bool blocksTouches = false;  // a panel that keeps touches from what lies under it
    float cornerRadius = 0;
};

}  // namespace bv
