#include "hosts/sdl/KeyboardFocus.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "hosts/sdl/PointerInput.h"
#include "hosts/sdl/SceneRenderer.h"
#include "platform/BoxTouchArea.h"
#include "platform/Button.h"
#include "platform/Engine.h"
#include "platform/SceneNode.h"

namespace bv {

namespace {

struct Stop {
    SceneNode* node;  // a button, or the board's cell under the cursor
    SDL_FRect rect;
    bool board;
};

SDL_FPoint Centre(const SDL_FRect& r) { return {r.x + r.w / 2, r.y + r.h / 2}; }

// The board's point cells ("Cell" and two digits), shown; the point's x and y in `x`, `y`.
bool IsCell(const SceneNode& node, int& x, int& y) {
    const std::string& name = node.name();
    if (name.size() != 6 || name.rfind("Cell", 0) != 0) return false;
    x = name[4] - '0';
    y = name[5] - '0';
    return x >= 0 && x < 6 && y >= 0 && y < 6;
}

// What the focus may stop on now: each interface button a touch at its middle reaches, in
// reading order (rows top to bottom, then left to right), and the board once, at the cursor.
std::vector<Stop> Stops(Engine& engine, int w, int h, int cursorX, int cursorY) {
    std::vector<Stop> stops;
    const SceneRenderer::Mapping map = SceneRenderer::MapFor(engine, w, h);
    SceneNode* cursorCell = nullptr;
    SDL_FRect cursorRect{};
    bool board = false;
    for (const SceneRenderer::Entry& e : SceneRenderer::Order(engine)) {
        SceneNode& node = *e.node;
        const SDL_FRect r = map.NodeRect(node, e.canvas);
        if (r.w <= 0 || r.h <= 0) continue;
        int x = 0, y = 0;
        if (!e.canvas && IsCell(node, x, y)) {
            // The board shows and takes touches at its points (the cells or the seeds on them).
            const SDL_FPoint c = Centre(r);
            if (SceneRenderer::TouchTarget(engine, w, h, c.x, c.y)) board = true;
            if (x == cursorX && y == cursorY) {
                cursorCell = &node;
                cursorRect = r;
            }
            continue;
        }
        if (!e.canvas) continue;
        const Button* b = node.GetComponent<Button>();
        if (!b || !b->CanPress()) continue;
        const SDL_FPoint c = Centre(r);
        if (SceneRenderer::TouchTarget(engine, w, h, c.x, c.y) != &node) continue;
        stops.push_back({&node, r, false});
    }
    const float row = std::max(1.0f, map.pixelsPerInterfaceUnit * 20);
    std::stable_sort(stops.begin(), stops.end(), [row](const Stop& a, const Stop& b) {
        const float ay = std::round(Centre(a.rect).y / row),
                    by = std::round(Centre(b.rect).y / row);
        if (ay != by) return ay < by;
        return Centre(a.rect).x < Centre(b.rect).x;
    });
    if (board && cursorCell) {
        // The board stands where its rows fall among the interface's, by its middle.
        const Stop stop{cursorCell, cursorRect, true};
        auto at = std::find_if(stops.begin(), stops.end(), [&](const Stop& s) {
            return Centre(s.rect).y > Centre(cursorRect).y + 3 * cursorRect.h;
        });
        stops.insert(at, stop);
    }
    return stops;
}

}  // namespace

void KeyboardFocus::Move(Engine& engine, int w, int h, Step step) {
    Engine::Scope scope(engine);
    std::vector<Stop> stops = Stops(engine, w, h, cursorX_, cursorY_);
    if (stops.empty()) {
        node_ = nullptr;
        return;
    }
    auto here = std::find_if(stops.begin(), stops.end(),
                             [&](const Stop& s) { return s.node == node_.get(); });
    const bool onBoard = here != stops.end() && here->board;
    if (onBoard && step != Step::Next && step != Step::Previous) {
        // The arrows move the cursor over the points; x grows to the right, y upwards.
        if (step == Step::Left) cursorX_ = std::max(0, cursorX_ - 1);
        if (step == Step::Right) cursorX_ = std::min(5, cursorX_ + 1);
        if (step == Step::Up) cursorY_ = std::min(5, cursorY_ + 1);
        if (step == Step::Down) cursorY_ = std::max(0, cursorY_ - 1);
        stops = Stops(engine, w, h, cursorX_, cursorY_);
        for (const Stop& s : stops)
            if (s.board) node_ = s.node;
        return;
    }
    const bool forward = step == Step::Next || step == Step::Right || step == Step::Down;
    const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(stops.size());
    std::ptrdiff_t i = here == stops.end() ? (forward ? -1 : n) : here - stops.begin();
    i = ((forward ? i + 1 : i - 1) % n + n) % n;
    node_ = stops[static_cast<std::size_t>(i)].node;
}

bool KeyboardFocus::Press(Engine& engine, int w, int h, PointerInput& pointer) {
    SDL_FRect r;
    if (!Rect(engine, w, h, r)) return false;
    const SDL_FPoint c = Centre(r);
    pointer.Down(engine, w, h, c.x, c.y);
    pointer.Up(engine, w, h, c.x, c.y);
    return true;
}

bool KeyboardFocus::Rect(Engine& engine, int w, int h, SDL_FRect& rect) {
    SceneNode* node = node_.get();
    if (!node) return false;
    Engine::Scope scope(engine);
    for (const Stop& s : Stops(engine, w, h, cursorX_, cursorY_))
        if (s.node == node) {
            rect = s.rect;
            return true;
        }
    node_ = nullptr;  // it no longer shows, or a finger could no longer reach it
    return false;
}

}  // namespace bv
