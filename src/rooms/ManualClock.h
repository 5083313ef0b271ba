#pragma once
// A clock that moves only when told: tests advance virtual time with it.

#include "rooms/Clock.h"

namespace bv {

class ManualClock : public Clock {
  public:
    double NowSeconds() const override { return now_; }
    void Advance(double seconds) { now_ += seconds; }

  private:
    double now_ = 0.0;
};

}  // namespace bv
