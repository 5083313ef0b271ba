/*
 * Checks what a seed looks like: how many body pieces show, what its number says and where it
 * sits, and how both follow height and colour. Height and colour are set directly on seeds of a
 * fresh board, and the scene nodes are read back afterwards.
 */
#include <gtest/gtest.h>

#include "board/BoardFixture.h"
#include "board/Seed.h"
#include "platform/Sprite.h"
#include "platform/TextLabel.h"

namespace bv::test {
namespace {

struct Look {
    int shown;  // body pieces shown, counted from the bottom
    std::string label;
    float labelY;
};

// Gathers the visible state into one value, so each test compares results on screen and not the
// stored height.
Look LookOf(const Seed& s) {
    Look l{0, s.pieceCountObject->GetComponent<TextLabel>()->text,
           s.pieceCountObject->localPosition().y};
    for (const auto& piece : s.bodyPieces) l.shown += piece->activeSelf() ? 1 : 0;
    return l;
}

TEST(SeedLooks, PiecesAndLabelFollowTheHeight) {
    BoardFixture f;
    Seed* s = f.SeedAt(0, 0);  // black
    struct Case {
        int height;
        int shown;
        float labelY;
    };
    for (Case c : {Case{1, 1, 0.0f}, Case{2, 2, 0.107f}, Case{3, 3, 0.196f}, Case{4, 4, 0.291f},
                   Case{5, 5, 0.391f}, Case{6, 6, 0.491f}}) {
        s->seedHeight(c.height);
        Look l = LookOf(*s);
        EXPECT_EQ(l.shown, c.shown) << "height " << c.height;
        EXPECT_EQ(l.label, std::to_string(c.height));
        EXPECT_FLOAT_EQ(l.labelY, c.labelY) << "height " << c.height;
        // The count alone would accept a gap. Together with this loop it proves that the pieces
        // shown are the lowest ones, without holes.
        for (int i = 0; i < c.shown; ++i)
            EXPECT_TRUE(s->bodyPieces[static_cast<size_t>(i)]->activeSelf());
    }
    // A height the board never reaches only updates the label.
    s->seedHeight(3);
    s->seedHeight(7);
    Look l = LookOf(*s);
    EXPECT_EQ(l.shown, 3);
    EXPECT_EQ(l.label, "7");
}

TEST(SeedLooks, ColourDecidesPiecesAndLabel) {
    BoardFixture f;
    for (const char* colour : {"black", "white"}) {
        Seed* s = f.SeedAt(0, 0);
        s->SetSeedType(colour);
        const SeedPicture& look =
            std::string(colour) == "black" ? s->blackSeedSprite : s->whiteSeedSprite;
        const Color label = std::string(colour) == "black" ? Color{1, 1, 1, 1} : Color{0, 0, 0, 1};
        for (const auto& piece : s->bodyPieces) {
            EXPECT_EQ(piece->GetComponent<Sprite>()->picture, look.picture);
            EXPECT_EQ(piece->GetComponent<Sprite>()->color, look.tint) << colour;
        }
        EXPECT_EQ(s->pieceCountObject->GetComponent<TextLabel>()->color, label) << colour;
        // The travelling copy has its own sprite and number, which must change colour along with
        // the seed or a move would show the wrong side.
        EXPECT_EQ(s->moveSeedAnimationObject->GetComponent<Sprite>()->color, look.tint) << colour;
        EXPECT_EQ(s->moveSeedAnimationObject->Child(0)->GetComponent<TextLabel>()->color, label)
            << colour;
    }
    // Guards the loop above, which would also pass if both colours shared one look.
    EXPECT_NE(f.SeedAt(0, 0)->blackSeedSprite, f.SeedAt(0, 0)->whiteSeedSprite);
}

TEST(SeedLooks, BodyPiecesStackUpAndTowardsTheViewer) {
    BoardFixture f;
    Seed* s = f.SeedAt(2, 3);
    // Starts at 1 because each piece is compared with the one below it; a smaller z is nearer to
    // the viewer, so upper pieces cover lower ones.
    for (size_t i = 1; i < 6; ++i) {
        EXPECT_GT(s->bodyPieces[i]->localPosition().y, s->bodyPieces[i - 1]->localPosition().y);
        EXPECT_LT(s->bodyPieces[i]->localPosition().z, s->bodyPieces[i - 1]->localPosition().z);
    }
}

}  // namespace
}  // namespace bv::test
