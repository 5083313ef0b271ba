#pragma once
// A random source for tests: hands out queued values in order and records every draw, so a test
// can both steer a component and check the order of its draws. When the queue is empty it falls
// back to a seeded source.

#include <cstdint>
#include <deque>
#include <string>
#include <variant>
#include <vector>

#include "platform/SeededRandom.h"

namespace bv {

class ScriptedRandom : public RandomSource {
  public:
    explicit ScriptedRandom(uint64_t fallbackSeed = 1) : fallback_(fallbackSeed) {}

    void PushInt(int32_t value) { queue_.emplace_back(value); }
    void PushInts(std::initializer_list<int32_t> values) {
        for (int32_t v : values) PushInt(v);
    }
    void PushFloat(float value) { queue_.emplace_back(value); }
    size_t Queued() const { return queue_.size(); }

    // Every draw so far, as "int<n>=v" or "float[a,b]=v".
    const std::vector<std::string>& Draws() const { return draws_; }

    // A queued value of the wrong kind, or an int outside [0, n), is a fault of the test and
    // throws std::logic_error.
    int32_t IntBelow(int32_t n) override;
    float FloatBetween(float min, float max) override;

  private:
    std::deque<std::variant<int32_t, float>> queue_;
    std::vector<std::string> draws_;
    SeededRandom fallback_;
};

}  // namespace bv
