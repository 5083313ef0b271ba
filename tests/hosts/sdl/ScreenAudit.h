#pragma once
// Measures every text a screen shows, from what the renderer drew: each line's box inside the
// screen, no wider than its own label's box and inside it side to side, inside the panel it
// is drawn on (the nearest node above it with a picture, short of a layer over the whole
// screen), each line of a centred label centred in its box, clear of other texts, not across the
// edge of a picture beside it, of buttons it does not belong to and of pictures drawn over part of
// it; its ink at least `minHeight` pixels high; and a contrast ratio of at least `minContrast`
// between its colour and the pixels behind it (the same frame drawn without its texts). Texts of
// a button that cannot be pressed now are drawn faded on purpose: they are held to place and
// size only, as readers of inactive controls expect.
// Returns one line per fault; empty when the screen reads well.

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "board/Seed.h"
#include "hosts/sdl/OffscreenRenderer.h"
#include "platform/Button.h"
#include "platform/DrawOrder.h"
#include "platform/Engine.h"
#include "platform/Image.h"
#include "platform/SceneNode.h"
#include "platform/Sprite.h"
#include "platform/TextLabel.h"

namespace bv::audit {

inline double Linear(double channel) {
    double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}
inline double Luminance(double r, double g, double b) {
    return 0.2126 * Linear(r) + 0.7152 * Linear(g) + 0.0722 * Linear(b);
}
inline double Contrast(double a, double b) {
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

inline bool Intersects(const SDL_FRect& a, const SDL_FRect& b, float margin = 1) {
    return a.x + margin < b.x + b.w && b.x + margin < a.x + a.w && a.y + margin < b.y + b.h &&
           b.y + margin < a.y + a.h;
}
inline bool Contains(const SDL_FRect& outer, const SDL_FRect& inner, float margin = 1) {
    return inner.x >= outer.x - margin && inner.y >= outer.y - margin &&
           inner.x + inner.w <= outer.x + outer.w + margin &&
           inner.y + inner.h <= outer.y + outer.h + margin;
}

inline bool IsUnder(const SceneNode* node, const SceneNode* ancestor) {
    for (const SceneNode* n = node; n; n = n->parent())
        if (n == ancestor) return true;
    return false;
}

inline bool OnDisabledButton(const SceneNode* node) {
    for (const SceneNode* n = node; n; n = n->parent())
        if (const Button* b = n->GetComponent<Button>()) return !b->interactable;
    return false;
}

// The panel a text is drawn on: the nearest shown node at or above its own with a picture of
// some size, other than a layer over the whole screen. Null for a text on the screen itself.
inline const SceneNode* PanelOf(const SceneNode* node, const SceneRenderer::Mapping& map) {
    for (const SceneNode* n = node; n; n = n->parent()) {
        const Image* image = n->GetComponent<Image>();
        const bool picture = (image && image->enabled) || n->GetComponent<Sprite>();
        if (!picture || n->size().x <= 0 || n->size().y <= 0) continue;
        const SDL_FRect r = map.NodeRect(*n, CanvasOf(*n));
        if (r.w >= map.content.w * 0.9f && r.h >= map.content.h * 0.9f) continue;
        return n;
    }
    return nullptr;
}

inline std::string Describe(const SDL_FRect& r) {
    std::ostringstream s;
    s << "(" << r.x << ", " << r.y << ", " << r.w << "x" << r.h << ")";
    return s.str();
}

struct Limits {
    int minHeight = 12;
    double minContrast = 4.5;
};

// A text as the audit judges it.
struct Measured {
    std::string text;
    SDL_FRect box{};
    int inkHeight = 0;
    double contrast = 0;
};

inline std::vector<std::string> AuditTexts(Engine& engine, OffscreenRenderer& out,
                                           SceneRenderer::Overlay overlay, Limits limits = {},
                                           std::vector<Measured>* measured = nullptr) {
    Engine::Scope scope(engine);
    const int W = out.width(), H = out.height();
    SceneRenderer& scene = out.scene();
    scene.SetRecording(true);
    overlay.text = false;
    out.Render(engine, overlay);
    SDL_Surface* behind = SDL_DuplicateSurface(out.surface());
    overlay.text = true;
    out.Render(engine, overlay);
    scene.SetRecording(false);
    const std::vector<SceneRenderer::Placed> placed = scene.placed();
    // The game's screen: the window less the bars round it.
    const SceneRenderer::Mapping map = SceneRenderer::MapFor(engine, W, H);
    const SDL_FRect screen = map.content;
    auto wholeScreen = [&screen](const SDL_FRect& r) {
        return r.w >= screen.w * 0.9f && r.h >= screen.h * 0.9f;
    };
    auto at = [](SDL_Surface* s, int x, int y) {
        Uint32 v = static_cast<const Uint32*>(s->pixels)[y * s->pitch / 4 + x];
        SDL_Color c;
        SDL_GetRGBA(v, s->format, &c.r, &c.g, &c.b, &c.a);
        return c;
    };

    // Shown buttons and where they are.
    struct Shown {
        const SceneNode* node;
        SDL_FRect box;
    };
    std::vector<Shown> buttons;
    for (const SceneRenderer::Entry& e : SceneRenderer::Order(engine))
        if (const Button* b = e.node->GetComponent<Button>(); b && e.canvas)
            buttons.push_back({e.node, map.NodeRect(*e.node, e.canvas)});

    std::vector<std::string> faults;
    auto fault = [&](const SceneRenderer::Placed& t, const std::string& what) {
        faults.push_back("\"" + t.text + "\" at " + Describe(t.box) + ": " + what);
    };
    std::vector<size_t> texts;
    std::vector<const SceneNode*> panels;  // the panels held to their place already
    for (size_t i = 0; i < placed.size(); ++i) {
        const auto& t = placed[i];
        if (t.text.empty()) continue;
        bool covered = false, shadow = false;
        for (size_t j = i + 1; j < placed.size(); ++j) {
            const auto& p = placed[j];
            // A layer over the whole text (a pop-up's dimmed backdrop) hides it on purpose.
            if (p.text.empty() && Contains(p.box, t.box, 0) && wholeScreen(p.box)) covered = true;
            // The same line drawn again a few pixels away is the text this one shadows.
            if (p.text == t.text && std::abs(p.box.x - t.box.x) <= 4 &&
                std::abs(p.box.y - t.box.y) <= 4)
                shadow = true;
        }
        if (!covered && !shadow) texts.push_back(i);
    }

    for (size_t k = 0; k < texts.size(); ++k) {
        const size_t i = texts[k];
        const auto& t = placed[i];
        if (!Contains(screen, t.box)) fault(t, "not inside the screen");
        if (t.node && t.node->size().x > 0 && t.node->size().y > 0) {
            const SDL_FRect own = map.NodeRect(*t.node, CanvasOf(*t.node));
            if (t.box.x < own.x - 1 || t.box.x + t.box.w > own.x + own.w + 1)
                fault(t, "wider than its box " + Describe(own));
            // Each line of a centred text is centred on its own, whatever the others' widths.
            const TextLabel* label = t.node->GetComponent<TextLabel>();
            if (label && label->align == TextLabel::Align::Center &&
                std::abs(t.box.x + t.box.w / 2 - (own.x + own.w / 2)) > 1.5f)
                fault(t, "not centred in its box " + Describe(own));
        }
        if (const SceneNode* panel = PanelOf(t.node, map)) {
            const SDL_FRect r = map.NodeRect(*panel, CanvasOf(*panel));
            if (!Contains(r, t.box))
                fault(t, "leaves its panel " + panel->name() + " at " + Describe(r));
        }
        for (size_t m = k + 1; m < texts.size(); ++m)
            if (Intersects(t.box, placed[texts[m]].box))
                fault(t, "overlaps \"" + placed[texts[m]].text + "\" at " +
                             Describe(placed[texts[m]].box));
        for (const Shown& b : buttons) {
            if (IsUnder(t.node, b.node) || !Intersects(t.box, b.box)) continue;
            // A button under a layer over the whole screen (a pop-up's dimmed backdrop) drawn
            // before the text is out of play while the text shows over it.
            size_t drawn = 0;
            for (size_t j = 0; j < i; ++j)
                if (placed[j].node == b.node) drawn = j;
            bool dimmed = false;
            for (size_t j = drawn + 1; j < i; ++j)
                dimmed = dimmed || (placed[j].text.empty() && wholeScreen(placed[j].box) &&
                                    placed[j].tint.a >= 40);
            if (!dimmed)
                fault(t, "overlaps the button " + b.node->name() + " at " + Describe(b.box));
        }
        for (size_t j = i + 1; j < placed.size(); ++j) {
            const auto& p = placed[j];
            if (!p.text.empty() || p.tint.a < 40 || !Intersects(t.box, p.box)) continue;
            if (wholeScreen(p.box)) continue;
            // What the text's own node draws after it is the caret of a field, which belongs
            // beside the text, not over it.
            if (p.node != t.node && IsUnder(p.node, t.node)) continue;
            fault(t, "a picture of " + std::string(p.node ? p.node->name() : "the host") +
                         " is drawn over it at " + Describe(p.box));
        }
        // Nor may a text cross the edge of a picture drawn before it on its panel (or on the
        // screen, for a text on no panel): an icon, the board, a frame beside it. A picture
        // round the whole text is its backdrop; what lies under its panel is hidden by it. The
        // heights on seeds (on the board, in the rules' pictures) are drawn across their
        // pieces on purpose. A small panel (a pill, a plate) is held to the same: it may not
        // cross what was drawn before it either.
        const SceneNode* panel = PanelOf(t.node, map);
        bool onBoard = t.node && !CanvasOf(*t.node);
        for (const SceneNode* n = t.node; n && !onBoard; n = n->parent())
            onBoard = n->GetComponent<Seed>() != nullptr;
        size_t from = 0;
        for (size_t j = 0; j < i; ++j)
            if (placed[j].text.empty() &&
                (panel ? placed[j].node == panel
                       : wholeScreen(placed[j].box) && placed[j].tint.a == 255))
                from = j + 1;
        for (size_t j = from; j < i && !onBoard; ++j) {
            const auto& p = placed[j];
            if (!p.text.empty() || p.tint.a < 40 || !Intersects(t.box, p.box, 2)) continue;
            if (Contains(p.box, t.box, 0) || !p.node || IsUnder(t.node, p.node)) continue;
            fault(t, "crosses a picture of " + p.node->name() + " at " + Describe(p.box));
        }
        size_t panelAt = i;
        for (size_t j = 0; j < i && panel && !onBoard; ++j)
            if (placed[j].text.empty() && placed[j].node == panel) {
                panelAt = j;
                break;
            }
        if (panelAt < i && std::find(panels.begin(), panels.end(), panel) == panels.end()) {
            panels.push_back(panel);
            const SDL_FRect pb = placed[panelAt].box;
            size_t start = 0;
            // A layer over the whole screen (a pop-up's dimmed backdrop) sets the panel apart.
            for (size_t j = 0; j < panelAt; ++j)
                if (placed[j].text.empty() && wholeScreen(placed[j].box) && placed[j].tint.a >= 40)
                    start = j + 1;
            for (size_t j = start; j < panelAt; ++j) {
                const auto& p = placed[j];
                if (!p.text.empty() || p.tint.a < 40 || !p.node || !Intersects(pb, p.box, 2))
                    continue;
                if (Contains(p.box, pb, 0) || IsUnder(panel, p.node) || IsUnder(p.node, panel))
                    continue;
                fault(t, "its panel " + panel->name() + " at " + Describe(pb) +
                             " crosses a picture of " + p.node->name() + " at " + Describe(p.box));
            }
        }

        // Ink: where the frame with texts differs from the frame without them.
        const int x0 = std::max(0, static_cast<int>(t.box.x)),
                  x1 = std::min(W, static_cast<int>(std::ceil(t.box.x + t.box.w)));
        const int y0 = std::max(0, static_cast<int>(t.box.y)),
                  y1 = std::min(H, static_cast<int>(std::ceil(t.box.y + t.box.h)));
        std::vector<double> ratios;
        int run = 0, tallest = 0;
        for (int y = y0; y < y1; ++y) {
            bool inked = false;
            for (int x = x0; x < x1; ++x) {
                SDL_Color a = at(out.surface(), x, y), b = at(behind, x, y);
                if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) < 60) continue;
                inked = true;
                ratios.push_back(Contrast(Luminance(a.r, a.g, a.b), Luminance(b.r, b.g, b.b)));
            }
            run = inked ? run + 1 : 0;
            tallest = std::max(tallest, run);
        }
        double contrast = 0;
        const bool faded = OnDisabledButton(t.node);
        if (ratios.empty() && !faded) {
            fault(t, "no ink: it does not show");
        } else if (!ratios.empty()) {
            // The glyphs' edges blend into what is behind them; their cores, the brightest
            // fifth of the ink, carry the text's colour.
            std::sort(ratios.begin(), ratios.end());
            contrast = ratios[ratios.size() * 4 / 5];
            if (tallest < limits.minHeight)
                fault(t, "ink " + std::to_string(tallest) + " px high, below " +
                             std::to_string(limits.minHeight));
            if (contrast < limits.minContrast && !faded) {
                std::ostringstream s;
                s.precision(3);
                s << "contrast " << contrast << ":1, below " << limits.minContrast << ":1";
                fault(t, s.str());
            }
        }
        if (measured) measured->push_back({t.text, t.box, tallest, contrast});
    }
    SDL_FreeSurface(behind);
    return faults;
}

}  // namespace bv::audit
