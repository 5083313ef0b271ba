#include "hosts/sdl/SceneRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "hosts/sdl/PictureMaker.h"
#include "layout/Assets.h"
#include "platform/Animator.h"
#include "platform/BoxTouchArea.h"
#include "platform/Button.h"
#include "platform/Camera.h"
#include "platform/Canvas.h"
#include "platform/Engine.h"
#include "platform/Image.h"
#include "platform/SceneNode.h"
#include "platform/Sprite.h"
#include "platform/TextInput.h"
#include "platform/TextLabel.h"

namespace bv {

namespace {

// The reference screen: upright, and the same turned on its side. Interface units on a canvas
// keep their size in either; a canvas's height names the upright one.
constexpr float kReferenceWidth = 540;
constexpr float kReferenceHeight = 960;
// A wide screen shows the board in its left part, beside the panels: the world is drawn
// kWideWorldUnit interface units to a world unit (the board about 500 high of 540), with the
// camera's centre kWideWorldShift from the middle of the screen.
constexpr float kWideWorldUnit = 56;
constexpr float kWideWorldShiftX = -225;
constexpr float kWideWorldShiftY = 18;  // down: the board stands a little above the camera
// Counted in calls of Prepare: a picture unused for more than this many is destroyed. AheadDue
// repeats its pass at half this number, so that pictures made ahead are marked as used before they
// expire.
constexpr uint64_t kKeepFrames = 240;

Uint8 Channel(float v) { return static_cast<Uint8>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }
SDL_Color ToSdl(Color c) { return {Channel(c.r), Channel(c.g), Channel(c.b), Channel(c.a)}; }

// Folds n bytes into the running hash, xor first and multiply after. Each step depends on the one
// before, so the same copies in another order give another hash.
uint64_t Mix(uint64_t h, const void* data, size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

bool ContainsNoCase(std::string_view text, std::string_view word) {
    auto it = std::search(text.begin(), text.end(), word.begin(), word.end(),
                          [](char a, char b) { return std::tolower(a) == std::tolower(b); });
    return it != text.end();
}

// Walks depth first and lists a parent before its children, so a child is drawn over its parent.
// Nodes outside a canvas go to `into`; a node with a canvas of its own starts a separate list,
// even inside another canvas, so that canvases can later be sorted as wholes.
void Collect(SceneNode& node, Canvas* canvas, std::vector<SceneRenderer::Entry>& world,
             std::vector<std::pair<Canvas*, std::vector<SceneRenderer::Entry>>>& canvases,
             std::vector<SceneRenderer::Entry>& into) {
    // Returning here leaves out the whole subtree, not just this node.
    if (!node.activeSelf() || node.IsDestroyed()) return;
    // Siblings with a sprite of higher order come after the others; otherwise child order.
    std::vector<SceneNode*> children;
    for (size_t i = 0; i < node.ChildCount(); ++i) children.push_back(node.Child(i));
    // A node without a sprite counts as order 0, so a sibling of order -1 goes before it. Each
    // child is then walked with all that lies under it, so the order moves whole subtrees.
    std::stable_sort(children.begin(), children.end(), [](SceneNode* a, SceneNode* b) {
        const Sprite* sa = a->GetComponent<Sprite>();
        const Sprite* sb = b->GetComponent<Sprite>();
        return (sa ? sa->order : 0) < (sb ? sb->order : 0);
    });
    if (Canvas* own = node.GetComponent<Canvas>()) {
        // The place is taken before the children are walked, so an outer canvas stands ahead of
        // those nested in it when their sortOrder is equal. Entries gather in a local list and the
        // place is found again by index, because the recursion may grow `canvases` and move its
        // elements.
        canvases.emplace_back(own, std::vector<SceneRenderer::Entry>{});
        size_t index = canvases.size() - 1;
        std::vector<SceneRenderer::Entry> mine{{&node, own}};
        for (SceneNode* child : children) Collect(*child, own, world, canvases, mine);
        canvases[index].second = std::move(mine);
        return;
    }
    into.push_back({&node, canvas});
    for (SceneNode* child : children) Collect(*child, canvas, world, canvases, into);
}

// The button whose looks (pressed, disabled) a node of the interface takes: its own or the
// nearest one above it on the same canvas.
const Button* LookButton(const SceneNode& node) {
    for (const SceneNode* n = &node; n; n = n->parent()) {
        if (const Button* b = n->GetComponent<Button>()) return b;
        // Tested after the button, so a button on the canvas node itself still counts.
        if (n->GetComponent<Canvas>()) break;
    }
    return nullptr;
}

Color Scaled(Color c, float rgb, float alpha) {
    return {c.r * rgb, c.g * rgb, c.b * rgb, c.a * alpha};
}

}  // namespace

SDL_FPoint SceneRenderer::Mapping::WorldToScreen(Vec3 world) const {
    return {content.x + content.w / 2 + worldShift.x + (world.x - camera.x) * pixelsPerWorldUnit,
            content.y + content.h / 2 + worldShift.y - (world.y - camera.y) * pixelsPerWorldUnit};
}

// The rectangle is centred on the node's position. It serves both drawing and touches, so a change
// here moves what is seen and what is hit together.
SDL_FRect SceneRenderer::Mapping::NodeRect(const SceneNode& node, const Canvas* canvas) const {
    Vec2 size = node.size() * node.WorldScale();
    SDL_FPoint centre;
    float scale;
    if (canvas) {
        // Measured from the canvas's own node, so moving the camera does not move the interface. A
        // canvas 1920 high is drawn at half the interface scale; the lower bound of 1 keeps a
        // height of zero from dividing.
        Vec3 p = node.WorldPosition() - canvas->node()->WorldPosition();
        scale = pixelsPerInterfaceUnit * (kReferenceHeight / std::max(1.0f, canvas->height));
        centre = {content.x + content.w / 2 + p.x * scale, content.y + content.h / 2 - p.y * scale};
    } else {
        scale = pixelsPerWorldUnit;
        centre = WorldToScreen(node.WorldPosition());
    }
    float w = size.x * scale, h = size.y * scale;
    return {centre.x - w / 2, centre.y - h / 2, w, h};
}

namespace {
// The draw order and the camera of the last engine asked about, kept until its tree changes:
// drawing, touches and the text field all ask for them several times a frame. One entry is
// enough (the hosts run on one thread and mostly with one engine); a Ref to the root tells a
// new engine from a dead one at the same address.
struct OrderCache {
    Ref<SceneNode> root;
    uint64_t version = 0;
    std::vector<SceneRenderer::Entry> order;
    const Camera* camera = nullptr;
};

// The result is right as long as treeVersion changes with all that is read here: activity,
// children, sprite order, canvases, their sortOrder and cameras. The reference is to the one
// static cache, which a later call may rewrite; Order returns a copy.
const OrderCache& CachedOrder(Engine& engine) {
    static OrderCache cache;
    if (cache.root.get() == &engine.root() && cache.version == engine.treeVersion()) return cache;
    cache.root = &engine.root();
    cache.version = engine.treeVersion();
    std::vector<std::pair<Canvas*, std::vector<SceneRenderer::Entry>>> canvases;
    cache.order.clear();
    // Nodes outside a canvas go straight into the cached list and the canvases are appended after
    // them, so the interface lies over the board. Among canvases, a higher sortOrder is drawn
    // later and touched first.
    Collect(engine.root(), nullptr, cache.order, canvases, cache.order);
    std::stable_sort(canvases.begin(), canvases.end(), [](const auto& a, const auto& b) {
        return a.first->sortOrder < b.first->sortOrder;
    });
    for (auto& [canvas, entries] : canvases)
        cache.order.insert(cache.order.end(), entries.begin(), entries.end());
    cache.camera = nullptr;
    // The first active camera found is used; with none, the pointer stays null and MapFor falls
    // back on its defaults.
    for (Camera* c : engine.root().GetComponentsInSubtree<Camera>())
        if (c->node()->ActiveInTree()) {
            cache.camera = c;
            break;
        }
    return cache;
}
}  // namespace

namespace {
float gLargestScale = 0;
}  // namespace

void SceneRenderer::SetLargestScale(float pixelsPerUnit) { gLargestScale = pixelsPerUnit; }

SceneRenderer::Mapping SceneRenderer::MapFor(Engine& engine, int outputW, int outputH) {
    Mapping m;
    float w = static_cast<float>(std::max(1, outputW)),
          h = static_cast<float>(std::max(1, outputH));
    engine.SetWide(w > h);
    const bool wide = engine.wide();
    const float refW = wide ? kReferenceHeight : kReferenceWidth;
    const float refH = wide ? kReferenceWidth : kReferenceHeight;
    float scale = std::min(w / refW, h / refH);
    if (gLargestScale > 0) scale = std::min(scale, gLargestScale);
    m.content = {std::floor((w - refW * scale) / 2), std::floor((h - refH * scale) / 2),
                 refW * scale, refH * scale};
    m.pixelsPerInterfaceUnit = scale;
    const Camera* camera = CachedOrder(engine).camera;
    float ortho = 5;
    if (camera) {
        ortho = camera->orthographicSize > 0 ? camera->orthographicSize : 5;
        m.camera = camera->node()->WorldPosition();
        m.background = camera->background;
    }
    m.pixelsPerWorldUnit = m.content.h / (2 * ortho);
    if (wide) {
        m.pixelsPerWorldUnit = kWideWorldUnit * scale;
        m.worldShift = {kWideWorldShiftX * scale, kWideWorldShiftY * scale};
    }
    return m;
}

std::vector<SceneRenderer::Entry> SceneRenderer::Order(Engine& engine) {
    return CachedOrder(engine).order;
}

// The bars around the content take no touches. Within it, the nodes are tried from the topmost
// down.
SceneNode* SceneRenderer::TouchTarget(Engine& engine, int outputW, int outputH, float x, float y) {
    Mapping map = MapFor(engine, outputW, outputH);
    if (x < map.content.x || y < map.content.y || x >= map.content.x + map.content.w ||
        y >= map.content.y + map.content.h)
        return nullptr;
    std::vector<Entry> order = Order(engine);
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        SceneNode& node = *it->node;
        SDL_FRect r = map.NodeRect(node, it->canvas);
        // The right and bottom edges lie outside the rectangle, so of two buttons that meet at an
        // edge just one is hit there.
        if (r.w <= 0 || r.h <= 0 || x < r.x || y < r.y || x >= r.x + r.w || y >= r.y + r.h)
            continue;
        // A button that cannot be pressed now does not end the search: the touch goes on to what
        // lies beneath, unless an image on the same node blocks it. The image is tested last so
        // that a blocking picture does not shut off its own node's button.
        if (const Button* b = node.GetComponent<Button>(); b && b->CanPress()) return &node;
        if (const BoxTouchArea* t = node.GetComponent<BoxTouchArea>(); t && t->CanTouch())
            return &node;
        if (const Image* i = node.GetComponent<Image>(); i && i->blocksTouches) return nullptr;
    }
    return nullptr;
}

SceneRenderer::SceneRenderer(SDL_Renderer* renderer, DebugLog& log)
    : renderer_(renderer), log_(log), text_(renderer, log) {}

// The textures belong to this object. SDL frees a renderer's textures together with it, so this
// must run while the renderer still exists.
SceneRenderer::~SceneRenderer() {
    for (auto& [key, cached] : pictures_) SDL_DestroyTexture(cached.texture);
}

// Finds or makes the picture for an exact size; a picture named "x" of 100 by 40 with corner 8 has
// the key "x|100x40|8". The cache keeps ownership of the texture. A failure gives null and is not
// stored, so the next call tries again.
SDL_Texture* SceneRenderer::Picture(const std::string& name, int w, int h, float corner) {
    // Beyond 2048 pixels the texture stays at that size and is stretched when it is copied to its
    // larger rectangle.
    w = std::clamp(w, 1, 2048);
    h = std::clamp(h, 1, 2048);
    // The rounded corner goes both into the key and into the drawing, so radii that differ by a
    // fraction share one texture and it does not matter which was asked for first.
    int cornerKey = static_cast<int>(std::lround(corner));
    std::string key =
        name + '|' + std::to_string(w) + 'x' + std::to_string(h) + '|' + std::to_string(cornerKey);
    auto it = pictures_.find(key);
    if (it != pictures_.end()) {
        it->second.lastUsed = frame_;
        return it->second.texture;
    }
    // Each unknown name is logged once, though its picture may be made at many sizes.
    if (!PictureMaker::Knows(name) && std::find(unknownPictures_.begin(), unknownPictures_.end(),
                                                name) == unknownPictures_.end()) {
        unknownPictures_.push_back(name);
        log_.Log("No drawing for the picture \"" + name + "\": drawn as a rectangle");
    }
    SDL_Surface* surface = PictureMaker::Make(name, w, h, static_cast<float>(cornerKey));
    if (!surface) return nullptr;
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer_, surface);
    SDL_FreeSurface(surface);
    if (!texture) return nullptr;
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    pictures_[key] = Cached{texture, frame_};
    return texture;
}

void SceneRenderer::AddPicture(const std::string& name, SDL_FRect rect, Color tint, float corner,
                               double angle) {
    // Ahead of need, a picture that is faded out now is made too: it may fade in.
    if (rect.w < 0.5f || rect.h < 0.5f || (tint.a <= 0 && !ahead_)) return;
    // Textures are made at the whole-pixel size they are drawn at, and placed on whole pixels,
    // so that shapes stay crisp and repeated frames reuse them.
    SDL_FRect dst{std::round(rect.x), std::round(rect.y), std::round(rect.w), std::round(rect.h)};
    int w = static_cast<int>(std::max(1.0f, dst.w)), h = static_cast<int>(std::max(1.0f, dst.h));
    dst.w = static_cast<float>(w);
    dst.h = static_cast<float>(h);
    // A plain rectangle on whole pixels covers each of them whole: a fill draws it the same,
    // several times faster than copying a texture (dimmed layers the size of the screen).
    if (name == assets::kRect && std::lround(corner) == 0 && angle == 0) return AddFill(dst, tint);
    SDL_Texture* texture = Picture(name, w, h, corner);
    if (!texture || ahead_) return;
    copies_.push_back({texture, dst, ToSdl(tint), angle});
    if (recording_) placed_.push_back({dst, ToSdl(tint), {}, 0, placing_, {}, placingOnInterface_});
}

void SceneRenderer::AddFill(SDL_FRect rect, Color tint) {
    if (rect.w <= 0 || rect.h <= 0 || tint.a <= 0 || ahead_) return;
    copies_.push_back({nullptr, rect, ToSdl(tint), 0});
    if (recording_)
        placed_.push_back({rect, ToSdl(tint), {}, 0, placing_, {}, placingOnInterface_});
}

SDL_FRect SceneRenderer::AddText(const std::string& text, float fontPixels, SDL_FRect rect,
                                 int align, bool wrap, Color tint) {
    const float anchor = align == 0 ? rect.x : (align == 2 ? rect.x + rect.w : rect.x + rect.w / 2);
    SDL_FRect drawn{std::round(anchor), rect.y, 0, rect.h};
    int px = static_cast<int>(std::lround(fontPixels));
    if (text.empty() || px < 2 || (tint.a <= 0 && !ahead_) || !text_.HasFont()) return drawn;
    const TextFit::Result& fit =
        fits_.Fit(text, px, static_cast<int>(rect.w), static_cast<int>(std::floor(rect.h)), wrap);
    const float skip = static_cast<float>(fit.lineSkip);
    const float block =
        static_cast<float>(fit.lines.size() - 1) * skip + static_cast<float>(fit.lineHeight);
    float y = std::round(rect.y + (rect.h - block) / 2);
    bool first = true;
    for (const std::string& lineText : fit.lines) {
        TextCache::Line line = text_.Get(lineText, fit.pixels, 0);
        if (!ahead_ && line.texture) {
            const float w = static_cast<float>(line.w), h = static_cast<float>(line.h);
            const float x = align == 0 ? rect.x : (align == 2 ? anchor - w : anchor - w / 2);
            const SDL_FRect dst{std::round(x), y, w, h};
            if (drawText_) copies_.push_back({line.texture, dst, ToSdl(tint), 0});
            if (recording_) {
                const Button* owner = placing_ ? LookButton(*placing_) : nullptr;
                placed_.push_back({dst, ToSdl(tint), lineText, fit.pixels, placing_,
                                   owner ? owner->node()->name() : std::string(),
                                   placingOnInterface_});
            }
            if (first) {
                drawn = dst;
            } else {
                const float right = std::max(drawn.x + drawn.w, dst.x + dst.w);
                drawn.x = std::min(drawn.x, dst.x);
                drawn.w = right - drawn.x;
                drawn.h = dst.y + dst.h - drawn.y;
            }
            first = false;
        }
        y += skip;
    }
    return drawn;
}

void SceneRenderer::AddNode(Engine& engine, const Entry& entry, const Mapping& map,
                            const Overlay& overlay, std::vector<Entry>& effects) {
    SceneNode& node = *entry.node;
    placing_ = &node;
    placingOnInterface_ = entry.canvas != nullptr;
    SDL_FRect rect = map.NodeRect(node, entry.canvas);
    const float unit = entry.canvas ? map.pixelsPerInterfaceUnit *
                                          (kReferenceHeight / std::max(1.0f, entry.canvas->height))
                                    : map.pixelsPerWorldUnit;
    const float fontScale = entry.canvas ? unit : map.pixelsPerInterfaceUnit;

    // Pressed and disabled looks belong to the interface; the board keeps its seeds' colours
    // exact whatever their buttons' state.
    float rgb = 1, alpha = 1;
    if (entry.canvas)
        if (const Button* b = LookButton(node)) {
            if (!b->interactable)
                alpha = 0.45f;
            else if (overlay.pressed == b->node())
                rgb = 0.78f;
        }

    for (const auto& component : node.components()) {
        Component* c = component.get();
        if (auto* image = dynamic_cast<Image*>(c)) {
            if (!image->enabled) continue;
            Color tint = Scaled(image->color, rgb, alpha);
            tint = {tint.r * image->base.r, tint.g * image->base.g, tint.b * image->base.b,
                    tint.a * image->base.a};
            if (image->picture == assets::kBar) {
                float progress = 1;
                if (const Animator* a = node.GetComponent<Animator>())
                    progress = !a->current().empty() ? a->Progress()
                                                     : (a->history().empty() ? 0.0f : 1.0f);
                AddPicture(image->picture, rect, Scaled(tint, 1, 0.28f), 0);
                SDL_FRect fill = rect;
                fill.w = std::max(rect.h, rect.w * progress);
                if (progress > 0) AddPicture(image->picture, fill, tint, 0);
                continue;
            }
            double angle = image->picture == assets::kSpinner ? SpinnerAngle() : 0;
            AddPicture(image->picture.empty() ? std::string(assets::kRect) : image->picture, rect,
                       tint, image->cornerRadius * unit, angle);
        } else if (auto* sprite = dynamic_cast<Sprite*>(c)) {
            SDL_FRect r = rect;
            if (node.size().x <= 0 || node.size().y <= 0) {
                float side = (entry.canvas ? 64 * unit : unit) * node.WorldScale();
                SDL_FPoint centre{rect.x + rect.w / 2, rect.y + rect.h / 2};
                r = {centre.x - side / 2, centre.y - side / 2, side, side};
            }
            double angle = sprite->picture == assets::kSpinner ? SpinnerAngle() : 0;
            AddPicture(sprite->picture, r, Scaled(sprite->color, rgb, alpha), 0, angle);
        } else if (auto* label = dynamic_cast<TextLabel*>(c)) {
            int align = label->align == TextLabel::Align::Left
                            ? 0
                            : (label->align == TextLabel::Align::Right ? 2 : 1);
            AddText(label->text, label->fontSize * fontScale, rect, align, label->wrap,
                    Scaled(label->color, rgb, alpha));
        } else if (auto* input = dynamic_cast<TextInput*>(c)) {
            float px = input->fontSize * fontScale;
            bool empty = input->text().empty();
            Color tint = Scaled(input->textColor, rgb, alpha);
            const SDL_FRect drawn = AddText(empty ? input->placeholder : input->text(), px, rect, 1,
                                            false, empty ? Scaled(tint, 1, 0.7f) : tint);
            if (overlay.focusedInput == input && overlay.cursorVisible) {
                // Before the placeholder, where typing starts, rather than through its words;
                // after the typed text otherwise.
                float x = empty ? drawn.x - px * 0.3f : drawn.x + drawn.w + px * 0.08f;
                float h = px * 1.15f;
                AddFill({std::round(x), std::round(rect.y + (rect.h - h) / 2),
                         std::max(2.0f, std::round(px * 0.08f)), std::round(h)},
                        tint);
            }
        } else if (auto* animator = dynamic_cast<Animator*>(c)) {
            if (ContainsNoCase(animator->current(), "increase") ||
                ContainsNoCase(animator->current(), "decrease"))
                effects.push_back(entry);
        }
    }
    (void)engine;
}

namespace {
// The number effect's texts and size.
const std::string kRise = "+1";
// The literal is split because a hex escape takes in all the hex digits that follow it: joined,
// the 1 would become part of the last escape.
const std::string kFall =
    "\xE2\x88\x92"
    "1";
// Shared by AddEffect and PrepareAhead, so that the texts made ahead have the very size asked for
// later.
float EffectFontPixels(const SceneRenderer::Mapping& map) {
    return map.pixelsPerInterfaceUnit * 34;
}
}  // namespace

// The number effect of a seed whose height changed: a ring that widens and fades, and "+1" or
// "-1" rising from it. Drawn over the whole board so that neighbours do not cover it.
void SceneRenderer::AddEffect(const Entry& entry, const Mapping& map) {
    const Animator* animator = entry.node->GetComponent<Animator>();
    if (!animator) return;
    placing_ = entry.node;
    placingOnInterface_ = entry.canvas != nullptr;
    bool up = ContainsNoCase(animator->current(), "increase");
    float p = animator->Progress();
    float unit = entry.canvas ? map.pixelsPerInterfaceUnit * 64 : map.pixelsPerWorldUnit;
    SDL_FRect r = map.NodeRect(*entry.node, entry.canvas);
    SDL_FPoint c{r.x + r.w / 2, r.y + r.h / 2};
    Color tone = up ? Color{1.0f, 0.84f, 0.35f, 1} : Color{0.95f, 0.45f, 0.38f, 1};
    float side = unit * (0.7f + 0.9f * p);
    AddPicture(std::string(assets::kRing), {c.x - side / 2, c.y - side / 2, side, side},
               {tone.r, tone.g, tone.b, 1 - p}, 0);
    float rise = unit * 0.9f * p;
    float fontPx = EffectFontPixels(map);
    SDL_FRect textRect{c.x - unit, c.y - unit * 0.55f - rise - fontPx / 2, 2 * unit, fontPx};
    AddText(up ? kRise : kFall, fontPx, textRect, 1, false, {tone.r, tone.g, tone.b, 1 - p * p});
}

void SceneRenderer::AddFocus(const SDL_FRect& r, const Mapping& map) {
    placing_ = nullptr;
    // A bright frame just outside what has the focus, thick enough to see at any size.
    const float t = std::max(2.0f, 4 * map.pixelsPerInterfaceUnit);
    const Color ring{1.0f, 0.82f, 0.25f, 1};
    const std::string rect(assets::kRect);
    AddPicture(rect, {r.x - t, r.y - t, r.w + 2 * t, t}, ring, 0);
    AddPicture(rect, {r.x - t, r.y + r.h, r.w + 2 * t, t}, ring, 0);
    AddPicture(rect, {r.x - t, r.y, t, r.h}, ring, 0);
    AddPicture(rect, {r.x + r.w, r.y, t, r.h}, ring, 0);
}

void SceneRenderer::AddNotice(const std::string& notice, const Mapping& map) {
    placing_ = nullptr;
    placingOnInterface_ = true;
    float u = map.pixelsPerInterfaceUnit;
    // In the band above the connection line at the foot of the screens, below their lowest
    // buttons (a screen's Cancel ends 118 units above the foot).
    SDL_FRect box{map.content.x + 30 * u, map.content.y + map.content.h - 112 * u,
                  map.content.w - 60 * u, 66 * u};
    AddPicture(std::string(assets::kRounded), box, {0.08f, 0.09f, 0.10f, 0.92f}, 18 * u);
    SDL_FRect inner{box.x + 16 * u, box.y, box.w - 32 * u, box.h};
    AddText(notice, 22 * u, inner, 1, true, {0.96f, 0.94f, 0.88f, 1});
}

// Turns 300 degrees per unit of engine time: at 1.5 this gives 450, which is 90. Prepare reads the
// time once, so the spinners of a frame all stand at the same angle.
double SceneRenderer::SpinnerAngle() {
    animated_ = true;
    return std::fmod(time_ * 300.0, 360.0);
}

bool SceneRenderer::Prepare(Engine& engine, int outputW, int outputH, const Overlay& overlay) {
    ++frame_;
    time_ = engine.time();
    animated_ = false;
    copies_.clear();
    placed_.clear();
    placing_ = nullptr;
    drawText_ = overlay.text;
    Mapping map = MapFor(engine, outputW, outputH);
    clear_ = map.background;
    outputW_ = outputW;
    outputH_ = outputH;
    bars_ = Scaled(map.background, 0.55f, 1);
    clip_ = {static_cast<int>(map.content.x), static_cast<int>(map.content.y),
             static_cast<int>(std::ceil(map.content.w)),
             static_cast<int>(std::ceil(map.content.h))};
    std::vector<Entry> order = Order(engine);
    std::vector<Entry> effects;
    bool worldEffectsDone = false;
    for (const Entry& entry : order) {
        if (entry.canvas && !worldEffectsDone) {
            for (const Entry& e : effects) AddEffect(e, map);
            effects.clear();
            worldEffectsDone = true;
        }
        AddNode(engine, entry, map, overlay, effects);
    }
    for (const Entry& e : effects) AddEffect(e, map);
    if (overlay.focus.w > 0 && overlay.focus.h > 0) AddFocus(overlay.focus, map);
    if (!overlay.notice.empty()) AddNotice(overlay.notice, map);

    // Release what no longer shows.
    for (auto it = pictures_.begin(); it != pictures_.end();) {
        if (frame_ - it->second.lastUsed > kKeepFrames) {
            SDL_DestroyTexture(it->second.texture);
            it = pictures_.erase(it);
        } else {
            ++it;
        }
    }
    text_.EndFrame();

    uint64_t h = 1469598103934665603ull;
    h = Mix(h, &clip_, sizeof clip_);
    h = Mix(h, &clear_, sizeof clear_);
    for (const Copy& copy : copies_) {
        h = Mix(h, &copy.texture, sizeof copy.texture);
        h = Mix(h, &copy.dst, sizeof copy.dst);
        h = Mix(h, &copy.tint, sizeof copy.tint);
        h = Mix(h, &copy.angle, sizeof copy.angle);
    }
    if (h == 0) h = 1;
    bool changed = h != lastHash_;
    lastHash_ = h;
    return changed;
}

// Unlike Collect, this takes in inactive nodes too, so the pictures of screens not yet shown can
// be made. Draw order does not matter here.
std::vector<SceneRenderer::Entry> SceneRenderer::AllNodes(Engine& engine) {
    std::vector<Entry> all;
    auto walk = [&all](auto& self, SceneNode& node, Canvas* canvas) -> void {
        if (node.IsDestroyed()) return;
        if (Canvas* own = node.GetComponent<Canvas>()) canvas = own;
        all.push_back({&node, canvas});
        for (size_t i = 0; i < node.ChildCount(); ++i) self(self, *node.Child(i), canvas);
    };
    walk(walk, engine.root(), nullptr);
    return all;
}

// True while a pass is unfinished, after a change of tree or output size, or once 120 frames have
// gone by since the pass began. That repeat renews the use marks of pictures that are not on
// screen.
bool SceneRenderer::AheadDue(const Engine& engine, int outputW, int outputH) const {
    return aheadNext_ < aheadNodes_.size() || aheadVersion_ != engine.treeVersion() ||
           aheadW_ != outputW || aheadH_ != outputH || frame_ - aheadFrame_ >= kKeepFrames / 2;
}

void SceneRenderer::PrepareAhead(Engine& engine, int outputW, int outputH, double budgetSeconds) {
    if (!AheadDue(engine, outputW, outputH)) return;
    // Taken before the list is built, so that work counts against the budget too. Time is checked
    // after each node, so one slow node can overrun it.
    const Uint64 start = SDL_GetPerformanceCounter();
    const auto budget =
        static_cast<Uint64>(budgetSeconds * static_cast<double>(SDL_GetPerformanceFrequency()));
    // The list holds the tree's nodes only while the tree stays as it was; a change (a node
    // destroyed among them) starts the pass again, which passes quickly over what is made.
    if (aheadVersion_ != engine.treeVersion() || aheadW_ != outputW || aheadH_ != outputH ||
        aheadNext_ >= aheadNodes_.size()) {
        aheadNodes_ = AllNodes(engine);
        aheadNext_ = 0;
        aheadVersion_ = engine.treeVersion();
        aheadW_ = outputW;
        aheadH_ = outputH;
        aheadFrame_ = frame_;
    }
    const Mapping map = MapFor(engine, outputW, outputH);
    // The effect texts belong to no label, so walking the nodes would not make them; they are
    // asked for at the start of each pass.
    if (aheadNext_ == 0)
        for (const std::string& effect : {kRise, kFall})
            text_.Get(effect, static_cast<int>(std::lround(EffectFontPixels(map))), 0);
    // A spinner on a hidden screen would set animated_ through SpinnerAngle. The saved value keeps
    // the flag true to the frame that Prepare built.
    const bool animated = animated_;
    ahead_ = true;
    // Collected and dropped: the ring's size follows the progress of its animation, so there is no
    // one size to make ahead.
    std::vector<Entry> effects;
    // At least one node a call, so that the pass ends however small the budget.
    while (aheadNext_ < aheadNodes_.size()) {
        // An empty overlay is enough, since the pressed look alters just the tint, which is no
        // part of a texture's key.
        AddNode(engine, aheadNodes_[aheadNext_++], map, {}, effects);
        if (SDL_GetPerformanceCounter() - start >= budget) break;
    }
    ahead_ = false;
    animated_ = animated;
    // With the list emptied, aheadNext_ is no longer below its size: AheadDue takes the pass as
    // finished, and the next pass builds a new list.
    if (aheadNext_ >= aheadNodes_.size()) aheadNodes_.clear();
}

namespace {
// The pixels a copy may touch: its rectangle, or for a turned copy the square its corners sweep.
SDL_Rect Bounds(const SDL_FRect& r, double angle) {
    float x0 = r.x, y0 = r.y, x1 = r.x + r.w, y1 = r.y + r.h;
    if (angle != 0) {
        float cx = r.x + r.w / 2, cy = r.y + r.h / 2;
        // Half the diagonal reaches the corners at whatever angle: 30 by 40 gives 25.
        float half = std::sqrt(r.w * r.w + r.h * r.h) / 2;
        x0 = cx - half, y0 = cy - half, x1 = cx + half, y1 = cy + half;
    }
    // A pixel of margin is added on each side for edges that fall between pixels: x from 10 to 20
    // becomes 9 to 21, a width of 12.
    int ix = static_cast<int>(std::floor(x0)) - 1, iy = static_cast<int>(std::floor(y0)) - 1;
    return {ix, iy, static_cast<int>(std::ceil(x1)) + 1 - ix,
            static_cast<int>(std::ceil(y1)) + 1 - iy};
}

void Grow(SDL_Rect& area, const SDL_Rect& r) {
    if (area.w <= 0 || area.h <= 0)
        area = r;
    else
        SDL_UnionRect(&area, &r, &area);
}

int64_t Area(const SDL_Rect& r) { return static_cast<int64_t>(r.w) * r.h; }

// What one more area costs a redraw beyond its pixels (another pass over the list, another
// copy out where the host shows the frame elsewhere), in pixels.
constexpr int64_t kAreaCost = 64 * 64;
// At most this many areas a frame; more changes than kManyChanges make one area.
constexpr size_t kMaxAreas = 8;
constexpr size_t kManyChanges = 128;
// How far ahead in either list a copy is looked for after the lists part: copies come and go
// a few at a time (a highlight shown, a marker hidden), and the rest of the list follows as it
// was.
constexpr size_t kLookAhead = 32;

// The pixels that two areas drawn as one would draw beyond drawing each.
int64_t JoinCost(const SDL_Rect& a, const SDL_Rect& b) {
    SDL_Rect both;
    SDL_UnionRect(&a, &b, &both);
    return Area(both) - Area(a) - Area(b);
}

// Adds `r` to `areas`, as one with any area it is cheaper to draw together with.
void AddArea(std::vector<SDL_Rect>& areas, SDL_Rect r) {
    for (size_t i = 0; i < areas.size();) {
        if (JoinCost(areas[i], r) <= kAreaCost) {
            SDL_UnionRect(&areas[i], &r, &r);
            areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(i));
            i = 0;
        } else {
            ++i;
        }
    }
    areas.push_back(r);
}
}  // namespace

std::vector<SDL_Rect> SceneRenderer::ChangedAreas() const {
    // The copies the two lists share, in the same order, draw the same pixels in both frames;
    // every other copy, of either list, marks what changed. The shared ones are found walking
    // both lists at once: where they part, the nearest copy where they meet again.
    std::vector<SDL_Rect> changed;
    const size_t n = drawn_.size(), m = copies_.size();
    size_t i = 0, j = 0;
    while (i < n || j < m) {
        if (i < n && j < m && drawn_[i] == copies_[j]) {
            ++i, ++j;
            continue;
        }
        size_t goneOld = i < n ? 1 : 0, cameNew = j < m ? 1 : 0;
        if (i < n && j < m)
            for (size_t d = 1; d <= kLookAhead; ++d) {
                if (j + d < m && copies_[j + d] == drawn_[i]) {
                    goneOld = 0, cameNew = d;
                    break;
                }
                if (i + d < n && drawn_[i + d] == copies_[j]) {
                    goneOld = d, cameNew = 0;
                    break;
                }
            }
        for (size_t k = 0; k < goneOld; ++k, ++i)
            changed.push_back(Bounds(drawn_[i].dst, drawn_[i].angle));
        for (size_t k = 0; k < cameNew; ++k, ++j)
            changed.push_back(Bounds(copies_[j].dst, copies_[j].angle));
    }
    std::vector<SDL_Rect> areas;
    if (changed.size() > kManyChanges) {
        SDL_Rect all{0, 0, 0, 0};
        for (const SDL_Rect& r : changed) Grow(all, r);
        changed = {all};
    }
    for (const SDL_Rect& r : changed) {
        SDL_Rect clipped;
        if (SDL_IntersectRect(&r, &clip_, &clipped)) AddArea(areas, clipped);
    }
    while (areas.size() > kMaxAreas) {
        size_t a = 0, b = 1;
        int64_t least = JoinCost(areas[0], areas[1]);
        for (size_t x = 0; x < areas.size(); ++x)
            for (size_t y = x + 1; y < areas.size(); ++y)
                if (const int64_t cost = JoinCost(areas[x], areas[y]); cost < least)
                    least = cost, a = x, b = y;
        SDL_Rect both;
        SDL_UnionRect(&areas[a], &areas[b], &both);
        areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(b));  // b > a
        areas.erase(areas.begin() + static_cast<std::ptrdiff_t>(a));
        AddArea(areas, both);
    }
    return areas;
}

void SceneRenderer::Draw() {
    const bool partial = onlyChanges_ && drawnValid_ &&
                         std::memcmp(&drawnClear_, &clear_, sizeof clear_) == 0 &&
                         SDL_RectEquals(&drawnClip_, &clip_);
    if (partial) {
        drawnAreas_ = ChangedAreas();
        for (const SDL_Rect& area : drawnAreas_) DrawCopies(&area);
    } else {
        drawnAreas_ = {{0, 0, outputW_, outputH_}};
        DrawCopies(nullptr);
    }
    drawn_ = copies_;
    drawnClear_ = clear_;
    drawnClip_ = clip_;
    drawnValid_ = true;
}

// Everything, or only what touches `area` (inside the content), clipped to it.
void SceneRenderer::DrawCopies(const SDL_Rect* area) {
    if (area) {
        SDL_Color clear = ToSdl(clear_);
        SDL_RenderSetClipRect(renderer_, area);
        // Without blending, the background replaces the old pixels. All copies that touch the area
        // are then drawn again in list order, unchanged ones too, as the fill has wiped them
        // there.
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
        SDL_SetRenderDrawColor(renderer_, clear.r, clear.g, clear.b, 255);
        SDL_RenderFillRect(renderer_, area);
        SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
        for (const Copy& copy : copies_) {
            SDL_Rect b = Bounds(copy.dst, copy.angle);
            if (!SDL_HasIntersection(&b, area)) continue;
            DrawCopy(copy);
        }
        SDL_RenderSetClipRect(renderer_, nullptr);
        return;
    }
    SDL_RenderSetClipRect(renderer_, nullptr);
    SDL_Color bars = ToSdl(bars_);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    // The whole output gets the bars' colour first and the content is filled over it, which leaves
    // the bars around it.
    SDL_SetRenderDrawColor(renderer_, bars.r, bars.g, bars.b, 255);
    SDL_RenderClear(renderer_);
    SDL_Color clear = ToSdl(clear_);
    SDL_SetRenderDrawColor(renderer_, clear.r, clear.g, clear.b, 255);
    SDL_RenderFillRect(renderer_, &clip_);
    // Nodes may reach beyond the content; the clip keeps them off the bars.
    SDL_RenderSetClipRect(renderer_, &clip_);
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
    for (const Copy& copy : copies_) DrawCopy(copy);
    SDL_RenderSetClipRect(renderer_, nullptr);
}

void SceneRenderer::DrawCopy(const Copy& copy) {
    if (!copy.texture) {
        SDL_SetRenderDrawColor(renderer_, copy.tint.r, copy.tint.g, copy.tint.b, copy.tint.a);
        SDL_RenderFillRectF(renderer_, &copy.dst);
        return;
    }
    // The tint is state of the texture, and one texture can serve several copies, so it is set
    // anew before each draw.
    SDL_SetTextureColorMod(copy.texture, copy.tint.r, copy.tint.g, copy.tint.b);
    SDL_SetTextureAlphaMod(copy.texture, copy.tint.a);
    // The null centre turns the copy about the middle of its rectangle, which Bounds relies on.
    if (copy.angle != 0)
        SDL_RenderCopyExF(renderer_, copy.texture, nullptr, &copy.dst, copy.angle, nullptr,
                          SDL_FLIP_NONE);
    else
        SDL_RenderCopyF(renderer_, copy.texture, nullptr, &copy.dst);
}

}  // namespace bv
