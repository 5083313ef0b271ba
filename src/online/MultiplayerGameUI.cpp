/*
 * Turns button presses into restart events for the opponent, and the opponent's events into pop-up
 * changes. Confirming a restart shows a waiting text and sends the request; the device that
 * receives it opens its request pop-up, whose buttons send back an accept or a decline. Answers
 * come in through OnEvent, for which the room link is registered in OnShow and dropped in OnHide.
 * An accept leads, after a delay, to RestartMatchOverNetwork, which hands the restart to the
 * match's manager and puts the pop-ups back as they were.
 */
#include "online/MultiplayerGameUI.h"

#include "match/GameManager.h"
#include "online/MultiplayerGameManager.h"
#include "platform/DelayedCall.h"
#include "platform/Engine.h"
#include "platform/RoomService.h"
#include "platform/TextLabel.h"

namespace bv {

namespace {

void Show(const Ref<SceneNode>& node, bool shown) {
    // A reference without a node is skipped, so callers need no null checks of their own.
    if (SceneNode* n = node.get()) n->SetActive(shown);
}

void SetText(const Ref<SceneNode>& node, const char* text, Color color) {
    if (SceneNode* n = node.get())
        if (auto* label = n->GetComponent<TextLabel>()) {
            label->text = text;
            label->color = color;
        }
}

constexpr Color kGreen{0, 1, 0, 1};

}  // namespace

MultiplayerGameUI::MultiplayerGameUI() {
    // The delayed calls below name their method by string, so a name registered here must stay the
    // same as the one passed to DelayedCall::Once.
    RegisterOperation("RestartButtonPressed", &MultiplayerGameUI::RestartButtonPressed);
    RegisterOperation("RestartConfirmedPressed", &MultiplayerGameUI::RestartConfirmedPressed);
    RegisterOperation("BackConfirmedPressed", &MultiplayerGameUI::BackConfirmedPressed);
    RegisterOperation("MainMenuConfirmedPressed", &MultiplayerGameUI::MainMenuConfirmedPressed);
    RegisterOperation("RestartRequestPopUp", &MultiplayerGameUI::RestartRequestPopUp);
    RegisterOperation("OpponentDeclinedRestartRequest",
                      &MultiplayerGameUI::OpponentDeclinedRestartRequest);
    RegisterOperation("RestartRequestConfirmedPressed",
                      &MultiplayerGameUI::RestartRequestConfirmedPressed);
    RegisterOperation("RestartRequestDeclinePressed",
                      &MultiplayerGameUI::RestartRequestDeclinePressed);
    RegisterOperation("DisableRestartRequestPopUp", &MultiplayerGameUI::DisableRestartRequestPopUp);
    RegisterOperation("RestartMatchOverNetwork", &MultiplayerGameUI::RestartMatchOverNetwork);
}

MultiplayerGameUI::~MultiplayerGameUI() = default;

void MultiplayerGameUI::OnShow() {
    DisablePopUpsOnLoad();
    Show(restartWaitingForPlayerTextObject, false);
    Show(restartPopUpButtonHolderObject, true);
    Show(restartRequestStateTextObject, false);
    Show(restartRequestButtonHolderObject, true);
    link_.Register(engine());
}

void MultiplayerGameUI::OnHide() { link_.Unregister(); }

void MultiplayerGameUI::RaiseIfInRoom(std::uint8_t code) {
    RoomService* rooms = RoomsOf(engine());
    // Outside a room nothing is sent or kept for later. The event has no content, as its code
    // alone tells the request from the two answers.
    if (rooms && rooms->InRoom()) rooms->RaiseEvent(code, {}, wire::ReceiversOf(code));
}

void MultiplayerGameUI::RestartButtonPressed() {
    GameManager* manager = theGameManager.get();
    // The same flag gates seed touches in MultiplayerGrid::SelectedSeed, so a restart cannot be
    // asked for while those are blocked.
    if (!manager || !manager->canInteractWithSeed) return;
    GameUI::RestartButtonPressed();
    // A declined request leaves the waiting text set and the buttons hidden, so both are put back
    // each time the pop-up is opened.
    Show(restartWaitingForPlayerTextObject, false);
    Show(restartPopUpButtonHolderObject, true);
}

void MultiplayerGameUI::RestartConfirmedPressed() {
    PlayButtonSound();
    SetText(restartWaitingForPlayerTextObject, "Waiting For Opponent \n To Accept",
            Color::Active());
    Show(restartWaitingForPlayerTextObject, true);
    Show(restartPopUpButtonHolderObject, false);
    awaitingRestartAnswer_ = true;
    RaiseIfInRoom(RESTART_REQUEST_EVENT);
}

void MultiplayerGameUI::RestartRequestPopUp() {
    AllPopupCancelDisabled();
    Show(restartRequestPopUpObject, true);
    Show(restartRequestStateTextObject, false);
    Show(restartRequestButtonHolderObject, true);
}

void MultiplayerGameUI::RestartRequestConfirmedPressed() {
    Show(restartRequestStateTextObject, true);
    Show(restartRequestButtonHolderObject, false);
    SetText(restartRequestStateTextObject, "Request Accepted", kGreen);
    // Only the answer goes out here; the restart itself is scheduled in OnEvent, when an accept
    // event arrives.
    RaiseIfInRoom(ACCEPT_RESTART_REQUEST_EVENT);
}

void MultiplayerGameUI::RestartRequestDeclinePressed() {
    Show(restartRequestStateTextObject, true);
    Show(restartRequestButtonHolderObject, false);
    SetText(restartRequestStateTextObject, "Request Declined", Color::Error());
    // The answer is sent at once and only the closing waits: a decline pressed at second 10 stays
    // on show until second 13.
    DelayedCall::Once(*this, "DisableRestartRequestPopUp", kRestartDelaySeconds);
    RaiseIfInRoom(DECLINE_RESTART_REQUEST_EVENT);
}

void MultiplayerGameUI::OpponentDeclinedRestartRequest() {
    // Cleared before the delay, so AwaitingRestartAnswer is already false while the refusal is
    // still on show.
    awaitingRestartAnswer_ = false;
    SetText(restartWaitingForPlayerTextObject, "Opponent Declined \n The Request", Color::Error());
    DelayedCall::Once(*this, "AllPopupCancelDisabled", kRestartDelaySeconds);
}

void MultiplayerGameUI::DisableRestartRequestPopUp() { Show(restartRequestPopUpObject, false); }

void MultiplayerGameUI::RestartMatchOverNetwork() {
    awaitingRestartAnswer_ = false;
    // A manager of another type gets the plain restart instead; with no manager, the pop-ups are
    // still reset below.
    if (auto* manager = dynamic_cast<MultiplayerGameManager*>(theGameManager.get()))
        manager->RestartOnlineMatch();
    else if (GameManager* base = theGameManager.get())
        base->RestartGameActivities();
    AllPopupCancelDisabled();
    DisableRestartRequestPopUp();
    Show(restartWaitingForPlayerTextObject, false);
    Show(restartPopUpButtonHolderObject, true);
}

void MultiplayerGameUI::MainMenuConfirmedPressed() {
    PlayButtonSound();
    if (Engine* e = engine())
        if (SceneNode* n = e->FindWithTag("multiplayerGameManager"))
            if (auto* m = n->GetComponent<MultiplayerGameManager>()) m->ResetGameActivities();
}

void MultiplayerGameUI::BackConfirmedPressed() { MainMenuConfirmedPressed(); }

void MultiplayerGameUI::OnEvent(std::uint8_t code, const NetArray& /*content*/,
                                int /*senderActor*/) {
    switch (code) {
        case RESTART_REQUEST_EVENT:
            RestartRequestPopUp();
            break;
        case DECLINE_RESTART_REQUEST_EVENT:
            OpponentDeclinedRestartRequest();
            break;
        case ACCEPT_RESTART_REQUEST_EVENT:
            // The delay counts from the event's arrival on this device: an accept that comes in at
            // second 20 restarts the match at second 23.
            DelayedCall::Once(*this, "RestartMatchOverNetwork", kRestartDelaySeconds);
            break;
        default:
            break;
    }
}

}  // namespace bv
