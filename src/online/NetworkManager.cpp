#include "online/NetworkManager.h"

#include <algorithm>
#include <cmath>

#include "online/InGameInternetChecker.h"
#include "online/MultiplayerGameManager.h"
#include "online/MultiplayerGrid.h"
#include "online/OnlineWire.h"
#include "platform/DelayedCall.h"
#include "platform/Engine.h"
#include "platform/PreferenceStore.h"
#include "platform/RoomService.h"
#include "platform/TextFold.h"
#include "shell/GameAutoloader.h"
#include "shell/MenuScreen.h"
#include "shell/OnlineScreen.h"
#include "shell/PreferenceKeys.h"

namespace bv {

namespace {

// Looks the manager up afresh on each call, and gives null when there is no engine, no tagged node
// or no such component. Callers take null to mean that no online game screen can be told.
MultiplayerGameManager* OnlineManager(Engine* e) {
    SceneNode* n = e ? e->FindWithTag("multiplayerGameManager") : nullptr;
    return n ? n->GetComponent<MultiplayerGameManager>() : nullptr;
}

// The key of the mark of a live match that the copy of the game named so keeps.
std::string LiveMatchKey(const std::string& copy) {
    return std::string(prefs::kLiveOnlineMatch) + (copy.empty() ? "" : "." + copy);
}

void CountLoss(PreferenceStore& store) {
    const std::string played(prefs::kMatchesPlayed);
    store.SetFloat(played, (store.HasKey(played) ? store.GetFloat(played) : 0) + 1);
}

}  // namespace

NetworkManager::NetworkManager() {
    RegisterOperation("ConnectToMultiplayer", &NetworkManager::ConnectToMultiplayer);
    RegisterOperation("CreateRandomMatch", &NetworkManager::CreateRandomMatch);
    RegisterOperation("JoinRoomOfTypes", &NetworkManager::JoinRoomOfTypes);
    RegisterOperation("TimedToCreateRandomRoom", &NetworkManager::TimedToCreateRandomRoom);
    RegisterOperation("LoadCurrentMultiplayerGame", &NetworkManager::LoadCurrentMultiplayerGame);
    RegisterOperation("TellNetworkerMatchStarted", &NetworkManager::TellNetworkerMatchStarted);
    RegisterOperation("UpdateNetworkerMatchCompleted",
                      &NetworkManager::UpdateNetworkerMatchCompleted);
    RegisterOperation("UpdatePlayerReadyCount", &NetworkManager::UpdatePlayerReadyCount);
    RegisterOperation("ActivateDisconnectWin", &NetworkManager::ActivateDisconnectWin);
    RegisterOperation("DisconnectConnection", &NetworkManager::DisconnectConnection);
    RegisterOperation("SetPlayerName", &NetworkManager::SetPlayerName);
    RegisterOperation("ReconnectAttempt", &NetworkManager::ReconnectAttempt);
    RegisterOperation("RetrySearch", &NetworkManager::RetrySearch);
    RegisterOperation("ResumeLiveMatch", &NetworkManager::ResumeLiveMatch);
}

NetworkManager::~NetworkManager() {
    if (guarded_) guarded_->SetInboundCheck(nullptr);
}

void NetworkManager::Guard() {
    RoomService* rooms = Rooms();
    if (rooms == guarded_) return;
    if (guarded_) guarded_->SetInboundCheck(nullptr);
    if (rooms) rooms->SetInboundCheck(&peerGuard_);
    guarded_ = rooms;
}

// The const_cast lets the const queries reach engine(). The result can be null.
RoomService* NetworkManager::Rooms() const {
    return RoomsOf(const_cast<NetworkManager*>(this)->engine());
}

void NetworkManager::Start() {
    Engine* e = engine();
    if (!e) return;
    PreferenceStore& store = e->preferences();
    // What the other copy keeps of its match is none of this copy's business.
    if (store.InUseByAnotherCopy()) return;
    // A copy that is gone (a closed tab) took its seat with it: a match it was live in is lost.
    for (const std::string& copy : store.GoneCopies()) {
        const std::string key = LiveMatchKey(copy);
        if (store.HasKey(key) && !store.GetString(key).empty()) {
            CountLoss(store);
            store.SetString(key, "");
            Log("An online match that another copy of the game was closed in counts as a loss");
        }
        store.LetGoOfCopy(copy);
    }
    std::string error;
    std::optional<LiveSlot> slot = LiveSlot::Read(store, error);
    if (!error.empty()) Log("The stored seat of the last online match is unreadable: " + error);
    const std::string key = LiveMatchKey(store.CopyName());
    const bool live = store.HasKey(key) && !store.GetString(key).empty();
    if (live && slot && slot->KeptAt(e->device().UnixTime())) {
        resume_ = slot;
        written_ = *slot;
        Log("The game was closed in an online match that the room service may still keep: "
            "going back into it");
        return;
    }
    LiveSlot::Drop(store);
    if (!live) return;
    // The service kept the slot for its rejoin window and then gave the match to the opponent.
    CountLoss(store);
    MarkLiveMatch("");
    Log("The online match the game was closed in counts as a loss");
}

void NetworkManager::MarkLiveMatch(const std::string& room) {
    Engine* e = engine();
    if (!e) return;
    e->preferences().SetString(LiveMatchKey(e->preferences().CopyName()), room);
    if (room.empty()) {
        LiveSlot::Drop(e->preferences());
        written_ = {};
        slotWrittenAt_ = -1;
    }
}

void NetworkManager::Frame() {
    if (multiplayerMatchStarted && !multiplayerMatchEnded && hasRoom_ && !Watching())
        WriteLiveSlot();
}

void NetworkManager::WriteLiveSlot() {
    Engine* e = engine();
    RoomService* rooms = Rooms();
    MultiplayerGameManager* manager = OnlineManager(e);
    const RoomState* room = rooms ? rooms->Room() : nullptr;
    if (!e || !rooms || !manager) return;
    LiveSlot slot = written_;
    // Away, the seat waits for its rejoin from the moment of the drop: the time stays then.
    if (room) {
        slot.room = room->name;
        slot.token = rooms->SlotToken();
        slot.aliveAt = e->device().UnixTime();
        slot.roomNode = rooms->RoomNode();
        slot.nodes = rooms->ServiceNodes();
    }
    if (slot.room.empty() || slot.token.empty()) return;
    slot.windowSeconds = static_cast<int>(std::ceil(rooms->RejoinWindowSeconds()));
    slot.events = rooms->EventsReceived();
    slot.matchType = static_cast<int>(currentMatchType);
    manager->FillLiveSlot(slot);
    // The time alone moves on every second; it is stored every few, which the window outlasts.
    LiveSlot timeless = slot;
    timeless.aliveAt = written_.aliveAt;
    if (timeless == written_ && slotWrittenAt_ >= 0 && e->time() - slotWrittenAt_ < 2) return;
    if (slot == written_) return;
    LiveSlot::Write(e->preferences(), slot);
    written_ = slot;
    slotWrittenAt_ = e->time();
}

void NetworkManager::ResumeLiveMatch() {
    if (!resume_ || resuming_) return;
    Engine* e = engine();
    RoomService* rooms = Rooms();
    currentMatchType = static_cast<allMatchType>(resume_->matchType);
    matchName = resume_->room;
    multiplayerMatchStarted = false;
    multiplayerMatchEnded = false;
    playerReadyCount = 0;
    confirmationOrder_.clear();
    link_.Register(e);
    Guard();
    if (!e || !rooms ||
        !rooms->ResumeSlot(serviceSettings, std::string(wire::kGameVersion), resume_->room,
                           resume_->token, resume_->events, resume_->roomNode, resume_->nodes)) {
        ResumeGaveUp(true);
        return;
    }
    resuming_ = true;
    hasRoom_ = true;
    reconnecting_ = true;
    reconnectAttempts_ = 0;
    // The service counts its window from the last moment this device was connected.
    const double left =
        static_cast<double>(resume_->aliveAt + resume_->windowSeconds - e->device().UnixTime());
    rejoinDeadline_ = e->time() + std::max(1.0, left + 1);
    ReconnectAttempt();
}

void NetworkManager::ResumeGaveUp(bool abandoned) {
    resume_.reset();
    resuming_ = false;
    reconnecting_ = false;
    hasRoom_ = false;
    Engine* e = engine();
    if (!abandoned && e) {
        CountLoss(e->preferences());
        Log("The room no longer keeps this device's place in the match the game was closed in: "
            "it counts as a loss");
    } else {
        Log("The match the game was closed in is gone: the match is abandoned");
    }
    MarkLiveMatch("");
    DisconnectConnection();
    ClearOnlineStartState();
    if (abandoned)
        if (MenuScreen* menu = theMenuScreen.get()) menu->MatchAbandoned();
}

void NetworkManager::OnShow() {
    link_.Register(engine());
    Guard();
}
void NetworkManager::OnHide() { link_.Unregister(); }

// Without a menu the call is dropped silently; a menu that does not know the operation leaves a
// log line. Nothing is returned, so callers cannot tell whether the operation ran.
void NetworkManager::CallMenu(const char* operation) {
    MenuScreen* menu = theMenuScreen.get();
    if (!menu) return;
    if (!menu->CallOperation(operation))
        Log(std::string("MenuScreen has no operation ") + operation);
}

void NetworkManager::ConnectToMultiplayer() {
    multiplayerMatchStarted = false;
    multiplayerMatchEnded = false;
    playerReadyCount = 0;
    confirmationOrder_.clear();
    RoomService* rooms = Rooms();
    if (!rooms) {
        Log("No room service to connect to");
        // A typed code can then find no match; the lobby says so instead of searching forever.
        if (currentMatchType == allMatchType::join) OnJoinRoomFailed(0, "no room service");
        return;
    }
    link_.Register(engine());
    Guard();
    if (rooms->State() == ClientState::Ready) {
        JoinRoomOfTypes();
        return;
    }
    if (rooms->IsConnected()) return;  // joining or in a room already: the answer is on its way
    if (!rooms->Connect(serviceSettings, std::string(wire::kGameVersion))) {
        Log("Could not connect to the room service");
        if (currentMatchType == allMatchType::join) OnJoinRoomFailed(0, "no connection");
    }
}

// Kind and code are stored before connecting, since JoinRoomOfTypes reads both, either at once or
// later from a callback.
void NetworkManager::CreateHostMatch(const std::string& value) {
    currentMatchType = allMatchType::host;
    matchName = value;
    ConnectToMultiplayer();
}

void NetworkManager::CreateJoinMatch(const std::string& value) {
    currentMatchType = allMatchType::join;
    matchName = value;
    ConnectToMultiplayer();
}

void NetworkManager::CreateWatchMatch(const std::string& value) {
    currentMatchType = allMatchType::watch;
    matchName = value;
    ConnectToMultiplayer();
}

void NetworkManager::CreateRandomMatch() {
    currentMatchType = allMatchType::random;
    matchName = "";
    ConnectToMultiplayer();
}

void NetworkManager::JoinRoomOfTypes() {
    RoomService* rooms = Rooms();
    if (!rooms) return;
    switch (currentMatchType) {
        case allMatchType::join:
            rooms->JoinRoom(FoldCase(matchName));
            break;
        case allMatchType::watch:
            rooms->WatchRoom(FoldCase(matchName));
            break;
        case allMatchType::host:
            rooms->CreateRoom(FoldCase(matchName), wire::HostedRoomOptions(allowWatchers));
            break;
        case allMatchType::random:
            rooms->JoinRandomRoom(wire::RandomRoomFilter(), MAX_PLAYERS);
            break;
    }
}

// Second half of a random search: OnJoinRoomFailed schedules it after no open room was found, and
// this device then opens one for others to find.
void NetworkManager::TimedToCreateRandomRoom() {
    RoomService* rooms = Rooms();
    // A search cancelled meanwhile leaves the client disconnected; then there is nothing to do.
    if (!rooms || rooms->State() != ClientState::Ready) return;
    rooms->CreateRoom("", wire::RandomRoomOptions());
}

// Does nothing until the room is full, so it can be called on every arrival. In a random match the
// first player's call on joining sees 1 of 2 and is ignored, and the call on the opponent's entry
// sees 2 of 2; the second player's own join already sees 2 of 2.
void NetworkManager::LoadCurrentMultiplayerGame() {
    if (IsRoomFull()) CallMenu("LoadMultiplayerGameScreen");
}

bool NetworkManager::IsRoomFull() const {
    RoomService* rooms = Rooms();
    return rooms && rooms->InRoom() && rooms->PlayerCount() == rooms->MaxPlayers();
}

// Publishes the colour, 0 for white or 1 for black, as a player property. Outside a room the call
// is dropped, not kept for later.
void NetworkManager::SetPlayerTeam(int32_t teamInt) {
    if (RoomService* rooms = Rooms(); rooms && rooms->InRoom())
        rooms->SetLocalPlayerProperties({{TEAM, PropertyValue{teamInt}}});
}

void NetworkManager::TellNetworkerMatchStarted() {
    multiplayerMatchStarted = true;
    RoomService* rooms = Rooms();
    const RoomState* room = rooms ? rooms->Room() : nullptr;
    if (room) MarkLiveMatch(room->name);
}

void NetworkManager::UpdateNetworkerMatchCompleted() {
    multiplayerMatchEnded = true;
    MarkLiveMatch("");
}

// Stops at 3: counts of 0, 1 and 2 still rise, and 3 stays. Readers must therefore test for "at
// least two", as CheckBothPlayerTeam does, and not for an exact 2.
void NetworkManager::UpdatePlayerReadyCount() {
    if (playerReadyCount <= 2) ++playerReadyCount;
}

// Needs both players present and two confirmations counted. The count does not say who confirmed;
// confirmationOrder_ keeps that.
bool NetworkManager::CheckBothPlayerTeam() const {
    RoomService* rooms = Rooms();
    return rooms && rooms->PlayerCount() >= 2 && playerReadyCount > 1;
}

// Resets the same four items as ConnectToMultiplayer but leaves connection and room alone, so a
// rematch can go on in the same room. An item added to one reset belongs in the other too.
void NetworkManager::ClearOnlineStartState() {
    multiplayerMatchStarted = false;
    multiplayerMatchEnded = false;
    playerReadyCount = 0;
    confirmationOrder_.clear();
}

// The confirmation event goes to all receivers, the sender included, so this device's own
// confirmation is listed as well. LocalConfirmationCameSecond depends on that.
void NetworkManager::OnEvent(std::uint8_t code, const NetArray& /*content*/, int senderActor) {
    if (code == wire::PLAYER_QUEUE_IN_EVENT) confirmationOrder_.push_back(senderActor);
}

// Without a room service the local number is taken as 0, so any recorded sender with another
// number counts as the opponent.
bool NetworkManager::OpponentHasConfirmed() const {
    RoomService* rooms = Rooms();
    const int local = rooms ? rooms->LocalActorNumber() : 0;
    return std::any_of(confirmationOrder_.begin(), confirmationOrder_.end(),
                       [&](int a) { return a != local; });
}

// Compares the first entry of each player, so repeated confirmations change nothing. With the
// order {1, 2}, actor 2 gets true (opponent at index 0, own at 1) and actor 1 gets false. Both
// devices see the same order, so at most one of them is second.
bool NetworkManager::LocalConfirmationCameSecond() const {
    RoomService* rooms = Rooms();
    const int local = rooms ? rooms->LocalActorNumber() : 0;
    auto own = std::find(confirmationOrder_.begin(), confirmationOrder_.end(), local);
    auto other = std::find_if(confirmationOrder_.begin(), confirmationOrder_.end(),
                              [&](int a) { return a != local; });
    return own != confirmationOrder_.end() && other != confirmationOrder_.end() && other < own;
}

// The win is reported before the connection is closed. Clearing the started flag keeps later
// callbacks from treating the match as still running and awarding it again.
void NetworkManager::ActivateDisconnectWin() {
    if (MultiplayerGameManager* m = OnlineManager(engine())) m->CallDisconnectWin();
    multiplayerMatchStarted = false;
    DisconnectConnection();
}

// Does nothing when not connected. Otherwise the clean-up happens in OnDisconnected with
// ClientDisconnect, which clears the reconnect state and removes the service's board.
void NetworkManager::DisconnectConnection() {
    if (RoomService* rooms = Rooms(); rooms && rooms->IsConnected()) rooms->Disconnect();
}

// True means connected or an attempt under way, not that the room has been regained; that is known
// only once OnJoinedRoom reports a rejoin.
bool NetworkManager::ReconnectToMatch() {
    RoomService* rooms = Rooms();
    if (!rooms) return false;
    if (rooms->IsConnected()) return true;
    return rooms->ReconnectAndRejoin();
}

// Gives an empty string while the opponent is absent or has not yet published a name, so callers
// must expect one early in a match.
std::string NetworkManager::GetOpponentName() const {
    Engine* e = const_cast<NetworkManager*>(this)->engine();
    RoomService* rooms = Rooms();
    if (!rooms || rooms->PlayerCount() < 2) return "";
    SceneNode* boardNode = e ? e->FindWithTag("multiplayerGrid") : nullptr;
    MultiplayerGrid* board = boardNode ? boardNode->GetComponent<MultiplayerGrid>() : nullptr;
    // The two players have actor numbers 1 and 2. The master's opponent is 2; a device that is not
    // master, or has no board yet, looks up 1.
    const int opponent = board && board->ReturnIfMaster() ? 2 : 1;
    const RoomPlayer* p = rooms->FindPlayer(opponent);
    const PropertyValue* v = p ? p->Find(NAME) : nullptr;
    const std::string* s = v ? std::get_if<std::string>(v) : nullptr;
    return s ? *s : "";
}

// Player properties can be set only inside a room, which is why OnJoinedRoom calls this after each
// first join.
void NetworkManager::SetPlayerName() {
    if (RoomService* rooms = Rooms(); rooms && rooms->InRoom())
        rooms->SetLocalPlayerProperties(
            {{NAME, PropertyValue{GameAutoloader::GetInstance().playerName()}}});
}

void NetworkManager::SearchFoundNoService() {
    OnlineScreen* lobby = theOnlineScreen.get();
    if (!lobby) return;
    // A typed code cannot be found where nothing answers; a random search says why it waits,
    // and asks again by itself until the service is back or the player cancels.
    if (currentMatchType == allMatchType::join) {
        lobby->JoinMatchCantFindHostMatch();
    } else if (currentMatchType == allMatchType::random &&
               lobby->currentScreen == OnlineScreen::allPossibleScreen::randomMatch) {
        lobby->ShowServiceUnreachable(true);
        DelayedCall::Once(*this, "RetrySearch", kRetrySearchSeconds);
    }
}

void NetworkManager::RetrySearch() {
    OnlineScreen* lobby = theOnlineScreen.get();
    RoomService* rooms = Rooms();
    if (!lobby || !rooms || rooms->State() != ClientState::Disconnected) return;
    if (currentMatchType != allMatchType::random ||
        lobby->currentScreen != OnlineScreen::allPossibleScreen::randomMatch)
        return;
    ConnectToMultiplayer();
}

void NetworkManager::OnConnectedToMaster() {
    offline_ = false;
    if (OnlineScreen* lobby = theOnlineScreen.get()) lobby->ShowServiceUnreachable(false);
    // A reconnect-and-rejoin goes on to its rejoin by itself; only a fresh connection searches.
    RoomService* rooms = Rooms();
    if (rooms && rooms->State() == ClientState::Ready) JoinRoomOfTypes();
}

void NetworkManager::OnJoinedRoom(bool rejoined) {
    if (Watching()) {
        // A watcher holds no seat: nothing to rejoin, no name to publish, no board of its own.
        RemoveServiceBoard();
        CallMenu("OpenWatchScreen");
        return;
    }
    hasRoom_ = true;
    if (rejoined && resuming_ && resume_) {
        resuming_ = false;
        reconnecting_ = false;
        Log("Back in the room of the match the game was closed in");
        // The seat's secret is new with every rejoin: stored at once, as the old one is void.
        RoomService* rooms = Rooms();
        if (Engine* e = engine(); e && rooms) {
            resume_->token = rooms->SlotToken();
            resume_->aliveAt = e->device().UnixTime();
            LiveSlot::Write(e->preferences(), *resume_);
            written_ = *resume_;
        }
        RemoveServiceBoard();
        if (MenuScreen* menu = theMenuScreen.get()) menu->ResumeMultiplayerMatch(*resume_);
        return;
    }
    if (rejoined) {
        if (reconnecting_)
            Log("Back in the room after " + std::to_string(reconnectAttempts_) +
                " reconnect attempts");
        reconnecting_ = false;
        // Back in the same match after a dropped connection: the game screen and the board are
        // still here, so nothing of a first join runs; the watchdog hears of the return.
        if (InGameInternetChecker* checker = ScreenChecker()) checker->RejoinedMatch();
        return;
    }
    RemoveServiceBoard();
    SetPlayerName();
    OnlineScreen* lobby = theOnlineScreen.get();
    switch (currentMatchType) {
        case allMatchType::watch:
            break;
        case allMatchType::random:
            CallMenu("InstanceMultiplayerGameScreen");
            CallMenu("InstanceMultiplayerBoard");
            if (lobby) lobby->DisableCancelButton();
            LoadCurrentMultiplayerGame();
            break;
        case allMatchType::host:
            if (lobby) lobby->MatchCreatedSuccessfully();
            CallMenu("InstanceMultiplayerGameScreen");
            CallMenu("InstanceMultiplayerBoard");
            break;
        case allMatchType::join:
            CallMenu("InstanceMultiplayerGameScreen");
            if (lobby) lobby->JoinMatchFoundMatch(FoldCase(matchName));
            break;
    }
}

void NetworkManager::OnCreateRoomFailed(std::int16_t code, const std::string& message) {
    // A hosted code that is already a room's name: the lobby draws a new code.
    if (currentMatchType == allMatchType::host) {
        if (OnlineScreen* lobby = theOnlineScreen.get())
            lobby->HostMatchCreationFailed(code, message);
    } else {
        Log("Could not create a room: " + message);
        // A random searcher's own room: the search starts again, as after a search that found
        // nothing, rather than waiting for ever.
        if (currentMatchType == allMatchType::random)
            DelayedCall::Once(*this, "JoinRoomOfTypes", 3 + engine()->random().IntBelow(3));
    }
}

void NetworkManager::OnJoinRoomFailed(std::int16_t code, const std::string& message) {
    if (Watching()) {
        Log("Watch refused: " + message);
        if (OnlineScreen* lobby = theOnlineScreen.get()) lobby->WatchMatchFailed(code);
        return;
    }
    if (reconnecting_) {
        // Told apart by the service: the room is gone (a restarted service lost it, and no one
        // won), or it is there but the slot is no longer this device's (the opponent was given
        // the match). A directory out of reach for a while is worth another try.
        if (code == room_error::kDirectoryUnavailable) {
            ScheduleReconnectAttempt();
            return;
        }
        ReconnectGaveUp(code == room_error::kRoomNotFound);
        return;
    }
    if (multiplayerMatchStarted && !multiplayerMatchEnded) {
        // A rejoin of the running match was refused; matchmaking has nothing to do with it.
        if (InGameInternetChecker* checker = ScreenChecker()) checker->RejoinFailed(true);
        return;
    }
    if (currentMatchType == allMatchType::join) {
        if (OnlineScreen* lobby = theOnlineScreen.get()) lobby->JoinMatchCantFindHostMatch();
    } else if (currentMatchType == allMatchType::random) {
        DelayedCall::Once(*this, "TimedToCreateRandomRoom", 3 + engine()->random().IntBelow(3));
    }
}

// A random search that finds nothing is treated like any failed join, which leads to
// TimedToCreateRandomRoom.
void NetworkManager::OnJoinRandomFailed(std::int16_t code, const std::string& message) {
    OnJoinRoomFailed(code, message);
}

void NetworkManager::OnPlayerEnteredRoom(const RoomPlayer& /*player*/) {
    OnlineScreen* lobby = theOnlineScreen.get();
    switch (currentMatchType) {
        case allMatchType::watch:
            break;
        case allMatchType::host:
            if (lobby) lobby->OpponentJoinedHostedMatchSuccessfully();
            break;
        case allMatchType::random:
            LoadCurrentMultiplayerGame();
            if (lobby) {
                lobby->DisableCancelButton();
                lobby->CastMatchFound();
            }
            break;
        case allMatchType::join:
            break;
    }
}

void NetworkManager::OnPlayerLeftRoom(const RoomPlayer& player) {
    if (Watching()) return;  // the watch screen tells its watcher
    if (multiplayerMatchStarted && !multiplayerMatchEnded) {
        ActivateDisconnectWin();
        if (currentMatchType == allMatchType::random) return;
    }
    const int n = player.actorNumber;
    const bool s = multiplayerMatchStarted, ended = multiplayerMatchEnded;
    const bool priv = currentMatchType != allMatchType::random;
    OnlineScreen* lobby = theOnlineScreen.get();
    if (n == 1 && ended && s) {
        // The match is over and its room has no one left to play: leave it, or the next search
        // from the lobby would find this client still in a room and never start.
        DisconnectConnection();
        CallMenu("ReturnToOnlineFromMultiplayerMatch");
    } else if (n == 1 && !ended && !s) {
        DisconnectConnection();
        if (priv && lobby) lobby->ResetToSelectMatchScreen();
        CallMenu("HostDisconnectedFromGame");
    } else if (n == 2 && !ended && !s) {
        if (priv && lobby) lobby->ResetToSelectMatchScreen();
        DisconnectConnection();
        CallMenu("UnLoadMultiplayerGameScreen");
    }
}

// Acts only on an expired lobby; other codes are ignored without a log line.
void NetworkManager::OnError(std::int16_t code, const std::string& message) {
    if (code != room_error::kLobbyExpired) return;
    Log("The room service closed the hosted match: " + message);
    if (currentMatchType != allMatchType::host) return;
    if (OnlineScreen* lobby = theOnlineScreen.get()) lobby->HostedMatchExpired();
}

InGameInternetChecker* NetworkManager::ScreenChecker() {
    MultiplayerGameManager* m = OnlineManager(engine());
    return m ? m->theInGameInternetChecker.get() : nullptr;
}

void NetworkManager::OnDisconnected(DisconnectCause cause, const std::string& detail) {
    switch (cause) {
        case DisconnectCause::ClientDisconnect:
            // Left on purpose: the match, if one was under way, has been given up here.
            MarkLiveMatch("");
            hasRoom_ = false;
            reconnecting_ = false;
            offline_ = false;
            break;
        case DisconnectCause::ConnectFailed:
            if (reconnecting_) {
                ScheduleReconnectAttempt();
            } else {
                offline_ = true;
                Log("Could not reach the room service: " + detail);
                if (InGameInternetChecker* checker = ScreenChecker()) checker->RejoinFailed(false);
                if (!multiplayerMatchStarted) SearchFoundNoService();
            }
            break;
        case DisconnectCause::ConnectionLost:
        case DisconnectCause::ServerTimeout:
        case DisconnectCause::ServerClosed:
            if (reconnecting_) {
                ScheduleReconnectAttempt();
            } else if (hasRoom_ && !multiplayerMatchEnded) {
                Log("Connection to the room service lost (" + detail + "): reconnecting");
                StartReconnecting(cause);
            } else {
                offline_ = true;
            }
            break;
        case DisconnectCause::VersionRefused:
        case DisconnectCause::Kicked:
            offline_ = true;
            if (reconnecting_) ReconnectGaveUp(false);
            break;
    }
    // A dropped connection keeps the board for the rejoin; a deliberate one ends the room.
    if (cause == DisconnectCause::ClientDisconnect) RemoveServiceBoard();
}

void NetworkManager::OnOwnCallRefused(std::int16_t code, const std::string& message) {
    Engine* e = engine();
    RoomService* rooms = Rooms();
    MultiplayerGameManager* manager = OnlineManager(e);
    if (!e || !rooms || !manager || !multiplayerMatchStarted || multiplayerMatchEnded ||
        written_.room.empty() || Watching()) {
        OnDisconnected(DisconnectCause::ConnectionLost, message);
        return;
    }
    Log("The room service did not take this device's move (" + std::to_string(code) + ", " +
        message + "): the match is rebuilt from the room's replay");
    // The seat as a restart of the game would find it, with what the room has of this
    // device's calls (the refused one and those after it not counted).
    LiveSlot slot = written_;
    slot.token = rooms->SlotToken();
    slot.aliveAt = e->device().UnixTime();
    slot.windowSeconds = static_cast<int>(std::ceil(rooms->RejoinWindowSeconds()));
    slot.events = rooms->EventsReceived();
    slot.matchType = static_cast<int>(currentMatchType);
    manager->FillLiveSlot(slot);
    LiveSlot::Write(e->preferences(), slot);
    written_ = slot;
    resume_ = slot;
    reconnecting_ = false;
    // Not from inside the room service's delivery.
    DelayedCall::Once(*this, "ResumeLiveMatch", 0);
}

double NetworkManager::SecondsToRejoin() const {
    Engine* e = const_cast<NetworkManager*>(this)->engine();
    return e ? rejoinDeadline_ - e->time() : 0;
}

void NetworkManager::StartReconnecting(DisconnectCause cause) {
    reconnecting_ = true;
    reconnectAttempts_ = 0;
    // The service keeps the slot for its rejoin window from when the connection counts as
    // dropped there, and its welcome says how long the window and its idle timeout are. A
    // closed connection counts as dropped when it closes, which this device sees too; a silent
    // one, at its last word and the idle timeout after it, even when the service notices late
    // (it was stopped for a while). This device last heard the service its own timeout ago, so
    // it counts to the service's deadline, and a little past it: it never gives up on a slot
    // that still waits, and what the service says once it is reached decides how the match ends.
    RoomService* rooms = Rooms();
    const double now = engine() ? engine()->time() : 0;
    double droppedAt = now;
    double margin = kRejoinDeadlineMarginSeconds;
    if (cause == DisconnectCause::ServerTimeout && rooms) {
        droppedAt =
            std::max(now, now - serviceSettings.timeoutSeconds + rooms->IdleTimeoutSeconds());
        margin += serviceSettings.heartbeatSeconds;
    }
    rejoinDeadline_ = droppedAt + (rooms ? rooms->RejoinWindowSeconds() : 0) + margin;
    if (InGameInternetChecker* checker = ScreenChecker()) checker->ConnectionDropped();
    ScheduleReconnectAttempt();
}

void NetworkManager::ScheduleReconnectAttempt() {
    RoomService* rooms = Rooms();
    if (!reconnecting_ || !rooms) return;
    const double left = SecondsToRejoin();
    if (left <= 0) {
        ReconnectGaveUp(true);
        return;
    }
    constexpr int kSteps = sizeof kReconnectBackoffSeconds / sizeof kReconnectBackoffSeconds[0];
    const double wait = kReconnectBackoffSeconds[std::min(reconnectAttempts_, kSteps - 1)];
    DelayedCall::Once(*this, "ReconnectAttempt", std::min(wait, left));
}

void NetworkManager::ReconnectAttempt() {
    RoomService* rooms = Rooms();
    if (!reconnecting_ || !rooms) return;
    if (SecondsToRejoin() <= 0) {
        ReconnectGaveUp(true);
        return;
    }
    ++reconnectAttempts_;
    // Refused while an earlier attempt is still on its way: its outcome schedules the next.
    if (!rooms->ReconnectAndRejoin() && rooms->State() == ClientState::Disconnected)
        ScheduleReconnectAttempt();
}

void NetworkManager::ReconnectGaveUp(bool abandoned) {
    if (resuming_) {
        ResumeGaveUp(abandoned);
        return;
    }
    reconnecting_ = false;
    hasRoom_ = false;
    RoomService* rooms = Rooms();
    offline_ = !rooms || !rooms->IsConnected();
    const bool playing = multiplayerMatchStarted && !multiplayerMatchEnded;
    InGameInternetChecker* checker = ScreenChecker();
    if (!abandoned && playing && checker) {
        Log("The room service no longer keeps this device's place: the match is lost");
        checker->ReconnectWindowOver();
        return;
    }
    // With no word from the service all the while, nobody can tell who left: a service that is
    // down is no one's defeat.
    Log("The room of this match is gone or out of reach: the match is abandoned");
    DisconnectConnection();
    // The lobby starts from nothing, as after a fresh connection.
    ClearOnlineStartState();
    if (checker) checker->DisableAllReconnectUI();
    MenuScreen* menu = theMenuScreen.get();
    if (menu && menu->gameManagerObject) {
        CallMenu("MatchAbandoned");
    } else {
        if (OnlineScreen* lobby = theOnlineScreen.get()) lobby->ResetToSelectMatchScreen();
        CallMenu("RemoveGame");
    }
}

bool NetworkManager::ServiceReachable() const {
    Engine* e = const_cast<NetworkManager*>(this)->engine();
    if (e && e->device().IsNetworkReachable()) return true;
    std::string host = serviceSettings.address;
    if (const auto scheme = host.find("://"); scheme != std::string::npos)
        host = host.substr(scheme + 3);
    if (!host.empty() && host[0] == '[') return host.rfind("[::1]", 0) == 0;
    host = host.substr(0, host.find_first_of(":/"));
    // 127.0.0.0/8 written as an address, not a name that begins with it.
    const bool numeric = host.find_first_not_of("0123456789.") == std::string::npos;
    return host == "localhost" || (numeric && host.rfind("127.", 0) == 0);
}

bool NetworkManager::ServiceReachable(Engine& engine) {
    SceneNode* n = engine.FindWithTag("networkManager");
    NetworkManager* net = n ? n->GetComponent<NetworkManager>() : nullptr;
    return net ? net->ServiceReachable() : engine.device().IsNetworkReachable();
}

NetworkManager::allConnectionStatus NetworkManager::ConnectionStatus() const {
    if (reconnecting_) return allConnectionStatus::reconnecting;
    RoomService* rooms = Rooms();
    Engine* e = const_cast<NetworkManager*>(this)->engine();
    if (!rooms || !e) return allConnectionStatus::idle;
    if (!ServiceReachable()) return allConnectionStatus::offline;
    if (rooms->IsConnected()) return allConnectionStatus::connected;
    return offline_ ? allConnectionStatus::offline : allConnectionStatus::idle;
}

int NetworkManager::SecondsLeftToRejoin() const {
    RoomService* rooms = Rooms();
    if (!reconnecting_ || !rooms) return 0;
    return std::max(0, static_cast<int>(std::ceil(SecondsToRejoin() - 1e-6)));
}

// The count only rises, so an indicator can detect a new refusal by comparing it with the last
// value it saw.
void NetworkManager::RefuseTouchWhileDisconnected() {
    ++refusedTouches_;
    Log("Touch refused: not connected to the room service");
}

void NetworkManager::OnRoomObjectCreated(const RoomObject& object) {
    Engine* e = engine();
    if (!e || Watching()) return;  // a watcher's board follows the room's calls on its own
    // On a rejoin the room announces the board again; this device already has it.
    for (SceneNode* n : {serviceBoardInstance.get(), e->FindWithTag("multiplayerGrid")}) {
        if (!n) continue;
        if (auto* g = n->GetComponent<MultiplayerGrid>(); g && g->networkView == object.viewId)
            return;
    }
    SceneNode* parent = nullptr;
    if (MenuScreen* menu = theMenuScreen.get(); menu && menu->node() && menu->node()->parent())
        parent = menu->node()->parent()->parent();
    SceneNode* board = e->Instantiate(object.templateName, parent, object.position);
    if (!board) return;
    auto* grid = board->GetComponent<MultiplayerGrid>();
    if (grid) grid->networkView = object.viewId;
    // Like the creator's, it stays hidden over the lobby until the online game screen shows it.
    SceneNode* screen = e->FindWithTag("multiplayerGameManager");
    if (!screen || !screen->ActiveInTree()) board->SetActive(false);
    serviceBoardInstance = board;
    // The menu owns the local copy of the board whoever made it, and removes it with the game
    // screen, so that no board is left standing over the lobby.
    if (MenuScreen* menu = theMenuScreen.get(); menu && !menu->multiplayerBoardInstance)
        menu->multiplayerBoardInstance = board;
    // The match the game was closed in: the board follows the room's replay up to where this
    // device had followed it, and the match goes on from there.
    if (resume_ && grid) {
        const LiveSlot slot = *resume_;
        resume_.reset();
        grid->Resume(slot.callsBase, slot.callsSeen);
    }
}

// Does nothing when the service made no board here. The menu may refer to the same node through
// multiplayerBoardInstance, so destroying it here removes the menu's board too.
void NetworkManager::RemoveServiceBoard() {
    if (SceneNode* n = serviceBoardInstance.get()) n->Destroy();
    serviceBoardInstance = {};
}

}  // namespace bv
