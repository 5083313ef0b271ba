#pragma once
// The computer opponent's choices as pure functions of a position and a random source: the
// seed it picks at each level, whether it means to move that seed whole, and the target it
// then takes. They draw from the random source exactly as the bot's turn does, draw for draw,
// so the bot on the screen and a game played on the model alone (the bench) choose the same.

#include <optional>
#include <string>
#include <vector>

#include "board/BoardModel.h"

namespace bv {

class RandomSource;

class BotChoice {
  public:
    static constexpr int kIterations = 4000;
    static constexpr int kLateRuleIteration = 3001;

    // What a seed choice found. `wantsToMoveSeed` is the bot's flag after the search, which
    // outlives a search that found nothing.
    struct SeedSearch {
        std::optional<BoardPoint> seed;
        bool wantsToMoveSeed = false;
        std::vector<std::string> log;
    };

    // The two levels' main loops for the bot playing `bot`. `onTurn` is the colour the match
    // has on turn: a touch picks only a seed of that colour, and with none on turn the loop
    // stops after one try. `wantsToMoveSeed` is the flag as the previous turn left it.
    static SeedSearch Beginner(const BoardModel& position, SeedColour bot, SeedColour onTurn,
                               bool wantsToMoveSeed, RandomSource& random);
    static SeedSearch Expert(const BoardModel& position, SeedColour bot, SeedColour onTurn,
                             bool wantsToMoveSeed, RandomSource& random);
    // The scan both levels fall back on: the bot's tallest seed (the first of equals), moved
    // whole, when it is at least 2 high, dominant, and some point is empty.
    static std::optional<BoardPoint> LastResort(const BoardModel& position, SeedColour bot);
    // Where the picked seed goes: the first random point that is an empty point of its colour
    // (a whole move) or one of its merge targets. None after 4000 draws without one.
    static std::optional<BoardPoint> Target(const BoardModel& position, BoardPoint seed,
                                            bool wholeMove, RandomSource& random);

    // One move of the bot's turn as a whole: the seed choice of `level` ("beginner" or
    // "expert"), the last resort, then the target. None when the bot would concede.
    struct Move {
        BoardPoint from, to;
    };
    static std::optional<Move> Turn(const BoardModel& position, SeedColour bot,
                                    const std::string& level, bool& wantsToMoveSeed,
                                    RandomSource& random);
};

}  // namespace bv
