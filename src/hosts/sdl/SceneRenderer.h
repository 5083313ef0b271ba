#pragma once
// Draws every shown node of an engine from its widgets onto an SDL renderer: the world through
// the first shown camera, then each canvas scaled to the window. The 540 by 960 content keeps
// its aspect inside the window, with bars round it.
//
// Drawing is split in two: Prepare builds the frame's list of copies (making and caching the
// textures it needs) and tells whether the list differs from the last one drawn, so that a host
// can skip drawing while nothing moves; Draw copies the list onto the renderer.
//
// Sizes: a node's size is its rectangle (interface units on a canvas, world units elsewhere); a
// world sprite of no size is one world unit square. Font sizes are interface units of the 960
// unit high reference screen everywhere, also for labels in the world.

#include <SDL.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hosts/sdl/TextCache.h"
#include "hosts/sdl/TextFit.h"
#include "platform/Ref.h"
#include "platform/Types.h"

namespace bv {

class Canvas;
class DebugLog;
class Engine;
class SceneNode;
class TextInput;

class SceneRenderer {
  public:
    SceneRenderer(SDL_Renderer* renderer, DebugLog& log);
    ~SceneRenderer();
    SceneRenderer(const SceneRenderer&) = delete;
    SceneRenderer& operator=(const SceneRenderer&) = delete;

    // What the host adds to the scene's own looks.
    struct Overlay {
        const SceneNode* pressed = nullptr;       // the button held down now
        const TextInput* focusedInput = nullptr;  // the field that receives typing
        bool cursorVisible = true;
        std::string notice;  // a short line shown at the bottom, over everything
        bool text = true;    // false: everything but the texts, to see what lies behind them
        SDL_FRect focus{};   // the keyboard's focus, outlined; none when empty
    };

    // Where things land in a renderer output of a given size.
    struct Mapping {
        SDL_FRect content{};      // the fitted reference area: 540x960 upright, 960x540 wide
        Vec3 camera;              // centre of the world view
        SDL_FPoint worldShift{};  // where the camera's centre is drawn, from the content's centre
        float pixelsPerWorldUnit = 1;
        float pixelsPerInterfaceUnit = 1;
        Color background{0.1f, 0.12f, 0.16f, 1};

        SDL_FPoint WorldToScreen(Vec3 world) const;
        // A node's rectangle on the screen (zero-sized rectangles included).
        SDL_FRect NodeRect(const SceneNode& node, const Canvas* canvas) const;
    };
    // The mapping for an output of this size. The engine takes the output's shape first (wide
    // when it is wider than tall), so that what is drawn, touched and measured agree.
    static Mapping MapFor(Engine& engine, int outputW, int outputH);
    // The most output pixels an interface unit may take (0: no limit). The browser page sets
    // one unit to one CSS pixel at most, so that on a large screen the game keeps a natural
    // size and browser zoom draws it larger.
    static void SetLargestScale(float pixelsPerUnit);

    // The shown nodes back to front, each with the canvas it lies under (null in the world).
    struct Entry {
        SceneNode* node;
        Canvas* canvas;
    };
    static std::vector<Entry> Order(Engine& engine);

    // The node whose button or touch area a touch at (x, y) of the output reaches: the topmost
    // shown, interactable one; an image that blocks touches stops the search. Null for none.
    static SceneNode* TouchTarget(Engine& engine, int outputW, int outputH, float x, float y);

    bool Prepare(Engine& engine, int outputW, int outputH, const Overlay& overlay);
    void Draw();

    // Textures ahead of need: makes the pictures and text lines that the nodes not shown yet
    // will draw (the screens still to come), for about `budgetSeconds` of a call, so that the
    // frame that first shows a screen only copies. Once a pass has gone over the whole tree it
    // is done until the tree changes, or until its textures are due to be marked as used
    // again: a texture that any node of the tree would draw is kept, the others go once unused
    // for a while. Call between frames while `AheadDue()`.
    void PrepareAhead(Engine& engine, int outputW, int outputH, double budgetSeconds);
    bool AheadDue(const Engine& engine, int outputW, int outputH) const;
    // Forget the last drawn frame, so that the next Prepare reports a change and the next Draw
    // draws everything.
    void Invalidate() {
        lastHash_ = 0;
        drawnValid_ = false;
    }
    // For a target that keeps its pixels from one present to the next (the software renderer):
    // Draw then redraws only the areas where this frame's list differs from the last one drawn
    // (the copies that came, went or moved), so that a travelling piece costs its own few
    // squares, not the whole window, and two changes far apart do not redraw what lies between.
    void SetRedrawsOnlyChanges(bool on) {
        onlyChanges_ = on;
        drawnValid_ = false;
    }
    // The output's pixels the last Draw painted: all of them after a whole redraw, the areas
    // that changed after a partial one (none when nothing differed). For a host that shows the
    // frame by copying it elsewhere, so that it copies no more than changed.
    const std::vector<SDL_Rect>& drawnAreas() const { return drawnAreas_; }
    // Whether the last prepared frame shows something that turns with the clock alone (a
    // spinner), so that the next frame differs even when nothing in the tree moved.
    bool IsAnimated() const { return animated_; }

    // What the last Prepare placed, back to front, when recording: each text line with its
    // string and pixel size, each picture and fill with an empty string. For tests that measure
    // what a player sees.
    struct Placed {
        SDL_FRect box{};
        SDL_Color tint{};
        std::string text;
        int pixels = 0;
        const SceneNode* node = nullptr;
        // For a text: the button it belongs to (its name; empty for none), and whether it is
        // drawn on the interface (not on the board in the world). Taken when drawn, so that they
        // can be read after the node is gone.
        std::string button;
        bool onInterface = false;
    };
    void SetRecording(bool on) { recording_ = on; }
    const std::vector<Placed>& placed() const { return placed_; }

    TextCache& text() { return text_; }
    size_t cachedPictures() const { return pictures_.size(); }

  private:
    struct Copy {
        SDL_Texture* texture = nullptr;  // null: a filled rectangle of `tint`
        SDL_FRect dst{};
        SDL_Color tint{255, 255, 255, 255};
        double angle = 0;
        bool operator==(const Copy& o) const {
            return texture == o.texture && dst.x == o.dst.x && dst.y == o.dst.y &&
                   dst.w == o.dst.w && dst.h == o.dst.h && tint.r == o.tint.r &&
                   tint.g == o.tint.g && tint.b == o.tint.b && tint.a == o.tint.a &&
                   angle == o.angle;
        }
    };
    // The whole-pixel areas, inside the content, that differ between the last drawn list and
    // this one; none when nothing does.
    std::vector<SDL_Rect> ChangedAreas() const;
    void DrawCopies(const SDL_Rect* area);
    void DrawCopy(const Copy& copy);
    SDL_Texture* Picture(const std::string& name, int w, int h, float corner);
    void AddPicture(const std::string& name, SDL_FRect rect, Color tint, float corner,
                    double angle = 0);
    // Draws a text fitted to `rect` (align 0 left, 1 centre, 2 right); returns the box its
    // lines were drawn in (none drawn: no width, at the side or middle the text aligns to).
    SDL_FRect AddText(const std::string& text, float fontPixels, SDL_FRect rect, int align,
                      bool wrap, Color tint);
    void AddFill(SDL_FRect rect, Color tint);
    void AddNode(Engine& engine, const Entry& entry, const Mapping& map, const Overlay& overlay,
                 std::vector<Entry>& effects);
    void AddEffect(const Entry& entry, const Mapping& map);
    void AddNotice(const std::string& notice, const Mapping& map);
    void AddFocus(const SDL_FRect& rect, const Mapping& map);
    double SpinnerAngle();

    // Every live node of the tree, shown or not, each with the canvas it lies under.
    static std::vector<Entry> AllNodes(Engine& engine);

    SDL_Renderer* renderer_;
    DebugLog& log_;
    TextCache text_;
    TextFit fits_{text_};
    struct Cached {
        SDL_Texture* texture = nullptr;
        uint64_t lastUsed = 0;
    };
    std::map<std::string, Cached> pictures_;
    std::vector<std::string> unknownPictures_;
    std::vector<Copy> copies_;
    bool recording_ = false;
    std::vector<Placed> placed_;
    const SceneNode* placing_ = nullptr;
    bool placingOnInterface_ = false;
    bool drawText_ = true;
    bool ahead_ = false;  // making textures only: nothing is placed
    std::vector<Entry> aheadNodes_;
    size_t aheadNext_ = 0;
    uint64_t aheadVersion_ = 0;
    uint64_t aheadFrame_ = 0;  // the frame the pass started in
    int aheadW_ = 0;
    int aheadH_ = 0;
    Color clear_;
    Color bars_;
    SDL_Rect clip_{};
    int outputW_ = 0;
    int outputH_ = 0;
    std::vector<SDL_Rect> drawnAreas_;
    uint64_t frame_ = 0;
    uint64_t lastHash_ = 0;
    double time_ = 0;
    bool animated_ = false;
    bool onlyChanges_ = false;
    bool drawnValid_ = false;
    std::vector<Copy> drawn_;
    Color drawnClear_;
    SDL_Rect drawnClip_{};
};

}  // namespace bv
