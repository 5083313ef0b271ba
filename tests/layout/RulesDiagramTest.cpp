/*
 * Builds the pictures of the rules pages as real boards and compares their marks and results with
 * a table, one entry a page. A helper turns the highlighters of a grid into a list of points for
 * that comparison. A second table feeds hand-written positions to the same builder and compares
 * the problem it reports.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/Grid.h"
#include "board/Highlighter.h"
#include "board/Seed.h"
#include "hosts/headless/HeadlessHost.h"
#include "layout/RulesDiagram.h"
#include "layout/RulesScreenLayout.h"
#include "platform/BoxTouchArea.h"

namespace bv {
namespace {

using Points = std::vector<std::string>;

// Scans x first and y second, so the expected lists must be in that order: "1,0" before "2,1". The
// member pointer picks which of a highlighter's marks is read.
Points Marked(Grid& grid, Ref<SceneNode> Highlighter::*mark) {
    Points out;
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 6; ++y) {
            const Ref<SceneNode>& m =
                grid.highlighterGrid[x][y]->GetComponent<Highlighter>()->*mark;
            if (m && m->activeSelf()) out.push_back(std::to_string(x) + "," + std::to_string(y));
        }
    return out;
}

// What each page's picture shows, as the board's rules decided it.
struct PageCase {
    Points current, targets, dangers, lastMove;
    std::string result;
};

TEST(RulesDiagram, EveryPictureIsAPositionOfTheGameMarkedByItsRules) {
    HeadlessHost host;
    Engine::Scope scope(host.engine());
    const PageCase expected[] = {
        {{}, {}, {}, {}, ""},
        {{"0,1"}, {"1,0", "2,1", "3,0"}, {}, {}, ""},
        {{"1,2"}, {}, {"1,1"}, {}, ""},
        {{}, {}, {}, {"0,1", "2,1"}, ""},
        {{}, {}, {}, {"0,1", "3,0"}, ""},
        {{}, {}, {}, {"2,3", "4,1"}, "A seed of height 6: white wins"},
    };
    const auto& pages = RulesPages();
    // Fatal, because the loop uses one index for both tables and a surplus page would read past
    // the expected ones.
    ASSERT_EQ(pages.size(), std::size(expected));
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(pages[i].heading);
        RulesDiagram d = BuildRulesDiagram(pages[i].diagram, 40, "Diagram");
        EXPECT_EQ(d.problem, "");
        Grid& grid = *d.board->GetComponent<Grid>();
        EXPECT_EQ(grid.CheckConsistency(), "") << "18 pieces a colour, each on its own squares";
        EXPECT_EQ(Marked(grid, &Highlighter::currentHighlightObject), expected[i].current);
        EXPECT_EQ(Marked(grid, &Highlighter::targetHighlightObject), expected[i].targets);
        EXPECT_EQ(Marked(grid, &Highlighter::dangerHighlighObject), expected[i].dangers);
        EXPECT_EQ(Marked(grid, &Highlighter::lastMoveHighlightObject), expected[i].lastMove);
        EXPECT_EQ(d.result, expected[i].result);
        // A picture: nothing in it takes a touch.
        d.board->Walk([](SceneNode& n) {
            if (auto* t = n.GetComponent<BoxTouchArea>()) {
                EXPECT_FALSE(t->enabled);
            }
            if (auto* s = n.GetComponent<Seed>()) {
                EXPECT_FALSE(s->seedButtonObject->activeSelf());
            }
        });
    }
}

TEST(RulesDiagram, APictureTheRulesRefuseSaysSo) {
    HeadlessHost host;
    Engine::Scope scope(host.engine());
    const std::string rows =
        "w1 b1 w1 b1 w1 b1\n"
        "b1 w1 b1 w1 b1 w1\n"
        "w1 b1 w1 b1 w1 b1\n"
        "b1 w1 b1 w1 b1 w1\n";  // the start's upper four rows
    struct Case {
        RulesDiagramPosition plan;
        const char* problem;
    };
    // Rows run from the top down, so the last token of the last row is the point (5, 0). Turning
    // it from w1 to b1 is reported as a wrong square, although the counts are now 17 and 19 as
    // well. In the next case one w1 becomes w2, a seed of two pieces, and white has 17 + 2 = 19.
    const Case cases[] = {
        {{"w1 b1", {}, {}, {}}, "a diagram has 36 tokens, got 2"},
        {{rows + "w1 b1 w1 b1 w1 b1\nb1 w1 b1 w1 b1 b1", {}, {}, {}},
         "black seed on the wrong square at (5, 0)"},
        {{rows + "w2 b1 w1 b1 w1 b1\nb1 w1 b1 w1 b1 w1", {}, {}, {}},
         "pieces: white 19, black 18, expected 18 each"},
        // The start: a seed of height 1 has no empty point to go to, and may touch itself.
        {{"", {}, RulesPoint{1, 0}, RulesPoint{1, 0}}, "the move was not played"},
        {{"", RulesPoint{2, 2}, {}, {}}, ""},
    };
    for (const Case& c : cases) {
        RulesDiagram d = BuildRulesDiagram(c.plan, 40, "Diagram");
        EXPECT_EQ(d.problem, c.problem);
    }
}

}  // namespace
}  // namespace bv
