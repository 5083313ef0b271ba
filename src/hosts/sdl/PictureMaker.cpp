#include "hosts/sdl/PictureMaker.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "layout/Assets.h"

namespace bv {

namespace {

constexpr float kPi = 3.14159265f;

// Coverage of a pixel by a shape whose signed distance (negative inside) is d, in pixels.
float Cover(float d) { return std::clamp(0.5f - d, 0.0f, 1.0f); }

float RoundedBoxDistance(float px, float py, float halfW, float halfH, float r) {
    r = std::min({r, halfW, halfH});
    float qx = std::abs(px) - (halfW - r);
    float qy = std::abs(py) - (halfH - r);
    float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - r;
}

// Approximate signed distance to an ellipse, good enough for anti-aliased edges.
float EllipseDistance(float px, float py, float rx, float ry) {
    if (rx <= 0 || ry <= 0) return 1e9f;
    float k = std::sqrt((px * px) / (rx * rx) + (py * py) / (ry * ry));
    return (k - 1.0f) * std::min(rx, ry);
}

float SegmentDistance(float px, float py, float ax, float ay, float bx, float by) {
    float vx = bx - ax, vy = by - ay;
    float t = std::clamp(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy), 0.0f, 1.0f);
    float dx = px - (ax + t * vx), dy = py - (ay + t * vy);
    return std::sqrt(dx * dx + dy * dy);
}

struct Shade {
    float value = 1;  // grey level of the pixel, 1 = the tint itself
    float alpha = 0;
};

// Paints `top` over `base`.
Shade Over(Shade base, Shade top) {
    float a = top.alpha + base.alpha * (1 - top.alpha);
    if (a <= 0) return {1, 0};
    float v = (top.value * top.alpha + base.value * base.alpha * (1 - top.alpha)) / a;
    return {v, a};
}

using Painter = std::function<Shade(float x, float y, float w, float h)>;

Painter PainterFor(std::string_view name, float corner) {
    namespace a = assets;
    if (name == a::kRounded || name == a::kRect || name.empty()) {
        bool rounded = name == a::kRounded;
        return [corner, rounded](float x, float y, float w, float h) {
            float r = corner > 0 ? corner : (rounded ? std::min(w, h) * 0.22f : 0);
            return Shade{1, Cover(RoundedBoxDistance(x - w / 2, y - h / 2, w / 2, h / 2, r))};
        };
    }
    if (name == a::kCircle)
        return [](float x, float y, float w, float h) {
            return Shade{1, Cover(EllipseDistance(x - w / 2, y - h / 2, w / 2, h / 2))};
        };
    if (name == a::kRing)
        return [](float x, float y, float w, float h) {
            float t = std::max(2.0f, std::min(w, h) * 0.09f);
            float outer = EllipseDistance(x - w / 2, y - h / 2, w / 2, h / 2);
            float inner = EllipseDistance(x - w / 2, y - h / 2, w / 2 - t, h / 2 - t);
            return Shade{1, Cover(std::max(outer, -inner))};
        };
    if (name == a::kSeedPiece)
        // A disc seen from a little above: a darker side band under a flat top face whose
        // middle is exactly the tint, with a thin rim round the face.
        return [](float x, float y, float w, float h) {
            float rx = w / 2 - 0.5f;
            float ry = h * 0.36f;
            float band = h * 0.12f;
            float faceY = h / 2;  // the face is centred, so a label on the node sits on it
            float cx = x - w / 2;
            Shade side{
                0.62f,
                std::max(Cover(EllipseDistance(cx, y - faceY - band, rx, ry)),
                         Cover(RoundedBoxDistance(cx, y - faceY - band / 2, rx, band / 2, 0)) *
                             (y > faceY ? 1.0f : 0.0f))};
            float faceD = EllipseDistance(cx, y - faceY, rx, ry);
            float rim = std::max(1.5f, w * 0.035f);
            Shade face{faceD > -rim ? 0.82f : 1.0f, Cover(faceD)};
            return Over(side, face);
        };
    if (name == a::kCellMark)
        // A rounded square frame over a light fill, so the point under it stays visible.
        return [](float x, float y, float w, float h) {
            float r = std::min(w, h) * 0.18f;
            float t = std::max(2.5f, std::min(w, h) * 0.08f);
            float d = RoundedBoxDistance(x - w / 2, y - h / 2, w / 2 - 0.5f, h / 2 - 0.5f, r);
            float frame = Cover(std::max(d, -(d + t)));
            float fill = Cover(d) * 0.32f;
            return Shade{1, std::max(frame, fill)};
        };
    if (name == a::kCellDot)
        // A dot with a soft halo, filling most of its rectangle.
        return [](float x, float y, float w, float h) {
            float r = std::min(w, h) * 0.36f;
            float d = EllipseDistance(x - w / 2, y - h / 2, r, r);
            float halo = std::clamp(1 - d / (std::min(w, h) * 0.14f), 0.0f, 1.0f) * 0.35f;
            return Shade{1, std::max(Cover(d), halo)};
        };
    if (name == a::kGlow)
        return [](float x, float y, float w, float h) {
            float dx = (x - w / 2) / (w / 2), dy = (y - h / 2) / (h / 2);
            float d = std::sqrt(dx * dx + dy * dy);
            float v = std::clamp(1 - d, 0.0f, 1.0f);
            return Shade{1, v * v};
        };
    if (name == a::kArrowLeft)
        return [](float x, float y, float w, float h) {
            float s = std::min(w, h);
            float t = std::max(1.5f, s * 0.075f);
            float cx = w / 2, cy = h / 2;
            float tipX = cx - s * 0.30f;
            float d = std::min({SegmentDistance(x, y, tipX, cy, cx + s * 0.30f, cy),
                                SegmentDistance(x, y, tipX, cy, cx - s * 0.02f, cy - s * 0.28f),
                                SegmentDistance(x, y, tipX, cy, cx - s * 0.02f, cy + s * 0.28f)});
            return Shade{1, Cover(d - t)};
        };
    if (name == a::kCheck)
        return [](float x, float y, float w, float h) {
            float s = std::min(w, h);
            float t = std::max(1.5f, s * 0.08f);
            float cx = w / 2, cy = h / 2;
            float d =
                std::min(SegmentDistance(x, y, cx - s * 0.30f, cy, cx - s * 0.08f, cy + s * 0.24f),
                         SegmentDistance(x, y, cx - s * 0.08f, cy + s * 0.24f, cx + s * 0.32f,
                                         cy - s * 0.26f));
            return Shade{1, Cover(d - t)};
        };
    if (name == a::kSpinner)
        // Three quarters of a ring whose tail fades; the renderer turns it.
        return [](float x, float y, float w, float h) {
            float dx = x - w / 2, dy = y - h / 2;
            float r = std::min(w, h) / 2;
            float t = std::max(2.0f, r * 0.18f);
            float d = std::abs(std::sqrt(dx * dx + dy * dy) - (r - t)) - t;
            float angle = std::atan2(dy, dx);     // -pi..pi
            float f = (angle + kPi) / (2 * kPi);  // 0..1 around the ring
            float fade = f < 0.25f ? 0.0f : (f - 0.25f) / 0.75f;
            return Shade{1, Cover(d) * fade};
        };
    if (name == a::kBar)
        return [](float x, float y, float w, float h) {
            return Shade{1, Cover(RoundedBoxDistance(x - w / 2, y - h / 2, w / 2, h / 2, h / 2))};
        };
    return [](float, float, float, float) { return Shade{1, 1}; };
}

}  // namespace

bool PictureMaker::Knows(std::string_view name) {
    namespace a = assets;
    static constexpr std::array kKnown{a::kRect,      a::kRounded,  a::kCircle,  a::kRing,
                                       a::kSeedPiece, a::kCellMark, a::kCellDot, a::kGlow,
                                       a::kArrowLeft, a::kCheck,    a::kSpinner, a::kBar};
    return name.empty() || std::find(kKnown.begin(), kKnown.end(), name) != kKnown.end();
}

SDL_Surface* PictureMaker::Make(std::string_view name, int w, int h, float cornerPixels) {
    w = std::max(1, w);
    h = std::max(1, h);
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface) return nullptr;
    Painter paint = PainterFor(name, cornerPixels);
    const auto fw = static_cast<float>(w), fh = static_cast<float>(h);
    auto pixel = [&](int px, int py) {
        Shade s = paint(static_cast<float>(px) + 0.5f, static_cast<float>(py) + 0.5f, fw, fh);
        auto a = static_cast<Uint32>(std::lround(std::clamp(s.alpha, 0.0f, 1.0f) * 255));
        auto v = static_cast<Uint32>(std::lround(std::clamp(s.value, 0.0f, 1.0f) * 255));
        return (a << 24) | (v << 16) | (v << 8) | v;
    };
    auto* pixels = static_cast<Uint32*>(surface->pixels);
    const int pitch = surface->pitch / 4;
    auto row = [&](int py) { return pixels + py * pitch; };
    if (!(name == assets::kRounded || name == assets::kRect || name.empty())) {
        for (int py = 0; py < h; ++py)
            for (int px = 0; px < w; ++px) row(py)[px] = pixel(px, py);
        return surface;
    }
    // A box, pixel for pixel as painting each pixel would make it, in a fraction of the time
    // (panels as large as the screen are made when a screen first shows). It is symmetric about
    // both middle lines, so its right half mirrors its left and its bottom its top; and from two
    // pixels past the corners' radius inwards, a pixel's coverage no longer depends on how far
    // in it lies along that axis, so the middle of each row is one value and the rows between
    // the corners are one row.
    float r =
        cornerPixels > 0 ? cornerPixels : (name == assets::kRounded ? std::min(fw, fh) * 0.22f : 0);
    r = std::min({r, fw / 2, fh / 2});
    const int inside = static_cast<int>(std::ceil(r)) + 2;
    auto makeRow = [&](int py, Uint32* out) {
        const int left = std::min(inside, (w + 1) / 2);
        for (int px = 0; px < left; ++px) out[px] = pixel(px, py);
        if (inside < w - inside) std::fill(out + inside, out + w - inside, pixel(w / 2, py));
        for (int px = std::max(left, w - left); px < w; ++px) out[px] = out[w - 1 - px];
    };
    const int top = std::min(inside, (h + 1) / 2);
    for (int py = 0; py < top; ++py) makeRow(py, row(py));
    if (inside < h - inside) {
        makeRow(h / 2, row(inside));
        for (int py = inside + 1; py < h - inside; ++py)
            std::copy(row(inside), row(inside) + w, row(py));
    }
    for (int py = std::max(top, h - top); py < h; ++py)
        std::copy(row(h - 1 - py), row(h - 1 - py) + w, row(py));
    return surface;
}

}  // namespace bv
