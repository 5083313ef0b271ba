#pragma once
// What a screen reader says of the game in the browser: the page's off-screen live region
// takes one line each time what a sighted player sees changes in a way that matters: the
// screen shown, the button the keyboard's focus is on, the board point under the keyboard's
// cursor (its seed and where that seed can go), whose turn it is, each move of either player
// (from which point to which, and the height it made), and the result with its reason. It reads
// the same state the page's tests read, once a frame, and speaks only when a line differs from
// the last one.

#include <nlohmann/json.hpp>
#include <string>

namespace bv {

class MenuScreen;

class LiveRegion {
  public:
    // The new lines to say for the state now (empty when nothing changed), one per line.
    // `focus` is what the keyboard's focus is on, as FocusLine says it.
    std::string Follow(const std::string& screen, const nlohmann::ordered_json& game,
                       const nlohmann::ordered_json& board, const std::string& focus = "");

    // What the focus is on: a button by its caption ("Quick play, button."), or a board point
    // ("CellXY") by what stands there and, for a seed of the player's colour, where it can go
    // ("c2: white seed, height 1, can go to a1, e5."). `board` is a board dump (its cells, and
    // the picked seed with its targets); empty when the node says nothing.
    static std::string FocusLine(const std::string& node, const std::string& caption,
                                 const nlohmann::ordered_json& board,
                                 const std::string& playerColour);

    // A point as a player names it: columns a to f from the left, rows 1 to 6 from the bottom.
    static std::string PointName(int x, int y);
    // The move between two boards (dumps of 6 columns of 6 cells, null for an empty point), as
    // a line, or empty when none is seen.
    static std::string MoveBetween(const nlohmann::ordered_json& before,
                                   const nlohmann::ordered_json& after);

  private:
    std::string screen_, turn_, result_, focus_;
    nlohmann::ordered_json board_;
};

}  // namespace bv
