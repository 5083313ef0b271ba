#include "layout/BoardLayout.h"

#include <string>

#include "board/Highlighter.h"
#include "board/Seed.h"
#include "layout/Assets.h"
#include "layout/BoardColours.h"
#include "platform/Animator.h"
#include "platform/BoxTouchArea.h"
#include "platform/Button.h"
#include "platform/Sprite.h"
#include "platform/TextLabel.h"

namespace bv {

namespace {

using namespace board_colours;
// The four marks differ in colour and in shape, and each reaches beyond the seed disc
// (kPieceSize) so that it shows round a seed standing on the point: the cells are drawn
// before the seeds.
constexpr Color kCurrentMark{1.0f, 0.84f, 0.15f, 1};      // the picked seed: gold frame
constexpr Color kTargetMark{0.25f, 0.9f, 0.35f, 1};       // a legal target: green ring and dot
constexpr Color kDangerMark{0.95f, 0.2f, 0.2f, 1};        // a blocker: red frame over a red glow
constexpr Color kHintMark{0.3f, 0.6f, 1.0f, 1};           // the hint: blue double frame
constexpr Color kLastMoveMark{0.6f, 0.45f, 0.85f, 0.4f};  // the last move's two ends: lilac wash
constexpr Vec2 kSquareSize{kPointSpacingX, kPointSpacingY};
constexpr Vec2 kPieceSize{1.0f, 0.62f};
constexpr Vec2 kTargetRingSize{1.3f, 1.3f};
constexpr Vec2 kTargetDotSize{0.45f, 0.45f};
constexpr Vec2 kHintInnerFrameSize{1.17f, 1.17f};
constexpr float kLabelFont = 26;

SceneNode* AddSprite(SceneNode& parent, std::string name, std::string_view picture, Color color,
                     Vec2 size, Vec3 position = {}, bool shown = true) {
    SceneNode* n = parent.AddChild(std::move(name));
    n->AddComponent<Sprite>(std::string(picture), color);
    n->SetSize(size);
    n->SetLocalPosition(position);
    n->SetActive(shown);
    return n;
}

void AddCell(SceneNode& holder, Grid& grid, int x, int y) {
    SceneNode* cellNode = holder.AddChild("Cell" + std::to_string(x) + std::to_string(y));
    cellNode->SetSize(kSquareSize);
    auto* cell = cellNode->AddComponent<Highlighter>();
    cell->theGrid = &grid;
    const bool black = (x + y) % 2 == 0;
    AddSprite(*cellNode, "Square", assets::kRect, black ? kBlackSquare : kWhiteSquare, kSquareSize);
    // Drawn under every other mark: a quiet wash over each end of the last move, which shows
    // round the seed standing there.
    cell->lastMoveHighlightObject = AddSprite(*cellNode, "LastMoveHighlight", assets::kRect,
                                              kLastMoveMark, kSquareSize, {}, false);
    cell->currentHighlightObject = AddSprite(*cellNode, "CurrentHighlight", assets::kCellMark,
                                             kCurrentMark, kSquareSize, {}, false);
    // A ring round the seed to merge with; on an empty point the dot in the middle shows too.
    SceneNode* target = AddSprite(*cellNode, "TargetHighlight", assets::kRing, kTargetMark,
                                  kTargetRingSize, {}, false);
    AddSprite(*target, "TargetDot", assets::kCellDot, kTargetMark, kTargetDotSize);
    cell->targetHighlightObject = target;
    SceneNode* danger = AddSprite(*cellNode, "DangerHighlight", assets::kCellMark, kDangerMark,
                                  kSquareSize, {}, false);
    AddSprite(*danger, "DangerGlow", assets::kGlow, kDangerMark, kSquareSize);
    cell->dangerHighlighObject = danger;
    SceneNode* hint =
        AddSprite(*cellNode, "HintHighlight", assets::kCellMark, kHintMark, kSquareSize, {}, false);
    AddSprite(*hint, "HintInnerFrame", assets::kCellMark, kHintMark, kHintInnerFrameSize);
    cell->hintHighlighterObject = hint;
    // The human's touch: answered only in the human's turn (the computer and the online relay
    // call HighlighterButtonPressed directly).
    cellNode->AddComponent<BoxTouchArea>(cell, "HighlighterTouched");
}

void AddSeed(SceneNode& holder, Grid& grid, int x, int y) {
    SceneNode* seedNode = holder.AddChild("Seed" + std::to_string(x) + std::to_string(y));
    seedNode->SetSize({1.1f, 1.1f});
    auto* seed = seedNode->AddComponent<Seed>();
    seed->theGrid = &grid;
    seed->blackSeedSprite = {std::string(assets::kSeedPiece), kBlackPiece};
    seed->whiteSeedSprite = {std::string(assets::kSeedPiece), kWhitePiece};
    seed->seedType((x + y) % 2 == 0 ? "black" : "white");

    for (int i = 0; i < 6; ++i)
        seed->bodyPieces.emplace_back(AddSprite(*seedNode, "BodyPiece" + std::to_string(i),
                                                assets::kSeedPiece, kWhitePiece, kPieceSize, {},
                                                i == 0));

    SceneNode* label = seedNode->AddChild("PieceCount");
    label->AddComponent<TextLabel>("1", kLabelFont);
    label->SetSize({0.9f, 0.5f});
    seed->pieceCountObject = label;

    SceneNode* button = seedNode->AddChild("SeedButton");
    button->SetSize({1.2f, 1.2f});
    button->AddComponent<Button>(seed, "SeedPressedDown");
    seed->seedButtonObject = button;

    SceneNode* pivot = seedNode->AddChild("Pivot");
    pivot->SetLocalPosition({0, 0.2f, 0});
    seed->pivotObject = pivot;

    SceneNode* piece = AddSprite(*seedNode, "MoveSeedAnimation", assets::kSeedPiece, kWhitePiece,
                                 kPieceSize, pivot->localPosition(), false);
    piece->GetComponent<Sprite>()->order = 10;
    SceneNode* pieceLabel = piece->AddChild("Count");
    pieceLabel->AddComponent<TextLabel>("1", kLabelFont);
    pieceLabel->SetSize({0.9f, 0.5f});
    seed->moveSeedAnimationObject = piece;

    SceneNode* effect = seedNode->AddChild("UpdateNumberEffect");
    auto* animator = effect->AddComponent<Animator>();
    animator->AddAnimation("Increase", 0.6f);
    animator->AddAnimation("Decrease", 0.6f);
    animator->AddTrigger("Increase", "Increase");
    animator->AddTrigger("Decrease", "Decrease");
    SceneNode* plus = effect->AddChild("PlusOne");
    plus->AddComponent<TextLabel>("+1", kLabelFont, kTargetMark);
    plus->SetLocalPosition({0, 0.7f, 0});
    plus->SetSize({0.9f, 0.5f});
    plus->SetActive(false);
    SceneNode* minus = effect->AddChild("MinusOne");
    minus->AddComponent<TextLabel>("-1", kLabelFont, kDangerMark);
    minus->SetLocalPosition({0, 0.7f, 0});
    minus->SetSize({0.9f, 0.5f});
    minus->SetActive(false);
    seed->updateNumberEffectObject = effect;

    seed->MatchSeedTypeWithBody();
    seed->SetBodyPiecePosition();
    seed->MatchSeedHeightWithBody();
}

}  // namespace

void PopulateBoard(SceneNode& board, Grid& grid) {
    AddSprite(board, "Frame", assets::kRounded, kFrame,
              {2 * kBoardHalfWidth, 2 * kBoardHalfHeight});

    // Cells before seeds: the seeds draw over their points, and a touch on a seed reaches it.
    SceneNode* cells = board.AddChild("highlighterHolder");
    SceneNode* seeds = board.AddChild("seedHolder");
    grid.highlighterHolder = cells;
    grid.seedHolder = seeds;
    // Child x * 6 + y belongs to point (x, y): column by column, bottom to top.
    for (int x = 0; x < Grid::kPoints; ++x)
        for (int y = 0; y < Grid::kPoints; ++y) {
            AddCell(*cells, grid, x, y);
            AddSeed(*seeds, grid, x, y);
        }

    SceneNode* origin = board.AddChild("bottomLeftPositon");
    origin->SetLocalPosition({-2.5f * kPointSpacingX, -2.5f * kPointSpacingY, 0});
    grid.bottomLeftPositon = origin;
    grid.seedObject = seeds->Child(0);
    grid.xOffset = kPointSpacingX;
    grid.yOffSet = kPointSpacingY;

    // Until the first set-up places them, cells and seeds stand on their points.
    for (int x = 0; x < Grid::kPoints; ++x)
        for (int y = 0; y < Grid::kPoints; ++y) {
            const Vec3 p{origin->localPosition().x + kPointSpacingX * static_cast<float>(x),
                         origin->localPosition().y + kPointSpacingY * static_cast<float>(y), 0};
            cells->Child(static_cast<size_t>(x * Grid::kPoints + y))->SetLocalPosition(p);
            seeds->Child(static_cast<size_t>(x * Grid::kPoints + y))->SetLocalPosition(p);
        }
}

}  // namespace bv
