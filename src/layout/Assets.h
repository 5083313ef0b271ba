#pragma once
// The names of every picture and sound clip the layouts use. No binary asset ships with the
// game: the window host draws each picture in code and synthesises each clip at start, by these
// names, and the headless host ignores them. A layout tints a picture with its widget's colour.

#include <string_view>

namespace bv::assets {

// Pictures (Sprite::picture, Image::picture). An Image with no picture is a plain rectangle.
inline constexpr std::string_view kRect = "rect";             // filled rectangle
inline constexpr std::string_view kRounded = "rounded";       // rectangle, rounded corners
inline constexpr std::string_view kCircle = "circle";         // filled disc
inline constexpr std::string_view kRing = "ring";             // circle outline
inline constexpr std::string_view kSeedPiece = "seed-piece";  // one piece of a seed's stack
inline constexpr std::string_view kCellMark = "cell-mark";    // square mark on a point
inline constexpr std::string_view kCellDot = "cell-dot";      // small dot on a point
inline constexpr std::string_view kGlow = "glow";             // soft radial glow
inline constexpr std::string_view kArrowLeft = "arrow-left";  // back control
inline constexpr std::string_view kCheck = "check";           // tick of a toggle
inline constexpr std::string_view kSpinner = "spinner";       // progress, turns while shown
inline constexpr std::string_view kBar = "bar";               // progress bar; fills by its
                                                              // Animator's Progress()

// Sound clips (SoundSource::clip).
inline constexpr std::string_view kClipButton = "button";
inline constexpr std::string_view kClipMusic = "music";
inline constexpr std::string_view kClipSeedDropped = "seedDropped";
inline constexpr std::string_view kClipSeedPicked = "seedPicked";
inline constexpr std::string_view kClipWinLoss = "winLoss";
inline constexpr std::string_view kClipSelectSeed = "selectSeed";
inline constexpr std::string_view kClipChangePlayState = "changePlayState";
inline constexpr std::string_view kClipSeedCantMove = "seedCantMove";
inline constexpr std::string_view kClipLastInput = "lastInput";

}  // namespace bv::assets
