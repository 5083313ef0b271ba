/*
 * Shows a countdown on a text label while another player of the room is inactive. The link made on
 * show brings in the room's reports; each one that counts stops the running task and then either
 * starts a new count or hides the label. Once Clear has set the flag, reports are ignored until
 * ResetForNewMatch.
 */
#include "online/OpponentConnectionLine.h"

#include <string>

#include "platform/Engine.h"
#include "platform/RoomService.h"
#include "platform/SceneNode.h"
#include "platform/TextLabel.h"

namespace bv {

OpponentConnectionLine::OpponentConnectionLine() {
    RegisterTask("CountDown", &OpponentConnectionLine::CountDown);
}

OpponentConnectionLine::~OpponentConnectionLine() = default;

void OpponentConnectionLine::OnShow() { link_.Register(engine()); }
void OpponentConnectionLine::OnHide() { link_.Unregister(); }

void OpponentConnectionLine::OnPlayerConnectionChanged(const RoomPlayer& player,
                                                       int rejoinSeconds) {
    RoomService* rooms = RoomsOf(engine());
    if (ended_ || !rooms || player.actorNumber == rooms->LocalActorNumber()) return;
    // Stopped first so that a second drop report does not leave two counts writing different
    // seconds to one label.
    TimedTask::Stop(*this, "CountDown");
    if (player.inactive) {
        TimedTask::Start(*this, "CountDown", rejoinSeconds);
    } else if (SceneNode* line = lineTextObject.get()) {
        line->SetActive(false);
    }
}

TimedTask OpponentConnectionLine::CountDown(int seconds) {
    SceneNode* line = lineTextObject.get();
    if (line) line->SetActive(true);
    for (;;) {
        // Looked up again after each wait, because the node may have been destroyed meanwhile.
        if (line = lineTextObject.get(); !line) co_return;
        if (auto* text = line->GetComponent<TextLabel>())
            text->text = "Opponent disconnected: " + std::to_string(seconds) + " s to come back";
        // Tested after the text is written: a count from 2 shows 2, 1 and 0, and the 0 stays
        // visible.
        if (seconds <= 0) co_return;
        co_await WaitSeconds{1};
        --seconds;
    }
}

void OpponentConnectionLine::Clear() {
    ended_ = true;
    TimedTask::Stop(*this, "CountDown");
    if (SceneNode* line = lineTextObject.get()) line->SetActive(false);
}

}  // namespace bv
