/*
 * Serves each draw from the front of a queue, or from the fallback source once the queue is empty,
 * and logs both kinds alike. A queued draw is checked for kind and range before it is popped, so a
 * throw leaves the value queued and nothing logged.
 */
#include "platform/ScriptedRandom.h"

#include <stdexcept>

namespace bv {

int32_t ScriptedRandom::IntBelow(int32_t n) {
    int32_t v;
    if (queue_.empty()) {
        v = fallback_.IntBelow(n);
    } else {
        // The variant's kind must match exactly: a queued 2.0f does not serve as an int.
        auto* queued = std::get_if<int32_t>(&queue_.front());
        if (!queued) throw std::logic_error("scripted random: expected an int draw, got a float");
        v = *queued;
        if (v < 0 || v >= n)
            throw std::logic_error("scripted random: " + std::to_string(v) + " is outside [0, " +
                                   std::to_string(n) + ")");
        queue_.pop_front();
    }
    draws_.push_back("int" + std::to_string(n) + "=" + std::to_string(v));
    return v;
}

float ScriptedRandom::FloatBetween(float min, float max) {
    float v;
    if (queue_.empty()) {
        v = fallback_.FloatBetween(min, max);
    } else {
        auto* queued = std::get_if<float>(&queue_.front());
        if (!queued) throw std::logic_error("scripted random: expected a float draw, got an int");
        v = *queued;
        // Both ends are allowed here, while the int draw excludes its upper end n.
        if (v < min || v > max)
            throw std::logic_error("scripted random: " + std::to_string(v) + " is outside [" +
                                   std::to_string(min) + ", " + std::to_string(max) + "]");
        queue_.pop_front();
    }
    draws_.push_back("float[" + std::to_string(min) + "," + std::to_string(max) +
                     "]=" + std::to_string(v));
    return v;
}

}  // namespace bv
