#pragma once
// The colour panel of an online match. A pick is announced to the opponent at once and the
// opponent's panel marks that colour as taken; a confirmation sets up the local board and is
// counted on both devices; one device starts play and tells the other its colour (event 10).
//
// Which device starts: the room delivers the two confirmations (event 32, sent to all) in one
// order to both devices (NetworkManager keeps that order, also for a confirmation that came
// before this panel was shown), so the device whose confirmation came second starts, and the
// other waits for event 10. A device that confirms after it has already seen the opponent's
// confirmation is second for certain and starts at once. This holds when the confirmations
// cross as well: exactly one device starts.
//
// Picks that cross on the same colour: the room's creator keeps its pick, the other device
// yields and sees the colour taken, so the two can always end on different colours. Should
// both still confirm one colour, the creator keeps it whichever device starts: the other
// device plays the other colour, and its board says why.

#include <cstdint>
#include <string>

#include "match/SelectSeedUI.h"
#include "online/OnlineWire.h"
#include "online/RoomLink.h"
#include "platform/RoomListener.h"

namespace bv {

class MultiplayerSelectSeedUI : public SelectSeedUI, public RoomListener {
  public:
    static constexpr std::uint8_t DISABLE_WHITE_BUTTON_EVENT = wire::DISABLE_WHITE_BUTTON_EVENT;
    static constexpr std::uint8_t DISABLE_BLACK_BUTTON_EVENT = wire::DISABLE_BLACK_BUTTON_EVENT;
    static constexpr std::uint8_t PLAYER_QUEUE_IN_EVENT = wire::PLAYER_QUEUE_IN_EVENT;

    MultiplayerSelectSeedUI();
    ~MultiplayerSelectSeedUI() override;

    Ref<SceneNode> waitingForOpponentTextObject;
    bool canSelectButton = true;

    void WhiteSeedButtonPressed() override;
    void BlackSeedButtonPressed() override;
    void SubmitSeedType() override;
    void DisableWhiteSeedButtonOnPressOverNetwork();
    void DisableBlackSeedButtonOnPressOverNetwork();
    void SendPlayerQueueRaiseEvent();
    void ReadyCurrentPlayerOverNetwork();
    // Back to choosing, for the match after an accepted restart.
    void ResetForNewMatch();

    void OnShow() override;
    void OnHide() override;
    void OnEvent(std::uint8_t code, const NetArray& content, int senderActor) override;

  private:
    // The opponent picked `taken`: mark it taken, make `other` available, and clear an own pick
    // of `taken` unless this device is the room's creator.
    void OpponentPicked(const Ref<SceneNode>& takenButton, const Ref<SceneNode>& otherButton,
                        const char* taken);
    void StartPlay();
    void RaiseIfInRoom(std::uint8_t code);

    RoomLink link_{*this};
    bool confirmed_ = false;    // this device has confirmed in this match
    bool started_ = false;      // this panel has started play
    std::string opponentPick_;  // the opponent's last pick in this match, "" before one
};

}  // namespace bv
