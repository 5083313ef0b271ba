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

// Sizes of the rules list, in interface units: headings and paragraphs, the room a paragraph
// is given per line, and the gap that keeps each heading clear of the paragraph above.
inline constexpr float kRulesWidth = 480;
inline constexpr float kRulesHeadingSize = 28;
inline constexpr float kRulesHeadingHeight = 36;
inline constexpr float kRulesTextSize = 21;
inline constexpr float kRulesLineHeight = 25;
inline constexpr float kRulesLineChars = 42;
inline constexpr float kRulesSectionGap = 20;
// The height given to a paragraph of the rules.
float RulesTextHeight(const std::string& text);

}  // namespace bv
