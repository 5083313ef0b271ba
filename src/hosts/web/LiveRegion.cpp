/*
 * Turns successive snapshots of the game into spoken lines by comparing each with what the last
 * call to Follow remembered. Follow keeps the last screen, board, turn, result and focus line, and
 * updates each one even when the change has nothing to say. The other functions keep no state:
 * MoveBetween works out a move from two boards alone, and FocusLine words the focused node, its
 * result being handed to Follow by the caller.
 */
#include "hosts/web/LiveRegion.h"

#include <cctype>
#include <vector>

#include "board/BoardModel.h"

namespace bv {

namespace {

using Json = nlohmann::ordered_json;

std::string ScreenLine(const std::string& screen) {
    static const std::pair<const char*, const char*> kNames[] = {
        {"loading", "Brimvale is starting."},
        {"menu", "Main menu."},
        {"quickplay", "Quick play: choose the computer's level."},
        {"online", "Online play."},
        {"stats", "Statistics."},
        {"rules", "Rules."},
        {"settings", "Settings."},
        {"game", "The board."},
        {"disconnected", "The other player has left."},
    };
    for (const auto& [name, line] : kNames)
        if (screen == name) return line;
    // A screen without a line stays silent, yet Follow still remembers it, so coming back to a
    // listed one is spoken again.
    return "";
}

int Height(const Json& cell) { return cell.is_object() ? cell.value("height", 0) : 0; }

std::string Colour(const Json& cell) {
    return cell.is_object() ? cell.value("type", std::string()) : std::string();
}

// The position of a board dump's cells, for the rules' own answer of where a seed can go.
bool ModelOf(const Json& cells, BoardModel& out) {
    // Points are only added to the model, never cleared, so it has to come in empty; after false
    // it may be partly filled.
    if (!cells.is_array() || cells.size() != 6) return false;
    for (int x = 0; x < 6; ++x) {
        if (!cells[x].is_array() || cells[x].size() != 6) return false;
        for (int y = 0; y < 6; ++y) {
            const int h = Height(cells[x][y]);
            const SeedColour c = ColourFromName(Colour(cells[x][y]));
            if (h > 0 && c != SeedColour::none) out.Put(x, y, {c, h});
        }
    }
    return true;
}

bool Listed(const Json& points, int x, int y) {
    if (!points.is_array()) return false;
    for (const Json& p : points)
        if (p.is_array() && p.size() == 2 && p[0] == x && p[1] == y) return true;
    return false;
}

}  // namespace

std::string LiveRegion::FocusLine(const std::string& node, const std::string& caption,
                                  const Json& board, const std::string& playerColour) {
    // Exactly six characters, so "Cell23" is column 2, row 3, spoken as "c4". A digit of 6 to 9
    // passes here and is turned away by OnBoard below.
    const bool cell = node.size() == 6 && node.compare(0, 4, "Cell") == 0 &&
                      std::isdigit(static_cast<unsigned char>(node[4])) &&
                      std::isdigit(static_cast<unsigned char>(node[5]));
    if (!cell) return caption.empty() ? "" : caption + ", button.";
    const int x = node[4] - '0', y = node[5] - '0';
    // The JSON library's value() throws on anything but an object, so this check has to come
    // before the lookups.
    if (!board.is_object()) return "";
    const Json cells = board.value("board", Json());
    BoardModel model;
    if (!BoardModel::OnBoard(x, y) || !ModelOf(cells, model)) return "";
    std::string line = PointName(x, y) + ": ";
    const BoardModel::Stack& here = model.At(x, y);
    const Json picked = board.value("current", Json());  // board is an object here
    if (here.empty()) {
        line += "empty";
    } else {
        line +=
            std::string(ColourName(here.colour)) + " seed, height " + std::to_string(here.height);
        // Only the player's own seeds tell where they can go. Having no targets is told before
        // being blocked, so a seed that has targets but may not move is "blocked" and its places
        // are left out.
        if (ColourName(here.colour) == playerColour) {
            std::string places;
            for (const BoardPoint& t : model.Targets({x, y}))
                places += (places.empty() ? "" : ", ") + PointName(t.x, t.y);
            if (Listed(picked, x, y)) line += ", picked";
            if (places.empty())
                line += ", has nowhere to go";
            else if (!model.MayMove({x, y}))
                line += ", blocked";
            else
                line += ", can go to " + places;
        }
    }
    // Outside the branches above because an empty point can be a target too: "c4: empty, a target
    // of the picked seed."
    if (Listed(board.value("targets", Json()), x, y)) line += ", a target of the picked seed";
    return line + ".";
}

// Both indexes count from 0, so (2, 3) is "c4"; the range is not checked here.
std::string LiveRegion::PointName(int x, int y) {
    return std::string(1, static_cast<char>('a' + x)) + std::to_string(y + 1);
}

std::string LiveRegion::MoveBetween(const Json& before, const Json& after) {
    if (!before.is_array() || !after.is_array() || before.size() != 6 || after.size() != 6)
        return "";
    // A move takes from one point (one piece, or the whole seed) and gives to another.
    int fromX = -1, fromY = -1, toX = -1, toY = -1;
    std::string colour;
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 6; ++y) {
            const Json& was = before[x][y];
            const Json& now = after[x][y];
            const int a = Height(was), b = Height(now);
            // Height alone is not enough: a point whose colour changed at the same height also
            // counts, as the receiving one.
            if (a == b && Colour(was) == Colour(now)) continue;
            if (b < a) {
                fromX = x, fromY = y;
                // Taken from the board before the move, since a point left empty has no colour
                // afterwards.
                colour = Colour(was);
            } else {
                toX = x, toY = y;
            }
        }
    // A move needs both a losing and a receiving point, so a board that only gained or only lost
    // seeds gives no line.
    if (fromX < 0 || toX < 0) return "";
    const int height = Height(after[toX][toY]);
    // Whole means the source is now empty and the destination was empty before. A seed of height 1
    // put on one of height 2 empties its source but is told as "now height 3".
    const bool whole = Height(after[fromX][fromY]) == 0 && Height(before[toX][toY]) == 0;
    std::string line = (colour.empty() ? std::string("A seed") : colour) + " " +
                       PointName(fromX, fromY) + " to " + PointName(toX, toY);
    line += whole ? ", the whole seed moves" : ", now height " + std::to_string(height);
    line[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(line[0])));
    return line + ".";
}

std::string LiveRegion::Follow(const std::string& screen, const Json& game, const Json& board,
                               const std::string& focus) {
    std::vector<std::string> lines;
    if (screen != screen_) {
        screen_ = screen;
        const std::string line = ScreenLine(screen);
        if (!line.empty()) lines.push_back(line);
    }
    const Json cells = board.is_object() && board.contains("board") ? board["board"] : Json();
    // The first board after none is only remembered: without an earlier one there is no move to
    // tell.
    if (cells.is_array() && board_.is_array()) {
        const std::string move = MoveBetween(board_, cells);
        if (!move.empty()) lines.push_back(move);
    }
    // When the board goes away this clears the remembered one, so the next game is not compared
    // with the last position of this one.
    if (cells.is_array() || !board_.is_null()) board_ = cells;

    std::string turn, result;
    if (game.is_object()) {
        const std::string state = game.value("gameState", std::string());
        const std::string colour = game.value("playerSeedType", std::string());
        if (state == "playerPlaying")
            turn = "Your turn" + (colour.empty() ? std::string() : ", you play " + colour) + ".";
        else if (state == "enemyPlaying")
            turn = "The opponent's turn.";
        else if (state == "seedSelection")
            turn = "Choose your colour.";
        const std::string reason = game.value("resultReason", std::string());
        if (state == "win") result = "You won" + (reason.empty() ? "" : ": " + reason) + ".";
        if (state == "gameOver") result = "You lost" + (reason.empty() ? "" : ": " + reason) + ".";
    }
    // The line is empty in states without a turn, which resets the memory: the same turn line is
    // spoken again when play resumes.
    if (turn != turn_) {
        turn_ = turn;
        if (!turn.empty()) lines.push_back(turn);
    }
    // Leaving the won or lost state empties this, so a second win for the same reason is still
    // announced.
    if (result != result_) {
        result_ = result;
        if (!result.empty()) lines.push_back(result);
    }
    // Last, so that a move's line comes before what the cursor's point now holds.
    if (focus != focus_) {
        // Losing the focus is remembered as well, so returning to the same button says it again.
        focus_ = focus;
        if (!focus.empty()) lines.push_back(focus);
    }
    std::string out;
    // Line feeds go only between lines, so the result has no blank line at its end.
    for (const std::string& line : lines) out += (out.empty() ? "" : "\n") + line;
    return out;
}

}  // namespace bv
