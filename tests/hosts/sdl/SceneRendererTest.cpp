/*
 * Checks the SDL renderer by drawing a headless engine's scene into offscreen pictures and reading
 * back pixels, touch targets and cache counts. The fixture builds the same small scene for each
 * test: twelve seeds seen by a camera, and a panel with a button on a canvas. Tests change nodes
 * directly and render again to see the effect. Expected places come from the renderer's own world
 * mapping or from canvas arithmetic, where a 540x960 picture has its centre at (270, 480) and y
 * grows upwards on the canvas but downwards in pixels.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <string>

#include "hosts/headless/HeadlessHost.h"
#include "hosts/sdl/OffscreenRenderer.h"
#include "hosts/sdl/SceneRenderer.h"
#include "layout/Assets.h"
#include "platform/BoxTouchArea.h"
#include "platform/Button.h"
#include "platform/Camera.h"
#include "platform/Canvas.h"
#include "platform/Image.h"
#include "platform/Placement.h"
#include "platform/Sprite.h"
#include "platform/TextLabel.h"

namespace bv {
namespace {

const Color kCream{0.93f, 0.89f, 0.80f, 1};
const Color kCharcoal{0.20f, 0.21f, 0.23f, 1};
const Color kBoardGreen{0.16f, 0.30f, 0.22f, 1};

class Recorder : public Component {
  public:
    Recorder() {
        RegisterOperation("Hit", [this] { ++hits; });
    }
    int hits = 0;
};

std::string Describe(SDL_Color c) {
    return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) +
           ")";
}

// Within a couple of steps of 255 per channel of the expected colour.
::testing::AssertionResult Near(SDL_Color got, Color want, int tolerance = 3) {
    // Turns a channel from 0..1 into the nearest step of 255: cream's red 0.93 becomes 237.15,
    // then 237, so with the default tolerance 234 to 240 passes. Alpha is not compared.
    auto ch = [](float v) { return static_cast<int>(std::lround(v * 255)); };
    if (std::abs(got.r - ch(want.r)) <= tolerance && std::abs(got.g - ch(want.g)) <= tolerance &&
        std::abs(got.b - ch(want.b)) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected (" << ch(want.r) << ", " << ch(want.g) << ", "
                                         << ch(want.b) << "), got " << Describe(got);
}

// Weighted brightness in whole numbers; the weights add up to 10, so the result stays within
// 0..255. Charcoal (51, 54, 59) gives 536 / 10 = 53 and cream (237, 227, 204) gives 227.
int Luma(SDL_Color c) { return (c.r * 3 + c.g * 6 + c.b) / 10; }

// A board of a few seeds in the world and a small interface on a canvas.
class RendererTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SceneNode& root = host.engine().root();
        SceneNode* cam = root.AddChild("Camera");
        camera = cam->AddComponent<Camera>();
        camera->orthographicSize = 8;
        camera->background = kBoardGreen;
        // Centres the camera on the six columns, which run from 0 to 5 * 1.425 = 7.125; half of
        // that is 3.5625.
        cam->SetLocalPosition({3.5625f, 3.55f, 0});
        SceneNode* board = root.AddChild("Board");
        for (int x = 0; x < 6; ++x)
            for (int y = 0; y < 2; ++y) {
                // The name holds column then row, and the tests look seeds up by it: "Seed21" is
                // column 2, row 1. Colours alternate like a chequerboard, so that one, with 2 + 1
                // odd, is cream.
                SceneNode* seed = board->AddChild("Seed" + std::to_string(x) + std::to_string(y));
                seed->SetLocalPosition({x * 1.425f, y * 1.42f, 0});
                seed->SetSize({1.2f, 1.2f});
                bool black = (x + y) % 2 == 0;
                SceneNode* piece = seed->AddChild("Piece");
                piece->SetSize({1.1f, 1.0f});
                piece->AddComponent<Sprite>(std::string(assets::kSeedPiece),
                                            black ? kCharcoal : kCream);
                SceneNode* label = seed->AddChild("Label");
                label->AddComponent<TextLabel>("1", 40.0f,
                                               black ? Color{1, 1, 1, 1} : Color{0, 0, 0, 1});
                seed->AddComponent<BoxTouchArea>(recorder, "Hit");
            }
        SceneNode* ui = root.AddChild("Canvas");
        ui->AddComponent<Canvas>();
        panel = ui->AddChild("Panel");
        panel->SetLocalPosition({0, 300, 0});
        panel->SetSize({400, 120});
        panelImage = panel->AddComponent<Image>(Color{0.85f, 0.55f, 0.25f, 1});
        SceneNode* button = panel->AddChild("Button");
        button->SetSize({200, 60});
        button->AddComponent<Image>(Color{0.2f, 0.4f, 0.8f, 1}, std::string(assets::kRounded));
        this->button = button->AddComponent<Button>(recorder, "Hit");
        button->AddChild("Caption")->AddComponent<TextLabel>("Play", 28.0f);
    }

    SDL_FPoint Screen(Vec3 world) {
        return SceneRenderer::MapFor(host.engine(), out.width(), out.height()).WorldToScreen(world);
    }

    // Must stay ahead of recorder and out, which are initialised from its engine: members are
    // built in order of declaration and destroyed in reverse, so the engine also outlives the
    // renderer.
    HeadlessHost host;
    Recorder* recorder = host.engine().root().AddComponent<Recorder>();
    OffscreenRenderer out{540, 960, host.engine().log()};
    Camera* camera = nullptr;
    SceneNode* panel = nullptr;
    Image* panelImage = nullptr;
    Button* button = nullptr;
};

TEST_F(RendererTest, SeedsShowTheirColourAndTheirLabelContrasts) {
    ASSERT_TRUE(out.ok()) << out.error();
    out.Render(host.engine());
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 2; ++y) {
            bool black = (x + y) % 2 == 0;
            SDL_FPoint c = Screen({x * 1.425f, y * 1.42f, 0});
            // Beside the label, the piece's face shows the seed's colour itself.
            SDL_Color face = out.Pixel(static_cast<int>(c.x - 22), static_cast<int>(c.y));
            EXPECT_TRUE(Near(face, black ? kCharcoal : kCream)) << "seed at " << x << "," << y;
            // Scans 13 by 21 pixels round the centre for the extremes of brightness. A charcoal
            // face alone has luma 53 and a cream one 227, so passing 200 on a dark piece, or
            // falling below 60 on a light one, takes the label's own pixels.
            int darkest = 255, lightest = 0;
            for (int dy = -10; dy <= 10; ++dy)
                for (int dx = -6; dx <= 6; ++dx) {
                    int l = Luma(out.Pixel(static_cast<int>(c.x) + dx, static_cast<int>(c.y) + dy));
                    darkest = std::min(darkest, l);
                    lightest = std::max(lightest, l);
                }
            if (black) {
                EXPECT_GT(lightest, 200) << "a black seed's label is light, at " << x << "," << y;
            } else {
                EXPECT_LT(darkest, 60) << "a white seed's label is dark, at " << x << "," << y;
            }
        }
    // Between the points lies the board.
    SDL_FPoint gap = Screen({0.7125f, 2.84f, 0});
    // Half a column (1.425 / 2) across and two rows (2 * 1.42) up: the top row's seeds end at 1.42
    // + 0.6 = 2.02, so only the camera's background is left there.
    EXPECT_TRUE(Near(out.Pixel(static_cast<int>(gap.x), static_cast<int>(gap.y)), kBoardGreen));
}

// A window wider than tall shows the wide reference (960x540), with the nodes that stand
// elsewhere there in their wide places; back upright, they return.
TEST_F(RendererTest, InterfaceIsScaledIntoTheWindowWithItsAspectKept) {
    // Gives the panel a second place for wide windows; the one set in SetUp stays the upright
    // place.
    Placement::Set(*panel, {0, 150, 0});
    struct Case {
        int w, h;
    };
    // Upright and wide sizes alternate and share one engine, so each render after the first has to
    // move the panel to its other place.
    for (Case c : {Case{540, 960}, Case{1080, 960}, Case{270, 480}, Case{844, 390}, Case{540, 1200},
                   Case{1280, 800}}) {
        OffscreenRenderer shown(c.w, c.h, host.engine().log());
        shown.Render(host.engine());
        const bool wide = c.w > c.h;
        EXPECT_EQ(host.engine().wide(), wide) << c.w << "x" << c.h;
        const float refW = wide ? 960.0f : 540.0f, refH = wide ? 540.0f : 960.0f;
        // The smaller ratio fits both sides, so bars can appear on one axis only. For 844x390 it
        // is min(0.879, 0.722) = 0.722: the content is 693 pixels wide and leaves about 75 at each
        // side, while 270x480 fits exactly at 0.5 and has no bars.
        float scale = std::min(c.w / refW, c.h / refH);
        float cx = c.w / 2.0f, cy = c.h / 2.0f;
        // The panel's left part (the button covers its middle), above the centre.
        const float above = wide ? 150 : 300;
        // The panel reaches 200 units left of its centre and the button 100, so 180 is on the
        // panel alone.
        SDL_Color p =
            shown.Pixel(static_cast<int>(cx - 180 * scale), static_cast<int>(cy - above * scale));
        EXPECT_TRUE(Near(p, panelImage->color)) << c.w << "x" << c.h;
        // Outside the fitted area the bars are darker than the world's background inside it
        // (its top-left corner).
        const SDL_Color inside = shown.Pixel(static_cast<int>((c.w - refW * scale) / 2) + 5,
                                             static_cast<int>((c.h - refH * scale) / 2) + 5);
        if (c.w > refW * scale + 2) {
            EXPECT_LT(Luma(shown.Pixel(1, c.h / 2)), Luma(inside)) << c.w << "x" << c.h;
        }
        if (c.h > refH * scale + 2) {
            EXPECT_LT(Luma(shown.Pixel(c.w / 2, 1)), Luma(inside)) << c.w << "x" << c.h;
        }
    }
}

TEST_F(RendererTest, DisabledAndPressedButtonsLookDifferent) {
    // 80 units right of the button's centre: inside its half width of 100, and away from the
    // caption in its middle.
    SDL_FPoint c{270 + 80, 480 - 300};
    out.Render(host.engine());
    SDL_Color normal = out.Pixel(static_cast<int>(c.x), static_cast<int>(c.y));
    SceneRenderer::Overlay pressed;
    pressed.pressed = button->node();
    out.Render(host.engine(), pressed);
    SDL_Color down = out.Pixel(static_cast<int>(c.x), static_cast<int>(c.y));
    button->interactable = false;
    out.Render(host.engine());
    SDL_Color off = out.Pixel(static_cast<int>(c.x), static_cast<int>(c.y));
    EXPECT_LT(Luma(down), Luma(normal))
        << "pressed " << Describe(down) << " normal " << Describe(normal);
    EXPECT_NE(Describe(off), Describe(normal));
}

TEST_F(RendererTest, TouchReachesTheTopmostInteractableTarget) {
    Engine& e = host.engine();
    auto at = [&](Vec3 world) {
        SDL_FPoint p = Screen(world);
        return SceneRenderer::TouchTarget(e, 540, 960, p.x, p.y);
    };
    SceneNode* seed = e.FindByName("Seed21");
    EXPECT_EQ(at({2 * 1.425f, 1.42f, 0}), seed);
    // 0.7 is past the half width of 0.6, yet short of the next seed, which begins at 1.425 - 0.6 =
    // 0.825.
    EXPECT_EQ(at({2 * 1.425f + 0.7f, 1.42f, 0}), nullptr) << "outside the seed's rectangle";
    EXPECT_EQ(SceneRenderer::TouchTarget(e, 540, 960, 270 + 50, 480 - 300), button->node());
    EXPECT_EQ(SceneRenderer::TouchTarget(e, 540, 960, 270 + 150, 480 - 300), nullptr)
        << "panel without button";

    // A disabled button lets the touch through; a blocking image stops it.
    button->interactable = false;
    EXPECT_EQ(SceneRenderer::TouchTarget(e, 540, 960, 270 + 50, 480 - 300), nullptr);
    SceneNode* dim = e.FindByName("Canvas")->AddChild("Dim");
    dim->SetSize({540, 960});
    dim->AddComponent<Image>(Color{0, 0, 0, 0.5f})->blocksTouches = true;
    EXPECT_EQ(at({2 * 1.425f, 1.42f, 0}), nullptr);
    dim->SetActive(false);
    EXPECT_EQ(at({2 * 1.425f, 1.42f, 0}), seed);
    seed->GetComponent<BoxTouchArea>()->enabled = false;
    EXPECT_EQ(at({2 * 1.425f, 1.42f, 0}), nullptr);
    // Outside the content area of a wide window nothing is reached.
    EXPECT_EQ(SceneRenderer::TouchTarget(e, 1400, 960, 5, 480), nullptr);
}

// A scaled subtree on a canvas: drawn and touched at its scaled size and places; its label's
// font keeps its size.
TEST_F(RendererTest, AScaledSubtreeIsDrawnAndTouchedAtItsSize) {
    Engine& e = host.engine();
    SceneNode* holder = e.FindByName("Canvas")->AddChild("Small");
    holder->SetLocalPosition({0, -200, 0});
    holder->SetScale(40);
    SceneNode* piece = holder->AddChild("Piece");
    piece->SetLocalPosition({1, 0, 0});  // 40 units right of the holder
    piece->SetSize({1, 1});              // 40 units square
    piece->AddComponent<Image>(kCream);
    piece->AddComponent<BoxTouchArea>(recorder, "Hit");
    out.Render(e);
    // The holder's 200 units down and the piece's 1 * 40 to the right put its centre at pixel
    // (310, 680). Its half width is 20, so the samples at 17 and 23 and the touches at 18 and 22
    // stand 2 or 3 pixels either side of the edge.
    const float cx = 270 + 40, cy = 480 + 200;
    EXPECT_TRUE(Near(out.Pixel(static_cast<int>(cx - 17), static_cast<int>(cy + 17)), kCream));
    EXPECT_FALSE(Near(out.Pixel(static_cast<int>(cx - 23), static_cast<int>(cy)), kCream))
        << "the piece ends 20 units from its centre";
    EXPECT_EQ(SceneRenderer::TouchTarget(e, 540, 960, cx + 18, cy - 18), piece);
    EXPECT_NE(SceneRenderer::TouchTarget(e, 540, 960, cx + 22, cy), piece);
}

// Each Prepare takes in the state it saw, so the next reports only what changed since, and the
// order of the calls matters. The second and the last but one follow no change and must say no.
// Size and overlay stay the same throughout, so neither can cause a yes.
TEST_F(RendererTest, PrepareTellsWhetherAnythingChanged) {
    SceneRenderer& r = out.scene();
    EXPECT_TRUE(r.Prepare(host.engine(), 540, 960, {}));
    EXPECT_FALSE(r.Prepare(host.engine(), 540, 960, {}));
    panel->SetLocalPosition({0, 290, 0});
    EXPECT_TRUE(r.Prepare(host.engine(), 540, 960, {}));
    panelImage->color = Color{0.2f, 0.2f, 0.2f, 1};
    EXPECT_TRUE(r.Prepare(host.engine(), 540, 960, {}));
    EXPECT_FALSE(r.Prepare(host.engine(), 540, 960, {}));
    panel->SetActive(false);
    EXPECT_TRUE(r.Prepare(host.engine(), 540, 960, {}));
}

// A renderer that redraws only what changed must leave exactly the picture a whole redraw makes,
// through moves over neighbours, changes far apart at once, copies that come and go in the
// middle of the list, a node hidden and shown, and a turning spinner.
TEST_F(RendererTest, RedrawingOnlyTheChangesGivesTheWholePicture) {
    // Keeps its picture from step to step and repairs only parts of it, so an area it missed stays
    // wrong and shows up as a difference from `out`, the reference.
    OffscreenRenderer partial{540, 960, host.engine().log()};
    partial.scene().SetRedrawsOnlyChanges(true);
    SceneNode* mover = host.engine().root().Find("Seed00");
    SceneNode* far = host.engine().root().Find("Seed51");
    SceneNode* middle = host.engine().root().Find("Seed30");
    SceneNode* spinner = panel->AddChild("Spinner");
    spinner->SetSize({50, 50});
    spinner->AddComponent<Image>(Color{1, 1, 1, 1}, std::string(assets::kSpinner));
    // Filled in by one step and hidden by a later one; the steps capture it by reference, so their
    // order cannot be changed freely.
    SceneNode* mark = nullptr;
    const struct {
        const char* what;
        std::function<void()> change;
    } steps[] = {
        {"first frame", [] {}},
        {"a seed moves over its neighbour",
         [&] {
             mover->SetLocalPosition({0.9f, 0.5f, 0});
         }},
        {"and on",
         [&] {
             mover->SetLocalPosition({2.2f, 1.1f, 0});
         }},
        {"two seeds far apart move at once",
         [&] {
             mover->SetLocalPosition({0.3f, 0.2f, 0});
             far->SetLocalPosition({6.9f, 2.0f, 0});
         }},
        {"a mark comes under a seed in the middle",
         [&] {
             mark = middle->AddChild("Mark");
             mark->SetSize({1.6f, 1.6f});
             mark->AddComponent<Sprite>(std::string(assets::kGlow), Color{1, 0.8f, 0.2f, 1});
         }},
        {"the seed's label goes, and a far seed turns dark",
         [&] {
             middle->Find("Label")->SetActive(false);
             far->Find("Piece")->GetComponent<Sprite>()->color = kCharcoal;
         }},
        {"the mark goes", [&] { mark->SetActive(false); }},
        {"the panel hidden", [&] { panel->SetActive(false); }},
        {"the panel back", [&] { panel->SetActive(true); }},
        {"the spinner turns", [&] { host.RunFrames(7); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        // The change comes before both renders and no engine frame runs between them, so the two
        // renderers draw the same state, the spinner's angle included.
        step.change();
        // Forces the reference to be a whole redraw at every step.
        out.scene().Invalidate();
        out.Render(host.engine());
        partial.Render(host.engine());
        int differing = 0;
        // Looks at every second pixel both ways, 480 * 270 = 129600 of them, and allows no
        // tolerance; a pixel counts once however many channels differ.
        for (int y = 0; y < 960; y += 2)
            for (int x = 0; x < 540; x += 2) {
                SDL_Color a = out.Pixel(x, y), b = partial.Pixel(x, y);
                differing += a.r != b.r || a.g != b.g || a.b != b.b;
            }
        EXPECT_EQ(differing, 0) << "pixels that differ from a whole redraw";
    }
}

// Two small changes at opposite corners of the board redraw their own squares, not the board
// between them.
TEST_F(RendererTest, ChangesFarApartRedrawOnlyTheirOwnAreas) {
    OffscreenRenderer partial{540, 960, host.engine().log()};
    partial.scene().SetRedrawsOnlyChanges(true);
    partial.Render(host.engine());
    const SceneRenderer::Mapping map = SceneRenderer::MapFor(host.engine(), 540, 960);
    // A point that a single rectangle round both changes would contain: they lie near (0, 0) and
    // (7.125, 1.42).
    const SDL_FPoint between = map.WorldToScreen({3.5f, 0.7f, 0});
    // Small steps, 0.1 here and 0.075 for the other seed, keep each seed's old and new places
    // overlapping, so one area per seed is enough.
    host.engine().root().Find("Seed00")->SetLocalPosition({0.1f, 0, 0});
    host.engine().root().Find("Seed51")->SetLocalPosition({7.2f, 1.42f, 0});
    partial.Render(host.engine());
    int64_t drawn = 0;
    for (const SDL_Rect& area : partial.scene().drawnAreas()) {
        drawn += static_cast<int64_t>(area.w) * area.h;
        const SDL_Point p{static_cast<int>(between.x), static_cast<int>(between.y)};
        EXPECT_FALSE(SDL_PointInRect(&p, &area)) << "the board between the two was redrawn";
    }
    // Needed as well as the loop, which would check nothing if the list were empty.
    EXPECT_EQ(partial.scene().drawnAreas().size(), 2u);
    EXPECT_GT(drawn, 0);
}

TEST_F(RendererTest, HigherSpriteOrderDrawsOnTopOfLaterSiblings) {
    SceneNode* ui = host.engine().FindByName("Canvas");
    SceneNode* a = ui->AddChild("A");
    a->SetSize({100, 100});
    // A comes first among the siblings, so B, at the same place, would cover it if sibling order
    // alone decided; order 1 against B's default must win.
    a->AddComponent<Sprite>(std::string(assets::kRect), Color{1, 0, 0, 1})->order = 1;
    SceneNode* b = ui->AddChild("B");
    b->SetSize({100, 100});
    b->AddComponent<Sprite>(std::string(assets::kRect), Color{0, 0, 1, 1});
    out.Render(host.engine());
    EXPECT_TRUE(Near(out.Pixel(270, 480), {1, 0, 0, 1}));
}

TEST_F(RendererTest, EveryPictureDrawsSomething) {
    SceneNode* ui = host.engine().FindByName("Canvas");
    const std::string_view names[] = {assets::kRect,    assets::kRounded,   assets::kCircle,
                                      assets::kRing,    assets::kSeedPiece, assets::kCellMark,
                                      assets::kCellDot, assets::kGlow,      assets::kArrowLeft,
                                      assets::kCheck,   assets::kSpinner,   assets::kBar};
    int i = 0;
    std::vector<SceneNode*> nodes;
    for (std::string_view name : names) {
        SceneNode* n = ui->AddChild(std::string(name));
        // Lays the pictures out in rows of four, 130 apart for a size of 110, so neighbours do not
        // touch. The sixth, i = 5, is in column 1 of row 1, at (-70, -230).
        n->SetLocalPosition({-200.0f + (i % 4) * 130, -100.0f - (i / 4) * 130, 0});
        n->SetSize({110, 110});
        n->AddComponent<Image>(Color{1, 0.9f, 0.3f, 1}, std::string(name));
        nodes.push_back(n);
        ++i;
    }
    out.Render(host.engine());
    std::filesystem::create_directories(BRIMVALE_ARTIFACTS);
    std::string error;
    EXPECT_TRUE(out.SavePng(std::string(BRIMVALE_ARTIFACTS) + "/pictures.png", error)) << error;
    auto map = SceneRenderer::MapFor(host.engine(), 540, 960);
    for (SceneNode* n : nodes) {
        SDL_FRect r = map.NodeRect(*n, host.engine().FindByName("Canvas")->GetComponent<Canvas>());
        int lit = 0;
        // Samples every third pixel, about 37 * 37 for a 110 pixel square. The wider tolerance of
        // 12 keeps colours close to the background from counting as lit, and the limit of 20 is
        // low enough for thin shapes.
        for (int y = 0; y < static_cast<int>(r.h); y += 3)
            for (int x = 0; x < static_cast<int>(r.w); x += 3)
                if (!Near(out.Pixel(static_cast<int>(r.x) + x, static_cast<int>(r.y) + y),
                          kBoardGreen, 12))
                    ++lit;
        EXPECT_GT(lit, 20) << n->name() << " drew " << lit << " sampled pixels";
    }
    EXPECT_FALSE(host.engine().log().Contains("No drawing for the picture"));
}

// The textures of a screen not shown yet are made between frames, so the frame that shows it
// makes none; they stay while the node exists, however long it stays hidden, and go once it is
// destroyed. A node destroyed in the middle of a pass is not touched again.
TEST_F(RendererTest, TexturesOfHiddenNodesAreMadeAheadAndKeptWhileTheNodesLast) {
    Engine& engine = host.engine();
    SceneRenderer& r = out.scene();
    SceneNode* ui = engine.FindByName("Canvas");
    SceneNode* later = ui->AddChild("Later");
    later->SetSize({300, 200});
    later->AddComponent<Image>(Color{0.3f, 0.3f, 0.6f, 1}, std::string(assets::kRounded));
    SceneNode* caption = later->AddChild("Caption");
    caption->SetSize({280, 40});
    caption->AddComponent<TextLabel>("Comes later", 30.0f);
    SceneNode* gone = later->AddChild("Gone");
    gone->SetSize({120, 90});
    gone->AddComponent<Image>(Color{1, 1, 1, 1}, std::string(assets::kCircle));
    later->SetActive(false);
    out.Render(engine);
    const size_t shownPictures = r.cachedPictures(), shownLines = r.text().lines();

    auto ahead = [&](double budget) {
        // Works until nothing is due; the cap of 1000 rounds keeps a renderer that never finishes
        // from hanging the test, and the check after the loop reports that case.
        for (int i = 0; i < 1000 && r.AheadDue(engine, 540, 960); ++i)
            r.PrepareAhead(engine, 540, 960, budget);
        EXPECT_FALSE(r.AheadDue(engine, 540, 960));
    };
    r.PrepareAhead(engine, 540, 960, 0);  // one node, then the tree changes
    // Gone disappears while the pass begun above is unfinished, so ahead() below resumes over a
    // tree that has changed.
    gone->Destroy();
    host.RunFrames(1);
    ahead(0);
    // One picture more, not two: Later's own is there, and the destroyed node's circle must not
    // be. The button's kRounded at 200x60 does not serve for Later's 300x200.
    EXPECT_EQ(r.cachedPictures(), shownPictures + 1) << "the hidden panel's picture";
    EXPECT_GT(r.text().lines(), shownLines) << "the hidden caption's line";

    // Frames enough to let go of any texture left unused.
    auto frames = [&] {
        for (int i = 0; i < 300; ++i) {
            r.Prepare(engine, 540, 960, {});
            ahead(1);
        }
    };
    frames();
    const size_t aheadPictures = r.cachedPictures(), aheadLines = r.text().lines();
    EXPECT_EQ(aheadPictures, shownPictures + 1);
    later->SetActive(true);
    out.Render(engine);
    EXPECT_EQ(r.cachedPictures(), aheadPictures) << "showing the panel made a picture";
    EXPECT_EQ(r.text().lines(), aheadLines) << "showing the panel made a line";

    later->Destroy();
    host.RunFrames(1);
    frames();
    // Exactly one less: the loss is the destroyed panel's, and what is still on screen keeps its
    // textures.
    EXPECT_EQ(r.cachedPictures(), aheadPictures - 1) << "the destroyed panel's picture is kept";
    EXPECT_EQ(r.text().lines(), aheadLines - 1) << "the destroyed caption's line is kept";
}

}  // namespace
}  // namespace bv
