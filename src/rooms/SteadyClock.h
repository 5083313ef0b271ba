/*
 * Reads the standard steady clock as fractional seconds, so changes to the wall clock never move
 * it.
 */
#pragma once
// Real monotonic time.

#include <chrono>

#include "rooms/Clock.h"

namespace bv {

class SteadyClock : public Clock {
  public:
    double NowSeconds() const override {
        using namespace std::chrono;
        // The epoch is unspecified: only differences between readings mean anything.
        return duration<double>(steady_clock::now().time_since_epoch()).count();
    }
};

}  // namespace bv
