#pragma once
// The uniform random source every component draws from.

#include <cstdint>

namespace bv {

class RandomSource {
  public:
    virtual ~RandomSource() = default;
    // Uniform over 0 .. n - 1; 0 when n <= 0.
    virtual int32_t IntBelow(int32_t n) = 0;
    // Uniform over [min, max], both ends included.
    virtual float FloatBetween(float min, float max) = 0;
};

}  // namespace bv
