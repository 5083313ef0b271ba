#pragma once
// The board template: the board node with its Grid component, the 36 highlight cells and the
// 36 seeds with all their pieces, and the marker of point (0, 0).
//
// World placement: the board is centred on its own node. Point (x, y) stands at
// (-3.5625 + 1.425 x, -3.55 + 1.42 y) relative to it, and the squares reach
// kBoardHalfWidth / kBoardHalfHeight from the centre. A portrait camera (9:16) shows the whole
// board when its orthographicSize is at least kMinOrthographicSize.

#include <memory>
#include <string>

#include "board/Grid.h"
#include "platform/Engine.h"
#include "platform/SceneNode.h"

namespace bv {

inline constexpr const char* kBoardNodeName = "Grid";
inline constexpr float kPointSpacingX = 1.425f;
inline constexpr float kPointSpacingY = 1.42f;
inline constexpr float kBoardHalfWidth = 3 * kPointSpacingX + 0.15f;
inline constexpr float kBoardHalfHeight = 3 * kPointSpacingY + 0.15f;
inline constexpr float kMinOrthographicSize = kBoardHalfWidth * 16.0f / 9.0f;
inline constexpr float kSuggestedOrthographicSize = 8.0f;

// Fills `board`, which already carries `grid`, with the holders, cells, seeds and marker, and
// wires every field of the board, its seeds and its cells (the match controller is left to the
// game screen, which sets `grid.theGameManager`).
void PopulateBoard(SceneNode& board, Grid& grid);

// The board node named "Grid" with a board component of type GridT (Grid, or a board derived
// from it). Usable directly as an engine template builder.
template <class GridT = Grid>
std::unique_ptr<SceneNode> BuildBoard(Engine& /*engine*/) {
    auto board = std::make_unique<SceneNode>(kBoardNodeName);
    GridT* grid = board->template AddComponent<GridT>();
    PopulateBoard(*board, *grid);
    return board;
}

}  // namespace bv
