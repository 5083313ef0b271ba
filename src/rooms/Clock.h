#pragma once
// The time source of the room engine and the clients: seconds on a monotonic scale.

namespace bv {

class Clock {
  public:
    virtual ~Clock() = default;
    virtual double NowSeconds() const = 0;
};

}  // namespace bv
