/*
 * Runs the colour choice of an online match, from the first press to the start of play. A press
 * changes the local pick and raises an event; the opponent's presses come in through OnEvent and
 * end in OpponentPicked, which settles both buttons. SubmitSeedType makes the pick final, and
 * StartPlay is reached either from there or from OnEvent, depending on the order of the two
 * confirmations. The ready count and that order live in NetworkManager, while this panel keeps
 * only its own flags and the opponent's last pick.
 */
#include "online/MultiplayerSelectSeedUI.h"

#include "board/Player.h"
#include "match/GameManager.h"
#include "online/MultiplayerGrid.h"
#include "online/NetworkManager.h"
#include "platform/Button.h"
#include "platform/Engine.h"
#include "platform/RoomService.h"
#include "platform/Sprite.h"
#include "platform/TextLabel.h"
#include "shell/AudioManager.h"

namespace bv {

namespace {

void Tint(SceneNode* n, Color c) {
    if (!n) return;
    if (auto* s = n->GetComponent<Sprite>()) s->color = c;
    if (auto* t = n->GetComponent<TextLabel>()) t->color = c;
}

// Marks a colour button taken (untouchable, marker shown) or available.
void MarkButton(const Ref<SceneNode>& button, bool taken) {
    // The button's face and its first two children get opposite colours, so the children stay
    // visible against it in both states. Child 2 is the taken marker, so the order of the children
    // in the scene matters here.
    SceneNode* b = button.get();
    if (!b) return;
    Tint(b, taken ? Color::Active() : Color::Inactive());
    Tint(b->Child(0), taken ? Color::Inactive() : Color::Active());
    Tint(b->Child(1), taken ? Color::Inactive() : Color::Active());
    if (SceneNode* marker = b->Child(2)) marker->SetActive(taken);
    if (auto* touch = b->GetComponent<Button>()) touch->interactable = !taken;
}

void Show(const Ref<SceneNode>& node, bool shown) {
    if (SceneNode* n = node.get()) n->SetActive(shown);
}

}  // namespace

MultiplayerSelectSeedUI::MultiplayerSelectSeedUI() {
    // The strings are what callers by name look up, so renaming a method does not rename its
    // operation.
    RegisterOperation("WhiteSeedButtonPressed", &MultiplayerSelectSeedUI::WhiteSeedButtonPressed);
    RegisterOperation("BlackSeedButtonPressed", &MultiplayerSelectSeedUI::BlackSeedButtonPressed);
    RegisterOperation("SubmitSeedType", &MultiplayerSelectSeedUI::SubmitSeedType);
    RegisterOperation("SendPlayerQueueRaiseEvent",
                      &MultiplayerSelectSeedUI::SendPlayerQueueRaiseEvent);
    RegisterOperation("ReadyCurrentPlayerOverNetwork",
                      &MultiplayerSelectSeedUI::ReadyCurrentPlayerOverNetwork);
}

MultiplayerSelectSeedUI::~MultiplayerSelectSeedUI() = default;

void MultiplayerSelectSeedUI::OnShow() {
    SelectSeedUI::OnShow();
    // Room events reach this panel only from here until OnHide. A confirmation that arrives
    // earlier is missing from the ready count but is still in NetworkManager's order.
    link_.Register(engine());
}

void MultiplayerSelectSeedUI::OnHide() { link_.Unregister(); }

void MultiplayerSelectSeedUI::RaiseIfInRoom(std::uint8_t code) {
    RoomService* rooms = RoomsOf(engine());
    if (rooms && rooms->InRoom()) rooms->RaiseEvent(code, {}, wire::ReceiversOf(code));
}

void MultiplayerSelectSeedUI::WhiteSeedButtonPressed() {
    // False while waiting after a confirmation, so a confirmed colour cannot be changed by a late
    // press.
    if (!canSelectButton) return;
    if (AudioManager* audio = theAudioManager.get()) audio->PlayButtonPressedSfx();
    playerSelectedSeed = "white";
    Tint(whiteSeedButtonObject.get(), Color::Active());
    Tint(blackSeedButtonObject.get(), Color::Inactive());
    ShowWhetherChosen();
    RaiseIfInRoom(DISABLE_WHITE_BUTTON_EVENT);
}

void MultiplayerSelectSeedUI::BlackSeedButtonPressed() {
    if (!canSelectButton) return;
    if (AudioManager* audio = theAudioManager.get()) audio->PlayButtonPressedSfx();
    playerSelectedSeed = "black";
    Tint(whiteSeedButtonObject.get(), Color::Inactive());
    Tint(blackSeedButtonObject.get(), Color::Active());
    ShowWhetherChosen();
    if (NetworkManager* net = theNetworkManager.get()) net->SetPlayerTeam(wire::kBlackTeam);
    RaiseIfInRoom(DISABLE_BLACK_BUTTON_EVENT);
}

void MultiplayerSelectSeedUI::OpponentPicked(const Ref<SceneNode>& takenButton,
                                             const Ref<SceneNode>& otherButton, const char* taken) {
    // Stored before the early return below, because StartPlay compares it with the confirmed
    // colour even when the own pick was kept.
    opponentPick_ = taken;
    RoomService* rooms = RoomsOf(engine());
    const bool creator = rooms && rooms->IsMasterClient();
    // A confirmed colour is final; a crossing pick of the same colour goes to the creator.
    if (playerSelectedSeed == taken && (confirmed_ || creator)) {
        // The opponent may have held the other colour before: after black and then white from the
        // opponent, black must become available again.
        MarkButton(otherButton, false);
        Tint(otherButton.get(), Color::Inactive());
        Tint(takenButton.get(), Color::Active());
        return;
    }
    MarkButton(takenButton, true);
    MarkButton(otherButton, false);
    // An emptied pick makes SubmitSeedType refuse until the player chooses again. A pick of the
    // other colour survives, but MarkButton has just painted it inactive, hence the repaint.
    if (playerSelectedSeed == taken)
        playerSelectedSeed.clear();
    else if (!playerSelectedSeed.empty())
        Tint(otherButton.get(), Color::Active());
    ShowWhetherChosen();
}

void MultiplayerSelectSeedUI::DisableWhiteSeedButtonOnPressOverNetwork() {
    OpponentPicked(whiteSeedButtonObject, blackSeedButtonObject, "white");
}

void MultiplayerSelectSeedUI::DisableBlackSeedButtonOnPressOverNetwork() {
    OpponentPicked(blackSeedButtonObject, whiteSeedButtonObject, "black");
}

void MultiplayerSelectSeedUI::SubmitSeedType() {
    if (playerSelectedSeed.empty() || confirmed_) return;
    if (Player* p = thePlayer.get()) p->playerSeedType = playerSelectedSeed;
    if (AudioManager* audio = theAudioManager.get()) audio->PlayButtonPressedSfx();
    if (Engine* e = engine())
        if (SceneNode* n = e->FindWithTag("multiplayerGrid"))
            theGrid = n->GetComponent<MultiplayerGrid>();
    if (Grid* grid = theGrid.get()) grid->SetGridStartConditions();
    // Set before the event is raised, since OnEvent starts play only on a device that has
    // confirmed.
    confirmed_ = true;
    SendPlayerQueueRaiseEvent();
    if (NetworkManager* net = theNetworkManager.get())
        net->SetPlayerTeam(playerSelectedSeed == "white" ? wire::kWhiteTeam : wire::kBlackTeam);
    // The opponent's confirmation is already here, so this one is the second.
    if (NetworkManager* net = theNetworkManager.get(); net && net->OpponentHasConfirmed()) {
        StartPlay();
        return;
    }
    Show(waitingForOpponentTextObject, true);
    Show(confirmButtonObject, false);
    canSelectButton = false;
}

void MultiplayerSelectSeedUI::SendPlayerQueueRaiseEvent() {
    // Counts the own confirmation at once; its event comes back and counts it again. Confirming
    // first gives 1, then 2 on the echo and 3 on the opponent's event, so the count alone cannot
    // tell who is second.
    if (NetworkManager* net = theNetworkManager.get()) net->UpdatePlayerReadyCount();
    RaiseIfInRoom(PLAYER_QUEUE_IN_EVENT);
}

void MultiplayerSelectSeedUI::ReadyCurrentPlayerOverNetwork() {
    if (NetworkManager* net = theNetworkManager.get()) net->UpdatePlayerReadyCount();
}

void MultiplayerSelectSeedUI::StartPlay() {
    if (started_) return;
    NetworkManager* net = theNetworkManager.get();
    RoomService* rooms = RoomsOf(engine());
    // Confirming alone (the opponent has left) only waits.
    if (!rooms || rooms->PlayerCount() < 2) return;
    if (net && !net->CheckBothPlayerTeam()) return;
    // Set only after the checks above, so an attempt that came too early can be repeated by a
    // later event.
    started_ = true;
    std::string chosen = playerSelectedSeed;
    // Both confirmed one colour before either saw the other's pick: as with crossing picks,
    // the room's creator keeps it, so this device, not the creator, takes the other colour.
    if (!rooms->IsMasterClient() && chosen == opponentPick_)
        chosen = chosen == "white" ? "black" : "white";
    Show(waitingForOpponentTextObject, false);
    Show(confirmButtonObject, true);
    canSelectButton = true;
    if (GameManager* manager = theGameManager.get()) manager->EnterBeginGameState(chosen);
    ResetSeedButtonColor();
}

void MultiplayerSelectSeedUI::ResetForNewMatch() {
    // Only this panel's state is reset here; the ready count and the confirmation order are
    // cleared by NetworkManager.
    confirmed_ = started_ = false;
    opponentPick_.clear();
    canSelectButton = true;
    Show(waitingForOpponentTextObject, false);
    Show(confirmButtonObject, true);
    ResetSeedButtonColor();
}

void MultiplayerSelectSeedUI::OnEvent(std::uint8_t code, const NetArray& /*content*/,
                                      int /*senderActor*/) {
    switch (code) {
        case DISABLE_WHITE_BUTTON_EVENT:
            // The sender is not looked at: a pick event is taken as the opponent's, so it must not
            // be delivered back to the device that raised it.
            DisableWhiteSeedButtonOnPressOverNetwork();
            break;
        case DISABLE_BLACK_BUTTON_EVENT:
            DisableBlackSeedButtonOnPressOverNetwork();
            break;
        case PLAYER_QUEUE_IN_EVENT: {
            // Counted first, because StartPlay asks CheckBothPlayerTeam, which needs a count above
            // 1.
            ReadyCurrentPlayerOverNetwork();
            // Both confirmations have come round: the second one's sender starts.
            NetworkManager* net = theNetworkManager.get();
            // A device that already started from SubmitSeedType also gets here when its own event
            // returns; started_ turns that second call away.
            if (confirmed_ && net && net->LocalConfirmationCameSecond()) StartPlay();
            break;
        }
        default:
            break;
    }
}

}  // namespace bv
