#include "script/OnlineStateDump.h"

#include <string>

#include "board/Grid.h"
#include "online/InGameInternetChecker.h"
#include "online/MatchWatcher.h"
#include "online/MultiplayerGameManager.h"
#include "online/NetworkManager.h"
#include "online/OnlineWire.h"
#include "online/OpponentConnectionLine.h"
#include "online/WatcherCountLine.h"
#include "platform/Button.h"
#include "platform/Engine.h"
#include "platform/RoomService.h"
#include "platform/TextLabel.h"
#include "script/StateDump.h"
#include "shell/MenuScreen.h"
#include "shell/OnlineScreen.h"

namespace bv {

namespace {

using Json = nlohmann::ordered_json;

// Null when the node or its label is missing, which a script can tell from a label whose text is
// empty.
Json TextOf(const Ref<SceneNode>& n) {
    auto* l = n ? n->GetComponent<TextLabel>() : nullptr;
    return l ? Json(l->text) : Json();
}

// The text is given even while the line is hidden, so "shown" must be read with it. A missing node
// gives false and null.
Json Line(const Ref<SceneNode>& n) {
    Json out;
    out["shown"] = n && n->ActiveInTree();
    out["text"] = TextOf(n);
    return out;
}

Json ButtonState(const Ref<SceneNode>& n) {
    Json out;
    out["shown"] = n && n->ActiveInTree();
    auto* b = n ? n->GetComponent<Button>() : nullptr;
    // Says only whether the button itself can be pressed; whether it shows is the separate field
    // above.
    out["interactable"] = b && b->CanPress();
    return out;
}

template <class T>
T* FindIn(Engine& engine) {
    // With several of the type in the tree, the first in the list is used.
    auto all = engine.root().GetComponentsInSubtree<T>();
    return all.empty() ? nullptr : all.front();
}

}  // namespace

Json OnlineState(Engine& engine) {
    Engine::Scope scope(engine);
    Json out;
    Json lobby;
    if (OnlineScreen* l = FindIn<OnlineScreen>(engine)) {
        lobby["currentScreen"] = OnlineScreen::ScreenName(l->currentScreen);
        lobby["matchCode"] = l->matchCode;
        lobby["hostCode"] = TextOf(l->hostMatchHostCodeObject);
        lobby["hostOpponent"] = Line(l->hostMatchOpponentNameTextObject);
        lobby["joinOpponent"] = Line(l->joinMatchOpponentNameTextObject);
        lobby["joinStatus"] = Line(l->joinMatchStatusTextObject);
        lobby["cancelButton"] = ButtonState(l->cancelButton);
        lobby["shareButton"] = ButtonState(l->shareCodeButtonObject);
        lobby["startButton"] = ButtonState(l->hostMatchStartMatchButton);
        // Said only when the search cannot reach the room service.
        SceneNode* search = l->searchingPanel ? l->searchingPanel->Find("Text") : nullptr;
        if (const std::string line = TextOf(search); line == OnlineScreen::kNoServiceText)
            lobby["searchStatus"] = line;
    }
    out["lobby"] = lobby;
    Json net;
    if (NetworkManager* n = FindIn<NetworkManager>(engine)) {
        net["multiplayerMatchStarted"] = n->multiplayerMatchStarted;
        net["multiplayerMatchEnded"] = n->multiplayerMatchEnded;
        net["playerReadyCount"] = n->playerReadyCount;
    }
    out["network"] = net;
    // Said only when the connection is in trouble, so that the dump of a match played on a
    // sound connection reads as it did before the connection was shown.
    if (NetworkManager* n = FindIn<NetworkManager>(engine)) {
        using S = NetworkManager::allConnectionStatus;
        const S status = n->ConnectionStatus();
        if (status == S::reconnecting || status == S::offline) {
            out["connection"] = status == S::reconnecting ? "reconnecting" : "offline";
            if (status == S::reconnecting) out["secondsLeftToRejoin"] = n->SecondsLeftToRejoin();
        }
        if (n->refusedTouchCount() > 0) out["refusedTouches"] = n->refusedTouchCount();
    }
    if (MenuScreen* menu = FindIn<MenuScreen>(engine);
        menu && menu->screenState == MenuScreen::allScreenState::disconnected) {
        const size_t entry = static_cast<size_t>(MenuScreen::allScreenState::disconnected) - 1;
        SceneNode* notice = entry < menu->allMenuScreensObject.size()
                                ? menu->allMenuScreensObject[entry].get()
                                : nullptr;
        out["notice"] = TextOf(notice ? notice->Find("Title") : nullptr);
    }
    bool reconnect = false, opponent = false;
    SceneNode* screen = engine.FindWithTag("multiplayerGameManager");
    MultiplayerGameManager* manager =
        screen ? screen->GetComponent<MultiplayerGameManager>() : nullptr;
    InGameInternetChecker* checker = manager ? manager->theInGameInternetChecker.get() : nullptr;
    if (checker) {
        reconnect = checker->reconnectUIObject && checker->reconnectUIObject->ActiveInTree();
        opponent = checker->opponentTryingToReconnectUIObject &&
                   checker->opponentTryingToReconnectUIObject->ActiveInTree();
    }
    out["reconnectPanel"] = reconnect;
    out["opponentPanel"] = opponent;
    // What a shown panel says.
    if (reconnect && checker->reconnectTitleText)
        out["reconnectPanelTitle"] = checker->reconnectTitleText->text;
    if (opponent && checker->opponentPanelText)
        out["opponentPanelText"] = checker->opponentPanelText->text;
    // The lines on the online board, only while one shows.
    Json notices = Json::array();
    if (manager) {
        OpponentConnectionLine* away = manager->theOpponentConnectionLine.get();
        Ref<SceneNode> turn;
        if (checker && checker->turnCountdownText) turn = checker->turnCountdownText->node();
        for (const Ref<SceneNode>& line : {manager->colourNoticeTextObject,
                                           away ? away->lineTextObject : Ref<SceneNode>{}, turn})
            if (line && line->ActiveInTree()) notices.push_back(TextOf(line));
    }
    if (!notices.empty()) out["boardNotices"] = notices;
    Json room;
    if (RoomService* rooms = engine.rooms(); rooms && rooms->InRoom()) {
        // A random match's room is created without a name and the service draws one by chance
        // (a different one on every run); the dump says so instead, to stay the same run to run.
        const RoomState& state = *rooms->Room();
        room["name"] = state.properties.count(std::string(wire::kRandomRoomProperty))
                           ? std::string("(drawn by the service)")
                           : state.name;
        room["players"] = rooms->PlayerCount();
        room["actor"] = rooms->LocalActorNumber();
        room["master"] = rooms->IsMasterClient();
        // Watchers, only once there are any, so that a match nobody watches dumps as before.
        if (state.watchers > 0) room["watchers"] = state.watchers;
        if (state.watching) room["watching"] = true;
    }
    out["room"] = room;
    // The players' line that counts the watchers, while it says something.
    for (WatcherCountLine* line : engine.root().GetComponentsInSubtree<WatcherCountLine>())
        if (line->lineText && !line->lineText->text.empty() && line->node()->ActiveInTree())
            out["watcherLine"] = line->lineText->text;
    // The watcher's board, while the watch screen shows.
    MenuScreen* menu = FindIn<MenuScreen>(engine);
    SceneNode* watchNode = menu ? menu->watchScreenObject.get() : nullptr;
    if (MatchWatcher* w = watchNode ? watchNode->GetComponent<MatchWatcher>() : nullptr) {
        Json watch;
        auto text = [](const Ref<TextLabel>& label) { return label ? label->text : std::string(); };
        watch["names"] = text(w->namesText);
        watch["turn"] = text(w->turnText);
        watch["notice"] = text(w->noticeText);
        watch["moves"] = w->Moves();
        // The board as it shows on the watcher's screen.
        watch["board"] = StateDump::DiagramRows(w->theGrid ? w->theGrid->Model() : w->Position());
        out["watch"] = watch;
    }
    return out;
}

}  // namespace bv
