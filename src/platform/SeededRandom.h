#pragma once
// A reproducible random source: the same seed always gives the same draws, on every platform.

#include <cstdint>

#include "platform/RandomSource.h"

namespace bv {

class SeededRandom : public RandomSource {
  public:
    explicit SeededRandom(uint64_t seed);
    // Seeded from the operating system's entropy.
    static uint64_t EntropySeed();

    int32_t IntBelow(int32_t n) override;
    float FloatBetween(float min, float max) override;

  private:
    uint64_t Next();
    uint64_t state_;
};

}  // namespace bv
