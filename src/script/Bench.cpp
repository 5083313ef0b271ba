/*
 * Plays whole games without a screen and folds every move and ending into one 64-bit hash. Run
 * plays 24 seeds with 4 pairings, 96 games, and Line prints its result. The order of seeds,
 * pairings and mixed values is part of the digest, so reordering the loops changes it even when
 * every game stays the same.
 */
#include "script/Bench.h"

#include <cstdio>

#include "board/BoardModel.h"
#include "bot/BotChoice.h"
#include "platform/SeededRandom.h"

namespace bv {

namespace {

constexpr int kSeeds = 24;
constexpr int kMoveLimit = 1000;
// Each seed is played by every pairing of levels, white first.
constexpr const char* kPairings[][2] = {
    {"beginner", "beginner"}, {"expert", "expert"}, {"beginner", "expert"}, {"expert", "beginner"}};

// FNV-1a, 64 bits: small, fixed, the same on every platform.
void Mix(std::uint64_t& h, int value) {
    // Only the low byte goes in, so values must fit 0 to 255 to stay distinct.
    h ^= static_cast<std::uint8_t>(value);
    h *= 1099511628211ull;
}

}  // namespace

Bench::Result Bench::Run() {
    Result r;
    r.digest = 14695981039346656037ull;
    for (int seed = 1; seed <= kSeeds; ++seed) {
        for (const auto& levels : kPairings) {
            // Made anew for each game, so that one game's draws cannot shift the next one's.
            SeededRandom random(static_cast<std::uint64_t>(seed));
            BoardModel position = BoardModel::Start();
            SeedColour side = SeedColour::white;
            bool wantsToMove[2] = {false, false};
            int moves = 0;
            BoardModel::Outcome outcome = BoardModel::Outcome::none;
            // A game that reaches the limit ends with outcome none, so it is mixed in as 10 plus
            // the side on turn, like a concession.
            for (; moves < kMoveLimit; ++moves) {
                outcome = position.ScanFor(SeedColour::white).outcome;
                if (outcome != BoardModel::Outcome::none) break;
                const int i = side == SeedColour::white ? 0 : 1;
                const auto move =
                    BotChoice::Turn(position, side, levels[i], wantsToMove[i], random);
                if (!move) break;  // the side on turn concedes
                for (int v : {move->from.x, move->from.y, move->to.x, move->to.y}) Mix(r.digest, v);
                position = position.AfterMove(move->from, move->to);
                side = Opposite(side);
            }
            // How the game ended: the scan's outcome, or the colour that conceded.
            Mix(r.digest, outcome == BoardModel::Outcome::none ? 10 + static_cast<int>(side)
                                                               : static_cast<int>(outcome));
            r.moves += moves;
            ++r.games;
        }
    }
    return r;
}

std::string Bench::Line(const Result& result) {
    // 16 hex digits and the terminating zero.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(result.digest));
    return "bench: " + std::to_string(result.games) + " games, " + std::to_string(result.moves) +
           " moves, digest " + hex;
}

}  // namespace bv
