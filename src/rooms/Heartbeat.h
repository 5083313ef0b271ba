#pragma once
// A client's watch over an open connection to the room service: a ping goes out when nothing
// was sent for the heartbeat interval, and the service counts as dead when nothing came back
// within the timeout. Shared by every network transport, so that they agree on both.

#include <string>

#include "platform/RoomTypes.h"

namespace bv {

class Heartbeat {
  public:
    enum class Due { Nothing, Ping, Dead };

    // The connection opened (or started) at `now`: both silences start from here.
    void Start(double now) { lastSent_ = lastHeard_ = now; }
    void Sent(double now) { lastSent_ = now; }
    void Heard(double now) { lastHeard_ = now; }

    // What is due at `now`; a dead service takes precedence over a ping.
    Due Check(double now, const ServiceSettings& settings) const;
    // The detail of the disconnect when the service counts as dead.
    static std::string DeadDetail(const ServiceSettings& settings);

    // Does what is due at `now`: `ping()` sends a ping, `dead(detail)` ends the connection.
    template <class Ping, class Dead>
    void Beat(double now, const ServiceSettings& settings, Ping&& ping, Dead&& dead) const {
        switch (Check(now, settings)) {
            case Due::Dead:
                dead(DeadDetail(settings));
                break;
            case Due::Ping:
                ping();
                break;
            case Due::Nothing:
                break;
        }
    }

  private:
    double lastSent_ = 0;
    double lastHeard_ = 0;
};

}  // namespace bv
