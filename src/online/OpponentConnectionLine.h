#pragma once
// The line on the online board that says the opponent's connection has dropped, with the
// seconds left before the service gives its slot up (the opponent then counts as gone and this
// device wins). It shows as soon as the service tells the room of the drop and goes when the
// opponent is back or the match has a result.

#include "online/RoomLink.h"
#include "platform/Component.h"
#include "platform/Ref.h"
#include "platform/RoomListener.h"
#include "platform/TimedTask.h"

namespace bv {

class SceneNode;

class OpponentConnectionLine : public Component, public RoomListener {
  public:
    OpponentConnectionLine();
    ~OpponentConnectionLine() override;

    Ref<SceneNode> lineTextObject;  // a text label

    void OnShow() override;
    void OnHide() override;
    void OnPlayerConnectionChanged(const RoomPlayer& player, int rejoinSeconds) override;
    // Hides the line and stops its count; the match has a result.
    void Clear();
    // A restarted match shows the line again.
    void ResetForNewMatch() { ended_ = false; }
    TimedTask CountDown(int seconds);

  private:
    RoomLink link_{*this};
    bool ended_ = false;
};

}  // namespace bv
