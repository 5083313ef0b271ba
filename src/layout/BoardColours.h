#pragma once
// The board's colours: its frame, the two colours of its points and of its pieces. The board
// template paints with them, and the window host draws the game's icon in them.

#include "platform/Types.h"

namespace bv::board_colours {

inline constexpr Color kFrame{0.23f, 0.16f, 0.11f, 1};
inline constexpr Color kBlackSquare{0.42f, 0.29f, 0.19f, 1};
inline constexpr Color kWhiteSquare{0.86f, 0.75f, 0.56f, 1};
inline constexpr Color kBlackPiece{0.13f, 0.13f, 0.15f, 1};
inline constexpr Color kWhitePiece{0.97f, 0.96f, 0.92f, 1};

}  // namespace bv::board_colours
