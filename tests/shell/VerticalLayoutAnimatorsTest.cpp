/*
 * Checks the opening animation of a vertical list: showing it takes 50 off the layout's spacing,
 * and each frame then moves the spacing part of the way back to the original gap. The tests step
 * single frames and compare the spacing after each one.
 */
#include <gtest/gtest.h>

#include "hosts/headless/HeadlessHost.h"
#include "platform/VerticalLayout.h"
#include "shell/VerticalLayoutAnimators.h"

namespace bv {
namespace {

// The spacing is set while the list is still hidden, because the first showing records it as the
// gap to return to.
struct ListFixture {
    HeadlessHost host;
    SceneNode* list = nullptr;
    VerticalLayout* layout = nullptr;
    VerticalLayoutAnimators* animator = nullptr;

    explicit ListFixture(float spacing) {
        auto node = std::make_unique<SceneNode>("List");
        node->SetActive(false);
        node->SetSize({100, 300});
        layout = node->AddComponent<VerticalLayout>();
        layout->spacing = spacing;
        animator = node->AddComponent<VerticalLayoutAnimators>();
        for (const char* name : {"A", "B", "C"}) node->AddChild(name)->SetSize({100, 40});
        list = host.engine().root().AddChild(std::move(node));
    }
};

TEST(VerticalLayoutAnimators, ShownListStartsSqueezedAndHalvesTheGapEachFrame) {
    ListFixture f(20);
    f.list->SetActive(true);
    EXPECT_FLOAT_EQ(f.layout->spacing, -30);
    EXPECT_FLOAT_EQ(f.animator->verticalGapValue, 20);
    // Each frame covers half of the remaining distance to 20: from -30 the distance is 50, so the
    // first step adds 25 and gives -5, the next adds 12.5.
    const float expected[] = {-5, 7.5f, 13.75f, 16.875f};
    for (float e : expected) {
        f.host.RunFrames(1);
        EXPECT_FLOAT_EQ(f.layout->spacing, e) << "expected " << e << ", got " << f.layout->spacing;
    }
    // The children are placed with the spacing of the frame.
    const float top = f.list->size().y / 2;
    // Downwards from the top edge: A's height of 40, one gap, then half of B's height to reach its
    // centre, 150 - 40 - 16.875 - 20 = 73.125.
    EXPECT_FLOAT_EQ(f.list->Child(1)->localPosition().y, top - 40 - 16.875f - 20);
    f.host.RunFrames(200);
    EXPECT_NEAR(f.layout->spacing, 20, 1e-4);
}

TEST(VerticalLayoutAnimators, ShowingAgainWhileAnimatingTakesFiftyFromTheCurrentSpacing) {
    ListFixture f(20);
    f.list->SetActive(true);
    f.host.RunFrames(1);  // -5
    f.list->SetActive(false);
    f.list->SetActive(true);
    // -5 - 50 = -55, while the recorded gap stays 20 and does not become -5; half of the distance
    // 75 then gives -17.5.
    EXPECT_FLOAT_EQ(f.layout->spacing, -55);
    EXPECT_FLOAT_EQ(f.animator->verticalGapValue, 20);
    f.host.RunFrames(1);
    EXPECT_FLOAT_EQ(f.layout->spacing, -17.5f);
}

TEST(VerticalLayoutAnimators, ASpeedOutsideZeroToOneIsClamped) {
    ListFixture f(10);
    // A speed of 3 acts as 1 and arrives in one frame; -1 acts as 0, so the spacing stays at 10 -
    // 50 = -40.
    f.animator->lerpSpeed = 3;
    f.list->SetActive(true);
    f.host.RunFrames(1);
    EXPECT_FLOAT_EQ(f.layout->spacing, 10);
    f.animator->lerpSpeed = -1;
    f.list->SetActive(false);
    f.list->SetActive(true);
    f.host.RunFrames(3);
    EXPECT_FLOAT_EQ(f.layout->spacing, -40);
}

}  // namespace
}  // namespace bv
