#pragma once
// The app's one link to the room service: connects, finds or creates the room of the chosen
// kind of match, publishes the player's name and colour, tells the lobby and the main menu
// when the room is joined and full, keeps the flags of the current online match, counts
// colour confirmations, and decides what the other player's leaving means. It lives on the
// node tagged "networkManager" for the whole run.
//
// A connection that drops while this device has a room is taken up again by itself: it
// reconnects and rejoins with the slot's secret, backing off between attempts, for as long as
// the service keeps the slot. The connection indicators read its state here.
//
// It also plays the service's part of creating the shared board on the device that did not
// create it: a room object announced by the service is built from its template here, and
// removed again when the room is left.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "online/LiveSlot.h"
#include "online/PeerGuard.h"
#include "online/RoomLink.h"
#include "platform/Component.h"
#include "platform/Ref.h"
#include "platform/RoomListener.h"
#include "platform/RoomTypes.h"

namespace bv {

class InGameInternetChecker;
class MenuScreen;
class OnlineScreen;
class Engine;
class SceneNode;

class NetworkManager : public Component, public RoomListener {
  public:
    enum class allMatchType : int32_t { random = 0, host = 1, join = 2, watch = 3 };
    // What a connection indicator shows: nothing (no connection asked for), connected,
    // reconnecting after a drop, or offline (the device has no network, or the service could
    // not be reached and nothing is being tried).
    enum class allConnectionStatus : int32_t {
        idle = 0,
        connected = 1,
        reconnecting = 2,
        offline = 3
    };
    // Waits between reconnect attempts, the last one repeated.
    static constexpr double kReconnectBackoffSeconds[] = {0.25, 1, 2, 4};
    // Counted past the service's deadline of this device's slot: the service judges its
    // windows a few times a second, and a word of this device may have reached it up to a
    // heartbeat after the service's last word reached this device.
    static constexpr double kRejoinDeadlineMarginSeconds = 1;

    NetworkManager();
    ~NetworkManager() override;

    Ref<OnlineScreen> theOnlineScreen;
    Ref<MenuScreen> theMenuScreen;
    static constexpr const char* TEAM = "team";
    static constexpr const char* NAME = "name";
    bool multiplayerMatchStarted = false;
    bool multiplayerMatchEnded = false;
    int32_t playerReadyCount = 0;
    static constexpr int32_t MAX_PLAYERS = 2;
    allMatchType currentMatchType = allMatchType::random;
    std::string matchName;
    // Whether a match this device hosts may be watched by others (off until the host says so).
    bool allowWatchers = false;
    // Where the service is; the app sets it (the loopback service ignores the address).
    ServiceSettings serviceSettings;
    // What the lobby says about the service, when there is something to say ("Another program
    // is using port 7350": the app plays through a server of its own instead).
    std::string serviceNotice;

    void ConnectToMultiplayer();
    void CreateHostMatch(const std::string& value);
    void CreateJoinMatch(const std::string& value);
    void CreateRandomMatch();
    // Watches the private match `value` (no seat; nothing this device does reaches it).
    void CreateWatchMatch(const std::string& value);
    bool Watching() const { return currentMatchType == allMatchType::watch; }
    void JoinRoomOfTypes();
    void TimedToCreateRandomRoom();
    void LoadCurrentMultiplayerGame();
    bool IsRoomFull() const;
    void SetPlayerTeam(int32_t teamInt);
    void TellNetworkerMatchStarted();
    void UpdateNetworkerMatchCompleted();
    void UpdatePlayerReadyCount();
    bool CheckBothPlayerTeam() const;
    void ActivateDisconnectWin();
    void DisconnectConnection();
    bool ReconnectToMatch();
    std::string GetOpponentName() const;
    void SetPlayerName();
    // A restarted match starts from the same flags as a fresh connection.
    void ClearOnlineStartState();

    allConnectionStatus ConnectionStatus() const;
    // Whether the room service can be reached from here: the device has a network, or the
    // service is on this machine (a loopback address needs none).
    bool ServiceReachable() const;
    // The same, for a component that has only the engine.
    static bool ServiceReachable(Engine& engine);
    // While reconnecting: the whole seconds left of the service's rejoin window; else 0.
    int SecondsLeftToRejoin() const;
    // One more attempt of the reconnect under way; by name through DelayedCall.
    void ReconnectAttempt();
    // A random search that could not reach the service asks again; by name through DelayedCall.
    void RetrySearch();
    static constexpr double kRetrySearchSeconds = 5;
    // A touch that cannot reach the room while the connection is down: refused with a log line
    // and counted, so that the indicators flash.
    void RefuseTouchWhileDisconnected();
    int refusedTouchCount() const { return refusedTouches_; }

    // The senders of the colour confirmations (event 32) of this match, in the order the room
    // delivered them. Kept here, where events always arrive, so that a confirmation that came
    // while this device's colour panel was not yet shown still counts; the room delivers them
    // in the same order to both devices, which lets the panels agree on who starts play.
    const std::vector<int>& confirmationOrder() const { return confirmationOrder_; }
    // Whether the local player's confirmation came after the opponent's; false until both are in.
    bool LocalConfirmationCameSecond() const;
    bool OpponentHasConfirmed() const;

    // The board that the service created on this device (the room's creator holds its own
    // copy in the menu), or none.
    Ref<SceneNode> serviceBoardInstance;

    // A match the game was last closed or killed in: taken up again when the service may still
    // keep its seat (ResumeLiveMatch), else counted as a loss.
    void Start() override;
    // Keeps the live match's seat and this device's state of it in the preference store.
    void Frame() override;
    // Whether the game was closed in a match whose seat the service may still keep.
    bool HasMatchToResume() const { return resume_.has_value(); }
    // Goes back into that match: reconnects, takes the seat back, and the menu shows the match
    // once the room's replay has rebuilt it. A seat that is gone ends as at a reconnect: a loss
    // when the room gave the match to the opponent, "Match abandoned" when the room is gone.
    void ResumeLiveMatch();
    void OnShow() override;
    void OnHide() override;

    void OnConnectedToMaster() override;
    void OnJoinedRoom(bool rejoined) override;
    void OnCreateRoomFailed(std::int16_t code, const std::string& message) override;
    void OnJoinRoomFailed(std::int16_t code, const std::string& message) override;
    void OnJoinRandomFailed(std::int16_t code, const std::string& message) override;
    void OnPlayerEnteredRoom(const RoomPlayer& player) override;
    void OnPlayerLeftRoom(const RoomPlayer& player) override;
    void OnDisconnected(DisconnectCause cause, const std::string& detail) override;
    // The service did not take a touch that this device's board already ran: the seat is taken
    // back and the match rebuilt from the room's replay, as after a restart of the game.
    void OnOwnCallRefused(std::int16_t code, const std::string& message) override;
    // The service closed a hosted room that nobody joined in time.
    void OnError(std::int16_t code, const std::string& message) override;
    void OnRoomObjectCreated(const RoomObject& object) override;
    void OnEvent(std::uint8_t code, const NetArray& content, int senderActor) override;

  private:
    void CallMenu(const char* operation);
    // Marks in the preference store that an online match is under way on this device (its
    // room's name), or that none is ("").
    void MarkLiveMatch(const std::string& room);
    InGameInternetChecker* ScreenChecker();
    void RemoveServiceBoard();
    RoomService* Rooms() const;
    void StartReconnecting(DisconnectCause cause);
    void ScheduleReconnectAttempt();
    double SecondsToRejoin() const;
    // The reconnect ends without the slot: a loss when the service said the slot is gone
    // during play; an abandoned match (counted for no one) when the room itself is gone, the
    // service could not be reached within the window, or play had not begun.
    void ReconnectGaveUp(bool abandoned);
    // The service could not be reached while a search or a join was asked for.
    void SearchFoundNoService();

    void WriteLiveSlot();
    // The resumed match ends without its seat: a loss or abandoned, with nothing on screen yet.
    void ResumeGaveUp(bool abandoned);
    std::optional<LiveSlot> resume_;  // read at the start, until the match is taken up
    bool resuming_ = false;           // the seat is being taken back for it
    LiveSlot written_;                // as last stored
    double slotWrittenAt_ = -1;       // on the engine's clock

    RoomLink link_{*this};
    // Vets everything the other device sends; installed on the room service with the link.
    PeerGuard peerGuard_{*this};
    RoomService* guarded_ = nullptr;
    void Guard();
    bool hasRoom_ = false;  // a room joined since the last deliberate disconnect
    bool reconnecting_ = false;
    bool offline_ = false;
    double rejoinDeadline_ = 0;  // on the engine's clock
    int reconnectAttempts_ = 0;
    int refusedTouches_ = 0;
    std::vector<int> confirmationOrder_;
};

}  // namespace bv
