/*
 * Picks a move for the bot by trying points, many of them drawn at random, against a board model
 * that nothing here changes. Turn ties the steps together: a search by Beginner or Expert,
 * LastResort when that finds no seed, then Target for the destination. What passes between the
 * steps is the seed, the whole-move flag and the random source. The number and order of draws are
 * part of the result, so adding, dropping or swapping one can change the choices that follow.
 */
#include "bot/BotChoice.h"

#include <deque>

#include "platform/RandomSource.h"

namespace bv {

namespace {

constexpr int N = BoardModel::kPoints;

// Whether a touch on `p` would pick the seed there for a move: a seed of the colour on turn,
// dominant.
bool Pairs(const BoardModel& m, BoardPoint p, SeedColour onTurn) {
    // The first test keeps a point whose colour is none from matching when nobody is on turn.
    return onTurn != SeedColour::none && m.At(p).colour == onTurn &&
           m.LineDominance(p) == BoardModel::Dominance::dominant;
}

}  // namespace

BotChoice::SeedSearch BotChoice::Beginner(const BoardModel& m, SeedColour bot, SeedColour onTurn,
                                          bool wantsToMoveSeed, RandomSource& random) {
    SeedSearch out;
    out.wantsToMoveSeed = wantsToMoveSeed;
    int level = 0;
    std::deque<BoardPoint> queue;
    BoardPoint p;
    auto randomPoint = [&] {
        // y is drawn before x, here as in Expert and Target; swapping the two would give other
        // points from the same source.
        p.y = random.IntBelow(N);
        p.x = random.IntBelow(N);
    };
    // Gives 0 when no stack is 1 to 5 high. Stacks of either colour count, as Pairs sorts out the
    // colour later.
    auto tallestEligible = [&] {
        int tallest = 0;
        for (int x = 0; x < N; ++x)
            for (int y = 0; y < N; ++y)
                if (const auto& s = m.At(x, y); !s.empty() && s.height <= 5 && s.height > tallest)
                    tallest = s.height;
        return tallest;
    };

    for (int i = 1; i <= kIterations && !out.seed; ++i) {
        // The point of this try: the tallest seeds first, level by level, then at random. A
        // level that fills the queue tries the previous point once more before it.
        if (level == 1) {
            randomPoint();
        } else if (level >= 2 && !queue.empty()) {
            p = queue.front();
            queue.pop_front();
        } else {
            // With a tallest of 3, the first try queues the 3s, later tries take them one by one,
            // then the 2s are queued, and once the level is 1 each remaining try is random. A
            // level without stacks leaves the queue empty, so the next try steps down again.
            level = level <= 0 ? tallestEligible() : level - 1;
            if (level == 1) {
                randomPoint();
            } else if (level >= 2) {
                for (int x = 0; x < N; ++x)
                    for (int y = 0; y < N; ++y)
                        if (m.At(x, y).height == level) queue.push_back({x, y});
            } else {
                out.log.push_back("Highest Seed value calculation is wrong");
            }
        }

        const BoardModel::Stack& s = m.At(p);
        if (!s.empty() && s.height <= 5) {
            // A draw of 0 out of three means a whole move. The flag is written even when the seed
            // is then refused, so a failed search leaves it as the last eligible try set it.
            if (random.IntBelow(3) == 0) {
                out.wantsToMoveSeed = true;
                if (s.height >= 2 && Pairs(m, p, onTurn)) {
                    out.log.push_back(std::to_string(p.x) + " " + std::to_string(p.y));
                    out.seed = p;
                }
            } else {
                out.wantsToMoveSeed = false;
                // A partner of the bot's colour and the same height lets the seed be tried.
                bool partner = false;
                // The tried point itself is left out, or a lone stack of the bot's colour would
                // count as its own partner.
                for (int x = 0; x < N && !partner; ++x)
                    for (int y = 0; y < N && !partner; ++y) {
                        const auto& t = m.At(x, y);
                        partner =
                            !(BoardPoint{x, y} == p) && t.colour == bot && t.height == s.height;
                    }
                if (partner && Pairs(m, p, onTurn)) out.seed = p;
            }
        }
        // With nobody on turn Pairs refuses every point, so further tries could only use up draws.
        if (onTurn == SeedColour::none) break;
    }
    return out;
}

// Unlike Beginner, each try is a random point, and dominance is tested before the kind of move is
// drawn, so a refused point costs just its two coordinate draws.
BotChoice::SeedSearch BotChoice::Expert(const BoardModel& m, SeedColour bot, SeedColour onTurn,
                                        bool wantsToMoveSeed, RandomSource& random) {
    SeedSearch out;
    out.wantsToMoveSeed = wantsToMoveSeed;
    for (int i = 1; i <= kIterations && !out.seed; ++i) {
        const int y = random.IntBelow(N);
        const int x = random.IntBelow(N);
        const BoardModel::Stack& s = m.At(x, y);
        if (!s.empty() && s.height <= 5 && Pairs(m, {x, y}, onTurn)) {
            for (int qx = 0; qx < N; ++qx) {
                for (int qy = 0; qy < N; ++qy) {
                    const auto& t = m.At(qx, qy);
                    if (t.colour != bot) continue;
                    // Every partner draws the kind of move again: the last one decides.
                    if (t.height == s.height && !(qx == x && qy == y)) {
                        out.seed = BoardPoint{x, y};
                        // Three partners mean three draws, of which the third counts. A seed of
                        // height 1 uses the draw too but never moves whole.
                        const int coin = random.IntBelow(2);
                        out.wantsToMoveSeed = coin == 0 && s.height >= 2;
                    }
                    // Late in the search a seed without partner may still move whole.
                    if (i >= kLateRuleIteration && s.height >= 2 && !out.wantsToMoveSeed &&
                        !out.seed) {
                        // The first stack of the bot's colour in scan order can trigger this, even
                        // the tried seed itself. A partner met later in the scan still draws again
                        // and may turn the flag back to false.
                        out.wantsToMoveSeed = true;
                        out.seed = BoardPoint{x, y};
                    }
                }
            }
        }
        if (onTurn == SeedColour::none) break;
    }
    return out;
}

std::optional<BoardPoint> BotChoice::LastResort(const BoardModel& m, SeedColour bot) {
    BoardPoint best;
    int bestHeight = 0;
    bool anyEmpty = false;
    for (int x = 0; x < N; ++x) {
        for (int y = 0; y < N; ++y) {
            const auto& s = m.At(x, y);
            // The strict comparison keeps the first of equal heights. The searches' limit of 5
            // does not apply here.
            if (s.colour == bot && s.height > bestHeight) {
                best = {x, y};
                bestHeight = s.height;
            } else if (s.empty()) {
                anyEmpty = true;
            }
        }
    }
    // Only the tallest is tested: if a 4 is not dominant the answer is none, even with a dominant
    // 3 elsewhere.
    if (m.At(best).height >= 2 && anyEmpty &&
        m.LineDominanceAs(best, bot) == BoardModel::Dominance::dominant)
        return best;
    return std::nullopt;
}

std::optional<BoardPoint> BotChoice::Target(const BoardModel& m, BoardPoint seed, bool wholeMove,
                                            RandomSource& random) {
    std::optional<BoardPoint> found;
    for (int i = 1; i <= kIterations; ++i) {
        const int y = random.IntBelow(N);
        const int x = random.IntBelow(N);
        const BoardModel::MoveKind kind = m.KindOfMove(seed, {x, y});
        if (wholeMove) {
            // A whole move stops drawing at its first hit, so a hit on try 5 costs 10 draws, while
            // a merge search always costs 8000.
            if (kind == BoardModel::MoveKind::whole) return BoardPoint{x, y};
        } else if (!found && kind == BoardModel::MoveKind::merge) {
            // The draws go on to the end of the count, as the bot's own loop runs it out.
            found = BoardPoint{x, y};
        }
    }
    return found;
}

std::optional<BotChoice::Move> BotChoice::Turn(const BoardModel& position, SeedColour bot,
                                               const std::string& level, bool& wantsToMoveSeed,
                                               RandomSource& random) {
    // The bot counts as the colour on turn here, and any level other than "expert" plays as
    // beginner.
    const SeedSearch search = level == "expert"
                                  ? Expert(position, bot, bot, wantsToMoveSeed, random)
                                  : Beginner(position, bot, bot, wantsToMoveSeed, random);
    wantsToMoveSeed = search.wantsToMoveSeed;
    std::optional<BoardPoint> seed = search.seed;
    if (!seed) {
        seed = LastResort(position, bot);
        if (!seed) return std::nullopt;
        wantsToMoveSeed = true;
    }
    const std::optional<BoardPoint> to = Target(position, *seed, wantsToMoveSeed, random);
    if (!to) return std::nullopt;
    // Cleared only once the move is complete; without a target the flag keeps its value for the
    // caller's next turn.
    wantsToMoveSeed = false;
    return Move{*seed, *to};
}

}  // namespace bv
