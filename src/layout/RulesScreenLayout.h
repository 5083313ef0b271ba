#pragma once
// The rules screen: how the game is played, in plain words, a page at a time, each page with a
// picture of a real position on the board.

#include <memory>
#include <string>
#include <vector>

#include "layout/RulesDiagram.h"
#include "platform/SceneNode.h"

namespace bv {

class MenuScreen;

std::unique_ptr<SceneNode> BuildRulesScreen(MenuScreen& menu);

// A page of the rules: a heading, a paragraph, the picture and the line under the picture (for
// a move that decides the match, the picture's own result line follows it).
struct RulesPage {
    std::string heading;
    std::string text;
    RulesDiagramPosition diagram;
    std::string caption;
};
const std::vector<RulesPage>& RulesPages();

// Sizes of a page, in interface units: headings and paragraphs, the room a paragraph is given
// per line, and the picture's scale (interface units per board unit).
inline constexpr float kRulesWidth = 480;
inline constexpr float kRulesHeadingSize = 30;
inline constexpr float kRulesHeadingHeight = 40;
inline constexpr float kRulesTextSize = 22;
inline constexpr float kRulesCaptionSize = 24;
inline constexpr float kRulesLineHeight = 26;
inline constexpr float kRulesLineChars = 40;
inline constexpr float kRulesDiagramScale = 40;
// The height given to a paragraph of the rules.
float RulesTextHeight(const std::string& text);

}  // namespace bv
