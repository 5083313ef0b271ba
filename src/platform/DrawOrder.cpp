/*
 * Builds the back-to-front node list by walking the active tree once. Nodes outside canvases go
 * straight into the world list, while each canvas gathers its own; the canvas lists are then
 * sorted and appended to the world.
 */
#include "platform/DrawOrder.h"

#include <algorithm>

#include "platform/Canvas.h"
#include "platform/Engine.h"

namespace bv {

namespace {
void Collect(SceneNode& node, std::vector<SceneNode*>& world,
             std::vector<std::pair<Canvas*, std::vector<SceneNode*>>>& canvases,
             std::vector<SceneNode*>* into) {
    // Stopping here leaves out the whole subtree, whatever the children's own flags say.
    if (!node.activeSelf() || node.IsDestroyed()) return;
    if (Canvas* canvas = node.GetComponent<Canvas>()) {
        // Added before the children are visited, so an outer canvas precedes one nested in it and
        // stays underneath when their orders are equal.
        canvases.emplace_back(canvas, std::vector<SceneNode*>{});
        size_t index = canvases.size() - 1;
        // Collect into a local list: `canvases` may grow (and move) while we recurse.
        std::vector<SceneNode*> mine{&node};
        for (size_t i = 0; i < node.ChildCount(); ++i)
            Collect(*node.Child(i), world, canvases, &mine);
        canvases[index].second = std::move(mine);
        return;
    }
    into->push_back(&node);
    for (size_t i = 0; i < node.ChildCount(); ++i) Collect(*node.Child(i), world, canvases, into);
}
}  // namespace

std::vector<SceneNode*> DrawOrder(Engine& engine) {
    std::vector<SceneNode*> world;
    std::vector<std::pair<Canvas*, std::vector<SceneNode*>>> canvases;
    Collect(engine.root(), world, canvases, &world);
    // Nested canvases compete with all the others: one of order 2 inside one of order 5 is drawn
    // below it.
    std::stable_sort(canvases.begin(), canvases.end(), [](const auto& a, const auto& b) {
        return a.first->sortOrder < b.first->sortOrder;
    });
    for (auto& [canvas, nodes] : canvases) world.insert(world.end(), nodes.begin(), nodes.end());
    return world;
}

Canvas* CanvasOf(const SceneNode& node) {
    // Starts at the node itself, so a canvas lies under itself, and the nearest canvas wins.
    for (const SceneNode* n = &node; n; n = n->parent())
        if (Canvas* c = n->GetComponent<Canvas>()) return c;
    return nullptr;
}

}  // namespace bv
