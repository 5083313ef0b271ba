/*
 * Goes through the scene's entries in the order the renderer gives and turns each node that can be
 * pressed or touched now into a record in output pixels. Places come from the renderer's own
 * mapping for that output size, and Json writes the records out in the same order.
 */
#include "hosts/sdl/TouchTargets.h"

#include "hosts/sdl/SceneRenderer.h"
#include "platform/BoxTouchArea.h"
#include "platform/Button.h"
#include "platform/Engine.h"

namespace bv {

std::vector<TouchTarget> TouchTarget::Shown(Engine& engine, int outputW, int outputH) {
    std::vector<TouchTarget> out;
    SceneRenderer::Mapping map = SceneRenderer::MapFor(engine, outputW, outputH);
    for (const SceneRenderer::Entry& e : SceneRenderer::Order(engine)) {
        std::string operation;
        // A button that can be pressed wins over a touch area on the same node, and only the first
        // handler's operation is told.
        if (auto* b = e.node->GetComponent<Button>(); b && b->CanPress() && !b->onPress.empty())
            operation = b->onPress.front().operation;
        else if (auto* t = e.node->GetComponent<BoxTouchArea>();
                 t && t->CanTouch() && !t->onTouch.empty())
            operation = t->onTouch.front().operation;
        if (operation.empty()) continue;
        SDL_FRect r = map.NodeRect(*e.node, e.canvas);
        if (r.w <= 0 || r.h <= 0) continue;
        // Halves are cut to whole pixels: x 10 with w 5 gives centre 12.
        out.push_back({operation, e.node->name(),
                       e.node->parent() ? e.node->parent()->name() : std::string("-"),
                       static_cast<int>(r.x + r.w / 2), static_cast<int>(r.y + r.h / 2),
                       static_cast<int>(r.w), static_cast<int>(r.h)});
    }
    return out;
}

nlohmann::ordered_json TouchTarget::Json(const std::vector<TouchTarget>& targets) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const TouchTarget& t : targets)
        out.push_back({{"operation", t.operation},
                       {"node", t.node},
                       {"parent", t.parent},
                       {"x", t.x},
                       {"y", t.y},
                       {"w", t.w},
                       {"h", t.h}});
    return out;
}

}  // namespace bv
