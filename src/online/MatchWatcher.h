#pragma once
// The board of a watched match: a member of the room with no seat follows the players' calls
// on the shared board (a seed picked, a merge onto a partner, a whole seed moved) through the
// rules, from the room's replay on, and shows the position on a real board with the last move
// marked, both names with their colours, whose turn it is with the turn countdown and how the
// match ended. Nothing here sends anything to the room; Back leaves it.

#include <map>
#include <optional>
#include <string>

#include "board/BoardModel.h"
#include "online/BoardCallReader.h"
#include "online/RoomLink.h"
#include "platform/Component.h"
#include "platform/Ref.h"
#include "platform/RoomListener.h"

namespace bv {

class Grid;
class MenuScreen;
class TextLabel;

class MatchWatcher : public Component, public RoomListener {
  public:
    MatchWatcher();

    Ref<Grid> theGrid;
    Ref<MenuScreen> theMenuScreen;
    Ref<TextLabel> namesText;   // "Ada (white) against Bo (black)"
    Ref<TextLabel> turnText;    // "Ada (white) to move, 23 s left", or the result
    Ref<TextLabel> noticeText;  // the match or the connection is over
    std::string boardTemplate;  // the template name of the shared board's room object

    // Hears the room from now on: called as the watch begins, before the room's replay comes.
    void Attach();

    void OnShow() override;
    void OnHide() override;

    void WatchBackPressed();
    // Updates the names and the countdown; every second while the match goes on.
    void RefreshLines();

    void OnRoomObjectCreated(const RoomObject& object) override;
    void OnRemoteCall(int viewId, const std::string& method, const NetArray& args,
                      int senderActor) override;
    void OnEvent(std::uint8_t code, const NetArray& content, int senderActor) override;
    void OnPlayerEnteredRoom(const RoomPlayer& player) override;
    void OnPlayerLeftRoom(const RoomPlayer& player) override;
    void OnLeftRoom() override;
    void OnDisconnected(DisconnectCause cause, const std::string& detail) override;
    // The service refused something this client sent: a watcher may send nothing.
    void OnError(std::int16_t code, const std::string& message) override;

    const BoardModel& Position() const { return position_; }
    int Moves() const { return moves_; }

  private:
    void Reset();
    void Apply(int senderActor, BoardPoint from, BoardPoint to);
    void ShowBoard();
    std::string NameOf(int actor) const;
    std::string PlayerOf(SeedColour colour) const;
    void Notice(const std::string& line);

    RoomLink link_{*this};
    BoardModel position_ = BoardModel::Start();
    int view_ = 0;
    int moves_ = 0;
    BoardCallReader reader_;
    int firstMover_ = 0;
    std::optional<BoardPoint> lastFrom_, lastTo_;
    SeedColour onTurn_ = SeedColour::none;
    std::map<int, SeedColour> colourOf_;
    double turnStartedAt_ = 0;
};

}  // namespace bv
