/*
 * Keeps a label at the room's watcher count, read from the room service on show and on joining,
 * then taken from each reported change; without a service or a room the count is 0.
 */
#include "online/WatcherCountLine.h"

#include "platform/TextLabel.h"

namespace bv {

void WatcherCountLine::OnShow() {
    link_.Register(engine());
    RoomService* rooms = RoomsOf(engine());
    Show(rooms && rooms->Room() ? rooms->Room()->watchers : 0);
}

void WatcherCountLine::OnHide() { link_.Unregister(); }

void WatcherCountLine::OnJoinedRoom(bool /*rejoined*/) {
    RoomService* rooms = RoomsOf(engine());
    Show(rooms && rooms->Room() ? rooms->Room()->watchers : 0);
}

void WatcherCountLine::OnWatchersChanged(int count) { Show(count); }

std::string WatcherCountLine::LineFor(int count) {
    // Zero or less gives an empty text.
    return count > 0 ? std::to_string(count) + " watching" : "";
}

void WatcherCountLine::Show(int count) {
    if (TextLabel* label = lineText.get()) label->text = LineFor(count);
}

}  // namespace bv
