#pragma once
// The difficulty choice of quick play: "beginner" or "expert" starts a match against the
// computer through the main menu.

#include <string>

#include "platform/Component.h"
#include "platform/Ref.h"

namespace bv {

class SceneNode;

class QuickPlayScreen : public Component {
  public:
    QuickPlayScreen();

    Ref<SceneNode> menuScreen;  // the node carrying the MenuScreen

    void BeginnerButtonPressed();
    void ExpertButtonPressed();

  private:
    void Load(const std::string& difficulty);
};

}  // namespace bv
