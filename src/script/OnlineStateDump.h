#pragma once
// The online part of a device's state, for scripts: the lobby (its sub-screen, the match code,
// the host code text, the opponent lines, the join status line, and whether the cancel, share
// and start buttons are shown and can be pressed), the matchmaking flags, whether the
// reconnect panel and the opponent panel show, and the room this device is in.

#include <nlohmann/json.hpp>

namespace bv {

class Engine;

nlohmann::ordered_json OnlineState(Engine& engine);

}  // namespace bv
