#pragma once
// The check of everything the other device sends, before any game code sees it: first its
// values against the wire table's description (a colour, a board point, a position within the
// board), then the event against this device's own state of the match. The other device is a
// peer, not an authority: what it may send, and when, is declared in the wire table.
//
// A refused message is dropped with one log line and counted against the match; the third
// ends it for this player as abandoned, counted for neither player.

#include <cstdint>
#include <string>

#include "platform/InboundCheck.h"

namespace bv {

class Component;
class MultiplayerGameManager;

class PeerGuard : public InboundCheck {
  public:
    // `owner` is the component whose engine holds the match.
    explicit PeerGuard(Component& owner) : owner_(owner) {}

    bool AdmitEvent(std::uint8_t code, const NetArray& content, int senderActor) override;
    bool AdmitRemoteCall(int viewId, const std::string& method, const NetArray& args,
                         int senderActor) override;

  private:
    MultiplayerGameManager* Match() const;
    bool Refuse(int senderActor, const std::string& what);
    bool StateAllows(std::uint8_t code, int senderActor, std::string& why);

    Component& owner_;
};

}  // namespace bv
