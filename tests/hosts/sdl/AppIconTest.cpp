#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "hosts/sdl/AppIcon.h"
#include "layout/BoardColours.h"

namespace bv {
namespace {

SDL_Color At(SDL_Surface* s, float fx, float fy) {
    const int x = static_cast<int>(fx * static_cast<float>(s->w));
    const int y = static_cast<int>(fy * static_cast<float>(s->h));
    Uint32 value = static_cast<Uint32*>(s->pixels)[y * (s->pitch / 4) + x];
    SDL_Color c;
    SDL_GetRGBA(value, s->format, &c.r, &c.g, &c.b, &c.a);
    return c;
}

std::string Describe(SDL_Color c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
           ", " + std::to_string(c.a) + ")";
}

// Opaque, and within a few steps of 255 per channel of the expected colour.
::testing::AssertionResult Near(SDL_Color got, Color want) {
    auto ch = [](float v) { return static_cast<int>(std::lround(v * 255)); };
    if (got.a == 255 && std::abs(got.r - ch(want.r)) <= 3 && std::abs(got.g - ch(want.g)) <= 3 &&
        std::abs(got.b - ch(want.b)) <= 3)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected (" << ch(want.r) << ", " << ch(want.g) << ", "
                                         << ch(want.b) << ", 255), got " << Describe(got);
}

// The icon at the window's size and at the installed one: the board's frame round a light
// point, the face of the top piece in the white pieces' colour, and transparent corners.
TEST(AppIconTest, DrawsTheStackOnAPointInTheFrameAtEverySize) {
    struct Place {
        const char* what;
        float x, y;
        Color colour;
    };
    const Place places[] = {
        {"frame, left", 0.05f, 0.5f, board_colours::kFrame},
        {"frame, bottom", 0.5f, 0.96f, board_colours::kFrame},
        {"point, left of the stack", 0.14f, 0.5f, board_colours::kWhiteSquare},
        {"point, over the stack", 0.5f, 0.14f, board_colours::kWhiteSquare},
        {"top piece's face", 0.5f, 0.38f, board_colours::kWhitePiece},
    };
    for (int size : {64, 256}) {
        SCOPED_TRACE("size " + std::to_string(size));
        SDL_Surface* icon = AppIcon::Make(size);
        ASSERT_NE(icon, nullptr) << SDL_GetError();
        EXPECT_EQ(icon->w, size);
        EXPECT_EQ(icon->h, size);
        EXPECT_EQ(At(icon, 0, 0).a, 0) << Describe(At(icon, 0, 0));
        EXPECT_EQ(At(icon, 0.99f, 0.99f).a, 0) << Describe(At(icon, 0.99f, 0.99f));
        for (const Place& p : places) EXPECT_TRUE(Near(At(icon, p.x, p.y), p.colour)) << p.what;
        SDL_FreeSurface(icon);
    }
}

}  // namespace
}  // namespace bv
