#pragma once
// The bench signature: a fixed set of computer-against-computer games from fixed seeds, played
// on the rules model with both levels' choices, and one digest of every move. A change to the
// rules or to a computer level's choices changes the digest, which the repository keeps; a
// change meant to alter the games updates the kept value with it.

#include <cstdint>
#include <string>

namespace bv {

class Bench {
  public:
    struct Result {
        int games = 0;
        int moves = 0;
        std::uint64_t digest = 0;
    };
    static Result Run();
    // "bench: G games, M moves, digest HEX"
    static std::string Line(const Result& result);
};

}  // namespace bv
