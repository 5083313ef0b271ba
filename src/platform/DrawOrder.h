#pragma once
// The order in which a host draws the shown nodes, back to front: first the world (every node
// not under a canvas), then each canvas subtree in order of its sort order; within each, parents
// before children and children in order. The last node that contains a point is the topmost one
// there, which is the one a touch reaches.

#include <vector>

namespace bv {

class Engine;
class SceneNode;
class Canvas;

std::vector<SceneNode*> DrawOrder(Engine& engine);
// The canvas a node lies under, or null for a world node.
Canvas* CanvasOf(const SceneNode& node);

}  // namespace bv
