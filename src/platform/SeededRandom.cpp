#include "platform/SeededRandom.h"

#include <random>

namespace bv {

SeededRandom::SeededRandom(uint64_t seed) : state_(seed) {}

uint64_t SeededRandom::EntropySeed() {
    std::random_device device;
    return (uint64_t(device()) << 32) ^ device();
}

// splitmix64: small, fast, and the same sequence on every compiler and library.
uint64_t SeededRandom::Next() {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

int32_t SeededRandom::IntBelow(int32_t n) {
    if (n <= 0) return 0;
    // Multiply-shift maps 32 random bits onto [0, n) with a bias below 2^-31 per value,
    // without the skew a modulo gives small ranges.
    uint64_t bits = Next() >> 32;
    return static_cast<int32_t>((bits * static_cast<uint64_t>(n)) >> 32);
}

float SeededRandom::FloatBetween(float min, float max) {
    // 24 bits over [0, 2^24 - 1] so that both ends can come up.
    constexpr uint32_t kTop = (1u << 24) - 1;
    float unit = static_cast<float>(Next() >> 40) / static_cast<float>(kTop);
    float v = min + (max - min) * unit;
    return v > max ? max : v;
}

}  // namespace bv
