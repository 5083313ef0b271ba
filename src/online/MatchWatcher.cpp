/*
 * Follows a match from a spectator's place in the room: remote calls on the shared board become
 * moves through the reader, are applied to a position kept here and drawn on a real Grid. The
 * board's room object has to arrive first, because it gives the view whose calls count and the
 * actor who moves first. An applied move updates the position, the side on turn and the start of
 * the turn, and ShowBoard and RefreshLines draw from those fields. A one-second timer repeats
 * RefreshLines to keep the countdown going.
 */
#include "online/MatchWatcher.h"

#include <cmath>

#include "board/Grid.h"
#include "online/InGameInternetChecker.h"
#include "online/OnlineWire.h"
#include "platform/DelayedCall.h"
#include "platform/Engine.h"
#include "platform/TextLabel.h"
#include "shell/MenuScreen.h"

namespace bv {

namespace {
void SetText(const Ref<TextLabel>& label, const std::string& text) {
    if (TextLabel* l = label.get()) l->text = text;
}
}  // namespace

MatchWatcher::MatchWatcher() {
    // OnShow starts its timer by this text, so the registered name and the one given to
    // DelayedCall must stay the same.
    RegisterOperation("WatchBackPressed", &MatchWatcher::WatchBackPressed);
    RegisterOperation("RefreshLines", &MatchWatcher::RefreshLines);
}

void MatchWatcher::Attach() { link_.Register(engine()); }

void MatchWatcher::OnShow() {
    link_.Register(engine());
    if (Engine* e = engine()) turnStartedAt_ = e->time();
    // The grid gets its start state before ShowBoard puts position_ over it; position_ may already
    // hold moves replayed since Attach.
    if (Grid* grid = theGrid.get()) grid->SetGridStartConditions();
    ShowBoard();
    RefreshLines();
    DelayedCall::Repeating(*this, "RefreshLines", 1, 1);
}

void MatchWatcher::OnHide() {
    link_.Unregister();
    DelayedCall::CancelAll(*this);
}

// view_ and firstMover_ survive, since the next match is played on the same board object. With
// onTurn_ at none, RefreshLines goes back to waiting for the first move.
void MatchWatcher::Reset() {
    position_ = BoardModel::Start();
    moves_ = 0;
    reader_.Reset(firstMover_);
    lastFrom_.reset();
    lastTo_.reset();
    onTurn_ = SeedColour::none;
    if (Engine* e = engine()) turnStartedAt_ = e->time();
    ShowBoard();
    RefreshLines();
}

void MatchWatcher::OnRoomObjectCreated(const RoomObject& object) {
    if (object.templateName != boardTemplate) return;
    view_ = object.viewId;
    // The board is the room's creator's, who moves first in every match of the room.
    firstMover_ = object.creatorActor;
    reader_.Reset(firstMover_);
}

void MatchWatcher::OnRemoteCall(int viewId, const std::string& method, const NetArray& args,
                                int senderActor) {
    if (viewId != view_) return;
    // The reader needs the position as it was before the move, so Apply changes position_ after
    // Read has returned. A call that yields no move changes nothing on display.
    if (auto move = reader_.Read(position_, method, args, theGrid.get(), senderActor))
        Apply(senderActor, move->from, move->to);
}

void MatchWatcher::Apply(int senderActor, BoardPoint from, BoardPoint to) {
    // Read before AfterMove replaces the position, as the seed may no longer be at `from`
    // afterwards.
    const SeedColour mover = position_.At(from).colour;
    // The players' colours show in their moves: the first move of each names its side.
    colourOf_[senderActor] = mover;
    // One move is enough to name both sides: if actor 1 moves white, actor 2 is entered as black
    // at once. A colour already known for another player is not overwritten.
    if (RoomService* rooms = RoomsOf(engine()); rooms && rooms->Room())
        for (const RoomPlayer& p : rooms->Room()->players)
            if (p.actorNumber != senderActor && !colourOf_.count(p.actorNumber))
                colourOf_[p.actorNumber] = Opposite(mover);
    position_ = position_.AfterMove(from, to);
    ++moves_;
    lastFrom_ = from;
    lastTo_ = to;
    onTurn_ = Opposite(mover);
    // This is the local time of applying the move. During the replay each move restarts the count,
    // so the last one replayed sets the countdown.
    if (Engine* e = engine()) turnStartedAt_ = e->time();
    ShowBoard();
    RefreshLines();
}

void MatchWatcher::OnEvent(std::uint8_t code, const NetArray& /*content*/, int /*senderActor*/) {
    // A restart both players agreed on clears the board for their next match.
    if (code == wire::ACCEPT_RESTART_REQUEST_EVENT) Reset();
}

void MatchWatcher::OnPlayerEnteredRoom(const RoomPlayer& /*player*/) { RefreshLines(); }

void MatchWatcher::OnPlayerLeftRoom(const RoomPlayer& player) {
    Notice(NameOf(player.actorNumber) + " left the match");
}

void MatchWatcher::OnLeftRoom() { Notice("The match is over"); }

void MatchWatcher::OnDisconnected(DisconnectCause cause, const std::string& /*detail*/) {
    // Leaving by Back disconnects from this side and needs no notice.
    if (cause != DisconnectCause::ClientDisconnect) Notice("The connection to the match was lost");
}

void MatchWatcher::OnError(std::int16_t code, const std::string& message) {
    Log("Refused by the room service (code " + std::to_string(code) + "): " + message);
}

void MatchWatcher::Notice(const std::string& line) {
    SetText(noticeText, line);
    RefreshLines();
}

void MatchWatcher::ShowBoard() {
    Grid* grid = theGrid.get();
    if (!grid) return;
    grid->SetPosition(position_);
    std::optional<Grid::MoveEnds> last;
    if (lastFrom_ && lastTo_)
        last = Grid::MoveEnds{lastFrom_->x, lastFrom_->y, lastTo_->x, lastTo_->y};
    // Without a last move, as after Reset, an empty value is passed and no move is marked.
    grid->MarkMove(last);
}

// Falls back to a text such as "Player 3" when the service, the player or the name property is
// absent, or the name is empty or not a string.
std::string MatchWatcher::NameOf(int actor) const {
    RoomService* rooms = RoomsOf(const_cast<MatchWatcher*>(this)->engine());
    const RoomPlayer* p = rooms ? rooms->FindPlayer(actor) : nullptr;
    const PropertyValue* v = p ? p->Find("name") : nullptr;
    const std::string* s = v ? std::get_if<std::string>(v) : nullptr;
    return s && !s->empty() ? *s : "Player " + std::to_string(actor);
}

std::string MatchWatcher::PlayerOf(SeedColour colour) const {
    for (const auto& [actor, c] : colourOf_)
        if (c == colour) return NameOf(actor) + " (" + std::string(ColourName(colour)) + ")";
    return std::string(ColourName(colour));
}

void MatchWatcher::RefreshLines() {
    RoomService* rooms = RoomsOf(engine());
    const RoomState* room = rooms ? rooms->Room() : nullptr;
    // Without a room the names line keeps its last text, so it can still be read after the
    // connection ends.
    if (room) {
        std::string names;
        for (const RoomPlayer& p : room->players) {
            if (!names.empty()) names += " against ";
            names += NameOf(p.actorNumber);
            auto it = colourOf_.find(p.actorNumber);
            if (it != colourOf_.end()) names += " (" + std::string(ColourName(it->second)) + ")";
        }
        SetText(namesText, names);
    }
    // One scan from white's side settles both results: a win is white's, and another outcome than
    // none is black's. It comes before the turn line, so a finished match shows no countdown.
    const BoardModel::Scan white = position_.ScanFor(SeedColour::white);
    if (white.outcome != BoardModel::Outcome::none) {
        const SeedColour winner =
            white.outcome == BoardModel::Outcome::win ? SeedColour::white : SeedColour::black;
        SetText(turnText, PlayerOf(winner) + " won: " + BoardModel::ReasonLine(white));
        return;
    }
    if (onTurn_ == SeedColour::none) {
        SetText(turnText, "Waiting for the first move");
        return;
    }
    Engine* e = engine();
    const double used = e ? e->time() - turnStartedAt_ : 0;
    // Whole seconds used are taken off the limit: after 6.9 s, 6 are subtracted. Past the limit
    // the line stays at 0, and nothing is decided here.
    const int left =
        std::max(0, InGameInternetChecker::kTurnLimitSeconds - static_cast<int>(std::floor(used)));
    SetText(turnText, PlayerOf(onTurn_) + " to move, " + std::to_string(left) + " s left");
}

void MatchWatcher::WatchBackPressed() {
    if (RoomService* rooms = RoomsOf(engine()); rooms && rooms->IsConnected()) rooms->Disconnect();
    // The watch closes even when there was no connection left to end.
    if (MenuScreen* menu = theMenuScreen.get()) menu->CloseWatch();
}

}  // namespace bv
