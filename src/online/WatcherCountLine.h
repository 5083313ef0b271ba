#pragma once
// The small line on the online board that tells the players how many watch their match
// ("1 watching"); empty while nobody does.

#include "online/RoomLink.h"
#include "platform/Component.h"
#include "platform/Ref.h"
#include "platform/RoomListener.h"

namespace bv {

class TextLabel;

class WatcherCountLine : public Component, public RoomListener {
  public:
    Ref<TextLabel> lineText;

    void OnShow() override;
    void OnHide() override;
    void OnJoinedRoom(bool rejoined) override;
    void OnWatchersChanged(int count) override;
    // The line for `count` watchers.
    static std::string LineFor(int count);

  private:
    void Show(int count);
    RoomLink link_{*this};
};

}  // namespace bv
