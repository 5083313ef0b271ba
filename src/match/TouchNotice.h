#pragma once
// The short line on the board that says why a touch did nothing: a blocked seed, a seed of the
// opponent, a touch out of turn. Its node (the line's backing) shows for kSeconds beside the
// marks and sounds the board gives, and a newer line takes the place of one still shown.

#include <string>

#include "platform/Component.h"
#include "platform/Ref.h"

namespace bv {

class SceneNode;

class TouchNotice : public Component {
  public:
    static constexpr double kSeconds = 2.0;

    TouchNotice();

    Ref<SceneNode> lineTextObject;  // a text label under the component's node

    void Show(const std::string& line);
    void Hide();
    // The line shown now, or "" when none shows.
    std::string Shown() const;
};

}  // namespace bv
