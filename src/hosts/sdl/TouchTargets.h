#pragma once
// The shown touch targets of a frame: each button and touch area a pointer can reach now, with
// its operation, node, parent node, centre and size in pixels of an output of the given size,
// topmost last. Tells a tester (or a test driving the real window or page) where to touch.

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace bv {

class Engine;

struct TouchTarget {
    std::string operation, node, parent;
    int x = 0, y = 0;
    int w = 0, h = 0;  // its size, for checks that a finger can hit it

    static std::vector<TouchTarget> Shown(Engine& engine, int outputW, int outputH);
    // As a JSON array of objects with the same names.
    static nlohmann::ordered_json Json(const std::vector<TouchTarget>& targets);
};

}  // namespace bv
