#pragma once
// The rules screen: how the game is played, in plain words.

#include <memory>
#include <string>
#include <vector>

#include "platform/SceneNode.h"

namespace bv {

class MenuScreen;

std::unique_ptr<SceneNode> BuildRulesScreen(MenuScreen& menu);

// The rules as the screen shows them: a heading and a paragraph per section.
struct RulesSection {
    std::string heading;
    std::string text;
};
const std::vector<RulesSection>& RulesText();

}  // namespace bv
