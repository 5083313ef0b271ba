/*
 * Plays the whole app through script lines, renders it off-screen and checks the pixels that a
 * player would see. A test moves the app on with Run, renders and saves a picture with Draw, then
 * samples that picture at places worked out from the live scene nodes. Expected colours mostly
 * come from the nodes themselves, so the checks follow a change of palette. Most screens are also
 * laid out at 360x640, where an audit reports texts that do not read well. Result panels reuse the
 * same fixture with one parameter set per ending.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>

#include "board/Grid.h"
#include "board/Highlighter.h"
#include "hosts/headless/HeadlessHost.h"
#include "hosts/sdl/OffscreenRenderer.h"
#include "hosts/sdl/PointerInput.h"
#include "hosts/sdl/ScreenAudit.h"
#include "layout/AppLayout.h"
#include "layout/GameScreenWidgets.h"
#include "layout/MenuWidgets.h"
#include "layout/RulesScreenLayout.h"
#include "match/GameManager.h"
#include "platform/Canvas.h"
#include "platform/DrawOrder.h"
#include "platform/Image.h"
#include "platform/Sprite.h"
#include "platform/TextInput.h"
#include "script/ScriptRunner.h"
#include "shell/RulesScreen.h"

namespace bv {
namespace {

// Weighted brightness from 0 to 255, with green counting most: (200, 100, 50) gives (600 + 600 +
// 50) / 10 = 125.
int Luma(SDL_Color c) { return (c.r * 3 + c.g * 6 + c.b) / 10; }

// Scene colours run from 0 to 1, pixels from 0 to 255: 0.6 becomes 153.
int Channel(float v) { return static_cast<int>(std::lround(v * 255)); }

::testing::AssertionResult Near(SDL_Color got, Color want, int tolerance = 6) {
    // The tolerance is inclusive and applies to each channel on its own, so one channel too far
    // off is enough to fail. Alpha is not compared.
    if (std::abs(got.r - Channel(want.r)) <= tolerance &&
        std::abs(got.g - Channel(want.g)) <= tolerance &&
        std::abs(got.b - Channel(want.b)) <= tolerance)
        return ::testing::AssertionSuccess();
    // The casts to int make the stream print numbers; an 8-bit channel would come out as a
    // character.
    return ::testing::AssertionFailure()
           << "expected (" << Channel(want.r) << ", " << Channel(want.g) << ", " << Channel(want.b)
           << "), got (" << int(got.r) << ", " << int(got.g) << ", " << int(got.b) << ")";
}

// The whole app on the headless host, driven by script lines, drawn off-screen at 540x960.
class RealScreensTest : public ::testing::Test {
  protected:
    RealScreensTest() { BuildApp(host.engine()); }

    // The runner is kept between calls, so each script goes on from where the last one left the
    // app. A failed ASSERT leaves only this helper, not the test that called it.
    void Run(const std::string& script) {
        std::istringstream in(script);
        runner.RunStream(in);
        ASSERT_FALSE(runner.failed())
            << "script failed near line " << runner.lineNumber() << ": " << err.str();
    }

    // Pixels come from the last picture rendered, while Map and SpriteColour read the live scene.
    // The effect of a Run can therefore be seen in a pixel only after a Draw.
    void Draw(const std::string& artifact) {
        Engine::Scope scope(host.engine());
        SceneRenderer::Overlay overlay;
        // The overlay is told which field has the focus so that the cursor is drawn in it, as the
        // name-entry test checks.
        overlay.focusedInput = PointerInput::FocusedInput(host.engine());
        out.Render(host.engine(), overlay);
        std::filesystem::create_directories(BRIMVALE_ARTIFACTS);
        std::string error;
        EXPECT_TRUE(
            out.SavePng(std::string(BRIMVALE_ARTIFACTS) + "/screen-" + artifact + ".png", error))
            << error;
    }

    // Goes from the loading screen through name entry, quick play and the beginner level to a
    // board. Any colour other than "white" chooses black.
    void StartMatch(const std::string& colour) {
        Run("wait 9\ntype Ada\npress PlayerNameSubmitted\nwait 2\npress "
            "QuickPlayButtonPressed\nwait 1\n"
            "press BeginnerButtonPressed\nwait 2\npress " +
            std::string(colour == "white" ? "WhiteSeedButtonPressed" : "BlackSeedButtonPressed") +
            "\npress SubmitSeedType\nwait 1\n");
    }

    Grid& grid() {
        SceneNode* n = host.engine().FindByName("Grid");
        // An EXPECT, because ASSERT returns without a value and cannot be used in a function that
        // returns a reference.
        EXPECT_NE(n, nullptr);
        return *n->GetComponent<Grid>();
    }
    SceneNode& Seed(int x, int y) {
        // Children are stored column by column: (0, 1) is child 1 and (1, 0) is child 6. The
        // highlighter cells below use the same order.
        return *grid().seedHolder->Child(static_cast<size_t>(x * 6 + y));
    }
    SceneNode& Cell(int x, int y) {
        return *grid().highlighterHolder->Child(static_cast<size_t>(x * 6 + y));
    }

    // Worked out afresh on each call, so it matches the scene as it is now. The size must equal
    // that of out, or sampled points would miss their nodes.
    SceneRenderer::Mapping Map() { return SceneRenderer::MapFor(host.engine(), 540, 960); }
    SDL_FPoint Centre(const SceneNode& n) { return Map().WorldToScreen(n.WorldPosition()); }
    // The offsets are in pixels, with dy downward, and are added before rounding to the nearest
    // pixel.
    SDL_Color At(SDL_FPoint p, float dx = 0, float dy = 0) {
        return out.Pixel(static_cast<int>(std::lround(p.x + dx)),
                         static_cast<int>(std::lround(p.y + dy)));
    }
    Color SpriteColour(const SceneNode& n, const char* child) {
        return n.Find(child)->GetComponent<Sprite>()->color;
    }

    // Declaration order matters: the runner is built from host and both streams, and the renderer
    // takes the host's log.
    HeadlessHost host{60, 7};
    std::ostringstream dump, err;
    ScriptRunner runner{host, dump, err};
    OffscreenRenderer out{540, 960, host.engine().log()};
};

TEST_F(RealScreensTest, LoadingScreenAndNameEntryWithItsCursor) {
    Run("wait 2\n");
    Draw("loading");
    Run("wait 7\ntype Ada\n");
    Draw("name-entry");
    TextInput* input = PointerInput::FocusedInput(host.engine());
    ASSERT_NE(input, nullptr);
    // Nodes of the interface are mapped with their canvas; nodes of the board, in the tests
    // further down, are mapped with a null canvas.
    SDL_FRect field = Map().NodeRect(*input->node(), CanvasOf(*input->node()));
    // The typed text and the cursor after it are drawn in the text colour, on the field.
    int inked = 0;
    // The tolerance of 40 also lets in glyph edges that are partly blended with the field.
    for (int y = static_cast<int>(field.y); y < field.y + field.h; ++y)
        for (int x = static_cast<int>(field.x); x < field.x + field.w; ++x)
            if (Near(out.Pixel(x, y), input->textColor, 40)) ++inked;
    EXPECT_GT(inked, 80) << "expected the name drawn in the field, got " << inked
                         << " inked pixels";
    // A copy is taken because the next Render draws over the picture in out.
    SDL_Surface* withCursor = SDL_DuplicateSurface(out.surface());
    SceneRenderer::Overlay blinkOff;
    blinkOff.focusedInput = input;
    blinkOff.cursorVisible = false;
    out.Render(host.engine(), blinkOff);
    int differing = 0;
    // Only the right half of the field is compared, since the cursor stands after the typed name.
    // Nothing else changes between the two renders, so differing pixels belong to the cursor.
    for (int y = static_cast<int>(field.y); y < field.y + field.h; ++y)
        for (int x = static_cast<int>(field.x + field.w / 2); x < field.x + field.w; ++x) {
            // The pitch is in bytes and a pixel takes four: with a pitch of 2160, row 2 starts at
            // pixel 2 * 2160 / 4 = 1080.
            Uint32 a = static_cast<Uint32*>(withCursor->pixels)[y * withCursor->pitch / 4 + x];
            Uint32 b =
                static_cast<Uint32*>(out.surface()->pixels)[y * out.surface()->pitch / 4 + x];
            if (a != b) ++differing;
        }
    SDL_FreeSurface(withCursor);
    EXPECT_GT(differing, 20) << "the cursor right of the name's middle should show, got "
                             << differing;
}

TEST_F(RealScreensTest, MenuScreens) {
    Run("wait 9\ntype Ada\npress PlayerNameSubmitted\nwait 2\n");
    Draw("main-menu");
    // Each operation is pressed from the main menu, so every pass of the loop has to end back
    // there.
    const std::pair<const char*, const char*> screens[] = {{"QuickPlayButtonPressed", "difficulty"},
                                                           {"OnlineButtonPressed", "online"},
                                                           {"StatsButtonPressed", "statistics"},
                                                           {"RulesButtonPressed", "rules"},
                                                           {"SettingsButtonPressed", "settings"}};
    for (auto [operation, name] : screens) {
        Run(std::string("press ") + operation + "\nwait 1\n");
        Draw(name);
        // Every text reads at the smallest window.
        OffscreenRenderer small(360, 640, host.engine().log());
        // Each fault is added as a non-fatal failure, so one run lists all unreadable texts on all
        // screens.
        for (const std::string& fault : audit::AuditTexts(host.engine(), small, {}))
            ADD_FAILURE() << name << ": " << fault;
        // Back returns to the main menu, as Escape does in the window.
        EXPECT_TRUE(PointerInput::PressBack(host.engine())) << "no back control on " << name;
        // Gives the main menu time to return before the next operation is pressed.
        Run("wait 1\n");
    }
}

// Every page of the rules reads at the smallest window, and its picture shows the marks its
// rules gave: the picked seed's frame, the targets' rings, the blocker's frame, the last move's
// wash; each page is saved as a PNG.
TEST_F(RealScreensTest, RulesPagesReadWellAndShowTheirMarks) {
    Run("wait 9\ntype Ada\npress PlayerNameSubmitted\nwait 2\npress RulesButtonPressed\nwait 1\n");
    auto* rules = host.engine().root().GetComponentsInSubtree<RulesScreen>().front();
    // An ASSERT, because the loop takes one page object per rules page and numbers the artifacts
    // and diagrams by its index.
    ASSERT_EQ(rules->pageObjects.size(), RulesPages().size());
    const char* marks[] = {"CurrentHighlight", "TargetHighlight", "DangerHighlight",
                           "LastMoveHighlight"};
    for (size_t i = 0; i < rules->pageObjects.size(); ++i) {
        const std::string name = "rules-" + std::to_string(i + 1);
        SCOPED_TRACE(name);
        // The press at the end of the previous pass must have turned exactly one page; otherwise
        // the picture would be checked against the wrong diagram.
        ASSERT_EQ(rules->currentPage(), static_cast<int>(i));
        Draw(name);
        OffscreenRenderer small(360, 640, host.engine().log());
        for (const std::string& fault : audit::AuditTexts(host.engine(), small, {}))
            ADD_FAILURE() << fault;
        // Each shown mark of the picture is seen in its colour just inside its cell's left edge
        // (the target ring, round the seed, at its own left edge).
        SceneNode* diagram = rules->pageObjects[i]->Find("Diagram" + std::to_string(i + 1));
        ASSERT_NE(diagram, nullptr);
        auto* board = diagram->GetComponent<Grid>();
        int seen = 0;
        for (int x = 0; x < 6; ++x)
            for (int y = 0; y < 6; ++y) {
                SceneNode& cell = *board->highlighterGrid[x][y];
                for (const char* mark : marks) {
                    SceneNode* m = cell.Find(mark);
                    // A mark can be switched on itself yet hidden by a parent, so the whole chain
                    // up the tree is asked.
                    if (!m->ActiveInTree()) continue;
                    const SDL_FRect r = Map().NodeRect(*m, CanvasOf(*m));
                    // The ring's band scales with its size, so the inset does too: 4.5 pixels for
                    // a ring 100 wide. The other marks are sampled a fixed 3 pixels in.
                    const float inset = std::string(mark) == "TargetHighlight" ? r.w * 0.045f : 3;
                    SDL_Color got = At({r.x + inset, r.y + r.h / 2});
                    // The wash blends with the square beneath, so its own colour never appears as
                    // such; it can only be told by its difference from the square.
                    if (std::string(mark) == "LastMoveHighlight") {
                        // A wash over the square: unlike the bare square.
                        EXPECT_FALSE(Near(got, SpriteColour(cell, "Square"), 20)) << x << y;
                    } else {
                        EXPECT_TRUE(Near(got, SpriteColour(cell, mark), 12))
                            << mark << " at " << x << "," << y;
                    }
                    ++seen;
                }
            }
        // Works both ways: page one must show no mark at all, and each later page at least one.
        EXPECT_EQ(seen > 0, i > 0) << "the first page shows the start, unmarked";
        if (i + 1 < rules->pageObjects.size()) Run("press NextPagePressed\nframes 1\n");
    }
}

// Each option's lit frame surrounds the chosen control only, and stays inside the option's card.
TEST_F(RealScreensTest, SettingsShowTheChosenStateOnlyInsideEachCard) {
    Run("wait 9\ntype Ada\npress PlayerNameSubmitted\nwait 2\npress SettingsButtonPressed\nwait "
        "1\n");
    const char* rows[] = {"MusicOption", "SfxOption", "VibrationOption"};
    // Both states are pressed in turn, so each control is checked once as the chosen one and once
    // as the other.
    for (const char* state : {"off", "on"}) {
        Run(std::string(state) == "off"
                ? "press OffMusicTogglePressed\npress OffSfxTogglePressed\npress "
                  "OffVibrationWeight\n"
                : "press OnMusicTogglePressed\npress OnSfxTogglePressed\npress "
                  "OnVibrationTogglePressed\n");
        Draw(std::string("settings-") + state + "-frames");
        for (const char* row : rows) {
            SCOPED_TRACE(std::string(row) + " " + state);
            SceneNode* card = host.engine().FindByName(row);
            ASSERT_NE(card, nullptr);
            SDL_FRect r = Map().NodeRect(*card, CanvasOf(*card));
            auto rectOf = [&](const char* name) {
                SceneNode* n = card->Find(name);
                return Map().NodeRect(*n, CanvasOf(*n));
            };
            const SDL_FRect chosen = rectOf(std::string(state) == "off" ? "OffButton" : "OnButton");
            const SDL_FRect other = rectOf(std::string(state) == "off" ? "OnButton" : "OffButton");
            int outside = 0, aroundChosen = 0, aroundOther = 0;
            // The scan covers the full width of the picture and 20 pixels above and below the
            // card, so that a frame spilling over the card's edge is counted in outside.
            for (int y = static_cast<int>(r.y) - 20; y < r.y + r.h + 20; ++y)
                for (int x = 0; x < 540; ++x) {
                    if (!Near(out.Pixel(x, y), menu::kLit, 30)) continue;
                    const bool inCard = x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h;
                    if (!inCard) ++outside;
                    // A frame lies within a few pixels of its control; the controls lie further
                    // apart than that.
                    auto near = [&](const SDL_FRect& b, float m) {
                        // Tests whether the pixel lies in the rectangle grown by m on each side:
                        // for x 100, width 80 and m 10, x runs from 90 to 189.
                        return x >= b.x - m && x < b.x + b.w + m && y >= b.y - m &&
                               y < b.y + b.h + m;
                    };
                    // The margins differ on purpose: 10 is wide enough to take in the chosen
                    // control's whole frame, while 3 keeps that frame from being counted against
                    // its neighbour.
                    if (near(chosen, 10)) ++aroundChosen;
                    if (near(other, 3)) ++aroundOther;
                }
            // Both controls are drawn alike: only the frame tells the chosen one.
            auto fill = [&](const SDL_FRect& b) {
                return out.Pixel(static_cast<int>(b.x + 8), static_cast<int>(b.y + b.h / 2));
            };
            const SDL_Color c = fill(chosen);
            // Dividing by 255 turns the sampled pixel into a scene colour, which Near turns back
            // into the same numbers: 153 becomes 0.6 and then 153 again.
            EXPECT_TRUE(Near(fill(other), {c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, 1}))
                << "the control not chosen looks like the chosen one";
            EXPECT_EQ(outside, 0) << "lit pixels outside the card";
            EXPECT_GT(aroundChosen, 200) << "the chosen control's frame";
            EXPECT_EQ(aroundOther, 0) << "lit pixels round the control not chosen";
        }
    }
}

TEST_F(RealScreensTest, StartPositionShowsEverySeedInItsColour) {
    StartMatch("white");
    Draw("board-start");
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 6; ++y) {
            SceneNode& seed = Seed(x, y);
            // The colours alternate like a chessboard: (0, 0) is black, (0, 1) and (1, 0) are
            // white. The moves scripted in later tests rely on this.
            bool black = (x + y) % 2 == 0;
            SDL_FPoint c = Centre(seed);
            float face = 0.3f * Map().pixelsPerWorldUnit;  // beside the label, on the top face
            Color colour = SpriteColour(seed, "BodyPiece0");
            EXPECT_TRUE(Near(At(c, -face), colour)) << "seed " << x << "," << y;
            // Started at the opposite extremes, so the first sample replaces both.
            int darkest = 255, lightest = 0;
            // Takes 17 rows by 11 columns round the centre, where the label is. Only the brightest
            // and darkest pixels are kept, so the label's shape does not matter.
            for (int dy = -8; dy <= 8; ++dy)
                for (int dx = -5; dx <= 5; ++dx) {
                    int l = Luma(At(c, static_cast<float>(dx), static_cast<float>(dy)));
                    darkest = std::min(darkest, l);
                    lightest = std::max(lightest, l);
                }
            if (black) {
                EXPECT_GT(lightest, 190) << "a black seed's label is light, at " << x << "," << y;
            } else {
                EXPECT_LT(darkest, 70) << "a white seed's label is dark, at " << x << "," << y;
            }
        }
    // Compares the two faces with each other, beside their labels; the white one must be more than
    // 120 steps of 255 brighter.
    EXPECT_GT(Luma(At(Centre(Seed(0, 1)), -0.3f * Map().pixelsPerWorldUnit)),
              Luma(At(Centre(Seed(0, 0)), -0.3f * Map().pixelsPerWorldUnit)) + 120)
        << "white and black seeds far apart";
}

// Where a cell's frame-like mark is drawn: just inside the cell's left edge, level with its
// centre, where no seed covers it.
SDL_FPoint FrameSpot(const SceneRenderer::Mapping& map, const SceneNode& cell) {
    // The cell is a board node, so there is no canvas to pass. Three pixels in from the edge lands
    // on the frame's line.
    SDL_FRect r = map.NodeRect(cell, nullptr);
    return {r.x + 3, r.y + r.h / 2};
}

TEST_F(RealScreensTest, PickedSeedShowsItsMarkAndMergeTargetsAndAMoveTargetAfterAMerge) {
    StartMatch("white");
    SDL_Color before = At(FrameSpot(Map(), Cell(1, 0)));
    Run("seed 1 0\nframes 2\n");
    Draw("board-picked");
    Color current = SpriteColour(Cell(1, 0), "CurrentHighlight");
    EXPECT_TRUE(Near(At(FrameSpot(Map(), Cell(1, 0))), current))
        << "current mark on the picked seed";
    EXPECT_FALSE(Near(before, current)) << "the mark differs from the bare board";
    // Every other white seed of height 1 is a target, and its mark shows round the seed: in the
    // band of the ring, left of the seed's disc.
    ASSERT_TRUE(Cell(0, 1).Find("TargetHighlight")->ActiveInTree());
    // The ring is measured from its own node, which need not match the cell's size. With a width
    // of 100 the sample lies 4.5 pixels inside its left edge.
    SDL_FRect ring = Map().NodeRect(*Cell(0, 1).Find("TargetHighlight"), nullptr);
    EXPECT_TRUE(Near(At({ring.x + ring.w * 0.045f, ring.y + ring.h / 2}),
                     SpriteColour(Cell(0, 1), "TargetHighlight"), 10))
        << "target mark round the seed at 0,1";

    // Merge onto (0, 1), let the computer answer, then pick the seed of height 2: its target is
    // the point it was given from, now empty, drawn as the target mark there.
    Run("seed 0 1\nframes 120\nwait 8\n");
    // The next pick needs the turn to be the player's again, so a computer still moving stops the
    // test here and not at a puzzling pixel.
    ASSERT_EQ(grid().theGameManager->gameState, GameManager::allGameStates::playerPlaying);
    Run("seed 0 1\nframes 2\n");
    Draw("board-move-target");
    ASSERT_TRUE(Cell(1, 0).Find("TargetHighlight")->ActiveInTree());
    // The point is empty, so its centre can be sampled; with a seed on it the centre would show
    // the seed.
    EXPECT_TRUE(Near(At(Centre(Cell(1, 0))), SpriteColour(Cell(1, 0), "TargetHighlight"), 10))
        << "target mark on the empty point";
}

TEST_F(RealScreensTest, DangerAndHintMarksDifferFromEachOtherAndFromTheBoard) {
    StartMatch("white");
    Run("press HintsButtonPressed\nframes 2\n");
    Draw("board-hint");
    // Counted because the loop checks only marks that are shown; with none shown it would pass
    // without testing anything.
    int hinted = 0;
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 6; ++y)
            if (Cell(x, y).Find("HintHighlight")->ActiveInTree()) {
                ++hinted;
                EXPECT_TRUE(Near(At(FrameSpot(Map(), Cell(x, y))),
                                 SpriteColour(Cell(x, y), "HintHighlight")))
                    << "hint mark at " << x << "," << y;
            }
    EXPECT_GT(hinted, 0) << "the hint marks a move";

    {
        // The mark is switched on directly, with no need to play up to a position that calls for
        // it.
        Engine::Scope scope(host.engine());
        Cell(3, 3).GetComponent<Highlighter>()->EnableDangerHighlight();
    }
    Draw("board-danger");
    Color danger = SpriteColour(Cell(3, 3), "DangerHighlight");
    EXPECT_TRUE(Near(At(FrameSpot(Map(), Cell(3, 3))), danger));
    // Colours are read from the sprites and not from the picture, so it does not matter whether
    // these marks are shown on this cell.
    Color hint = SpriteColour(Cell(0, 0), "HintHighlight");
    Color current = SpriteColour(Cell(0, 0), "CurrentHighlight");
    // Adds up the differences of three channels from 0 to 1, so the most is 3: (1, 0.2, 0.2) and
    // (0.2, 0.6, 0.2) differ by 1.2 and are far apart.
    auto far = [](Color a, Color b) {
        return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 0.5f;
    };
    EXPECT_TRUE(far(danger, hint) && far(danger, current) && far(hint, current));
}

// The last move's two ends, after the human's merge and after the computer's answer: a wash
// over each end, seen in the lower left corner of the square (clear of the seed, the pieces and
// every framed mark), unlike the bare square and unlike every other mark; all other points bare.
TEST_F(RealScreensTest, LastMoveMarksItsTwoEndsOnly) {
    StartMatch("white");
    auto corner = [this](int x, int y) {
        // For a cell 80 pixels wide and high at (100, 200), this samples (109.6, 270.4), rounded
        // to pixel (110, 270).
        SDL_FRect r = Map().NodeRect(Cell(x, y), nullptr);
        return At({r.x + r.w * 0.12f, r.y + r.h * 0.88f});
    };
    // The three channels are added together, so the limits below are on a scale to 765, unlike the
    // per-channel tolerance of Near.
    auto distance = [](SDL_Color a, SDL_Color b) {
        return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
    };
    Draw("board-before-move");
    // All 36 corners are kept from before the first move; both steps are compared with this same
    // unmarked board.
    SDL_Color bare[6][6];
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 6; ++y) bare[x][y] = corner(x, y);
    struct Step {
        const char* script;
        const char* artifact;
    };
    // The second step carries on from the first: the human merges (1, 0) onto (0, 1), then the
    // wait lets the computer answer.
    const Step steps[] = {{"seed 1 0\nseed 0 1\nframes 120\n", "board-last-move-human"},
                          {"wait 8\n", "board-last-move-computer"}};
    // No point has index -1, so the check below cannot fail on the first step.
    int fromBefore = -1;
    for (const Step& step : steps) {
        Run(step.script);
        Draw(step.artifact);
        const auto& move = grid().LastMove();
        ASSERT_TRUE(move.has_value()) << step.artifact;
        // The human's move starts at 1 * 6 + 0 = 6 and leaves that point empty, so the computer's
        // answer has to start elsewhere. The same index again would mean it has not moved yet.
        ASSERT_NE(move->fromX * 6 + move->fromY, fromBefore) << "the computer's move is shown";
        fromBefore = move->fromX * 6 + move->fromY;
        for (int x = 0; x < 6; ++x)
            for (int y = 0; y < 6; ++y) {
                const bool end =
                    (x == move->fromX && y == move->fromY) || (x == move->toX && y == move->toY);
                const SDL_Color got = corner(x, y);
                if (!end) {
                    // Between this limit of 12 and the 40 asked of the two ends lies a gap, so
                    // slight drawing differences cannot pass for a wash.
                    EXPECT_LE(distance(got, bare[x][y]), 12) << step.artifact << " " << x << y;
                    continue;
                }
                EXPECT_GT(distance(got, bare[x][y]), 40) << step.artifact << " " << x << y;
                // Here the wide tolerance makes the check stricter: at least one channel must be
                // more than 40 away from each mark's colour.
                for (const char* mark :
                     {"CurrentHighlight", "TargetHighlight", "DangerHighlight", "HintHighlight"})
                    EXPECT_FALSE(Near(got, SpriteColour(Cell(x, y), mark), 40))
                        << step.artifact << " " << x << y << " looks like " << mark;
            }
    }
}

TEST_F(RealScreensTest, WinPanelOverADimmedBoard) {
    StartMatch("white");
    Draw("board-before-win");
    // Sampled before the win, at a spot beside the seed, to compare with the same spot once the
    // pop-up is up.
    SDL_Color board = At(FrameSpot(Map(), Cell(0, 0)));
    {
        Engine::Scope scope(host.engine());
        grid().theGameManager->CallWin();
    }
    // The notice is drawn after two frames; the panel is looked for only after a further 1.5 of
    // waiting.
    Run("frames 2\n");
    Draw("win-notice");
    Run("wait 1.5\n");
    Draw("win-panel");
    SceneNode* panel = host.engine().FindByName("WinPanel");
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->ActiveInTree());
    // The board under the pop-up is dimmed.
    EXPECT_LT(Luma(At(FrameSpot(Map(), Cell(0, 0)))), Luma(board) * 6 / 10);
    // The panel itself shows in its colour, beside its title.
    SceneNode* inner = panel->Find("Panel");
    SDL_FRect r = Map().NodeRect(*inner, CanvasOf(*inner));
    // Eight pixels in from the left edge at half height, so the panel's own fill is sampled and
    // not its text.
    EXPECT_TRUE(Near(out.Pixel(static_cast<int>(r.x + 8), static_cast<int>(r.y + r.h / 2)),
                     inner->GetComponent<Image>()->color));
}

// The result panels: the colour picture (in its lit ring) shows on a result by disconnection
// only; every text of each panel reads at the smallest window.
struct ResultCase {
    // Names the saved picture and, with its hyphens replaced, the test itself, so it must differ
    // from case to case.
    const char* name;
    // A pointer to the member function that ends the match, so one test body serves all four
    // endings.
    void (GameManager::*call)();
    const char* panel;
    bool picture;
};
// Takes the app, script and drawing helpers from RealScreensTest and adds only the parameter.
class ResultPanelTest : public RealScreensTest, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(ResultPanelTest, ShowsTheColourPictureOnADisconnectionOnly) {
    const ResultCase& c = GetParam();
    StartMatch("white");
    {
        // The pointer-to-member call below is made on the plain pointer from get(), because the
        // standard smart pointers have no ->* operator.
        Engine::Scope scope(host.engine());
        (grid().theGameManager.get()->*c.call)();
    }
    Run("wait 2.5\n");
    Draw(c.name);
    SceneNode* panel = host.engine().FindByName(c.panel);
    ASSERT_TRUE(panel && panel->ActiveInTree());
    // The holder is looked up in all four cases: it must exist even when no picture is expected,
    // since its rectangle says where to count.
    SceneNode* holder = panel->Find("SeedImageHolder");
    ASSERT_NE(holder, nullptr);
    SDL_FRect r = Map().NodeRect(*holder, CanvasOf(*holder));
    int ring = 0, seed = 0;
    for (int y = static_cast<int>(r.y); y < r.y + r.h; ++y)
        for (int x = static_cast<int>(r.x); x < r.x + r.w; ++x) {
            if (Near(out.Pixel(x, y), menu::kLit, 30)) ++ring;
            // The white seed's colour is the one to look for because the match was started as
            // white.
            if (Near(out.Pixel(x, y), game_widgets::kWhiteSeed, 8)) ++seed;
        }
    if (c.picture) {
        EXPECT_GT(ring, 300) << "the lit ring round the picture";
        EXPECT_GT(seed, 2000) << "the white seed's picture";
    } else {
        // The lit colour must be wholly absent, while a few pixels close to the seed's colour are
        // let through, as other drawing may come near it.
        EXPECT_EQ(ring, 0) << "no ring on an ordinary result";
        EXPECT_LT(seed, 50) << "no picture on an ordinary result";
    }
    OffscreenRenderer small(360, 640, host.engine().log());
    for (const std::string& fault : audit::AuditTexts(host.engine(), small, {}))
        ADD_FAILURE() << fault;
}

// Wins and losses use different panels, and each panel appears once with the picture and once
// without, so a picture left on or off for good fails one case.
INSTANTIATE_TEST_SUITE_P(
    Results, ResultPanelTest,
    ::testing::Values(
        ResultCase{"win-panel", &GameManager::CallWin, "WinPanel", false},
        ResultCase{"loss-panel", &GameManager::CallGameOver, "GameOverPanel", false},
        ResultCase{"win-disconnect", &GameManager::CallDisconnectWin, "WinPanel", true},
        ResultCase{"loss-disconnect", &GameManager::CallDisconnectLoss, "GameOverPanel", true}),
    [](const ::testing::TestParamInfo<ResultCase>& info) {
        // GoogleTest does not accept hyphens in a parameter's name, so "win-panel" becomes
        // "win_panel".
        std::string n = info.param.name;
        std::replace(n.begin(), n.end(), '-', '_');
        return n;
    });

}  // namespace
}  // namespace bv
