#pragma once
// The in-game controls of an online match: the quick-play controls with their pop-ups, except
// that a restart needs the opponent's consent (asked and answered through events 40 to 42),
// and that the main-menu and back confirmations both end the online match for the main menu.
//
// Each request opens the request pop-up afresh, with its accept and decline buttons, and a
// restart closes it on both devices, so the same pair can ask as often as they like.

#include <cstdint>

#include "match/GameUI.h"
#include "online/OnlineWire.h"
#include "online/RoomLink.h"
#include "platform/RoomListener.h"

namespace bv {

class MultiplayerGameUI : public GameUI, public RoomListener {
  public:
    static constexpr std::uint8_t RESTART_REQUEST_EVENT = wire::RESTART_REQUEST_EVENT;
    static constexpr std::uint8_t DECLINE_RESTART_REQUEST_EVENT =
        wire::DECLINE_RESTART_REQUEST_EVENT;
    static constexpr std::uint8_t ACCEPT_RESTART_REQUEST_EVENT = wire::ACCEPT_RESTART_REQUEST_EVENT;
    static constexpr double kRestartDelaySeconds = 3.0;

    MultiplayerGameUI();
    ~MultiplayerGameUI() override;

    Ref<SceneNode> restartWaitingForPlayerTextObject;
    Ref<SceneNode> restartPopUpButtonHolderObject;
    Ref<SceneNode> restartRequestPopUpObject;
    Ref<SceneNode> restartRequestStateTextObject;
    Ref<SceneNode> restartRequestButtonHolderObject;

    void OnShow() override;
    void OnHide() override;
    void RestartButtonPressed() override;
    void RestartConfirmedPressed() override;
    void BackConfirmedPressed() override;
    void MainMenuConfirmedPressed() override;
    void RestartRequestPopUp();
    void OpponentDeclinedRestartRequest();
    void RestartRequestConfirmedPressed();
    void RestartRequestDeclinePressed();
    void DisableRestartRequestPopUp();
    void RestartMatchOverNetwork();

    void OnEvent(std::uint8_t code, const NetArray& content, int senderActor) override;

    // This device asked for a restart and has had no answer yet.
    bool AwaitingRestartAnswer() const { return awaitingRestartAnswer_; }

  private:
    void RaiseIfInRoom(std::uint8_t code);
    RoomLink link_{*this};
    bool awaitingRestartAnswer_ = false;
};

}  // namespace bv
