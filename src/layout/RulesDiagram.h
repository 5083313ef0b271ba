#pragma once
// A picture of the board for the rules screen: a real board, laid out by the game's own board
// template and judged by its own rules, drawn at a given size. Its position is placed from a
// diagram; then, as the picture needs, one seed is touched (the rules mark what it may do, or
// what blocks it), or one move is played to its end (its two ends stay marked as the last move).
// The picture takes no touches.

#include <memory>
#include <optional>
#include <string>

#include "platform/SceneNode.h"

namespace bv {

struct RulesPoint {
    int x = 0, y = 0;
};

struct RulesDiagramPosition {
    // Six rows, top first, as Grid::SetPosition reads them; empty for the start position.
    std::string position;
    std::optional<RulesPoint> touch;  // the seed touched
    std::optional<RulesPoint> from;   // the move played, from and to
    std::optional<RulesPoint> to;
};

struct RulesDiagram {
    std::unique_ptr<SceneNode> board;  // centred on its node
    // What the picture shows that the rules refused (a blocked seed asked to move, a target
    // that is none); empty when it is all as asked.
    std::string problem;
    // After the move: "A seed of height 6: white wins" when the move decided the match.
    std::string result;
};

// The board at `scale` interface units per board unit (the board is 8.85 units square).
RulesDiagram BuildRulesDiagram(const RulesDiagramPosition& plan, float scale, std::string name);

}  // namespace bv
