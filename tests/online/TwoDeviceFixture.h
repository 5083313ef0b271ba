/*
 * Runs a whole online match between two engines in one process, driven by touches and button
 * presses. A test calls the helpers in order: JoinPrivateRoom fills in the screen and manager on
 * both devices, BeginBoth needs those, ChooseColours presses buttons on the panel BeginBoth has
 * brought up, and Move then plays. The devices meet in the shared hub, so the helpers run frames
 * after acting to let the other side catch up. Code that builds nodes or calls a manager on a
 * device opens that device's Engine::Scope first, because two engines are alive at once.
 */
#pragma once
// Two devices on the headless host, each with its own loopback client over one hub, each with
// the sound cues, the matchmaking node and the online templates. The fixture plays the main
// menu's part where a test runs without the menu: it copies the online game screen on each
// device, creates the shared board on the room's creator, and begins the match on both.
// Both clocks (and the hub's) move together, frame by frame.

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

#include "board/Highlighter.h"
#include "board/Player.h"
#include "board/Seed.h"
#include "hosts/headless/HeadlessHost.h"
#include "layout/AudioManagerLayout.h"
#include "layout/OnlineBoardLayout.h"
#include "layout/OnlineGameScreenLayout.h"
#include "match/GameOverUI.h"
#include "match/WinUI.h"
#include "online/InGameInternetChecker.h"
#include "online/MultiplayerGameManager.h"
#include "online/MultiplayerGameUI.h"
#include "online/MultiplayerGrid.h"
#include "online/MultiplayerSelectSeedUI.h"
#include "online/NetworkManager.h"
#include "platform/RoomService.h"
#include "rooms/LoopbackClient.h"
#include "rooms/LoopbackHub.h"
#include "rooms/ManualClock.h"
#include "shell/AudioManager.h"
#include "shell/GameAutoloader.h"
#include "shell/PreferenceKeys.h"

namespace bv::testing {

using State = GameManager::allGameStates;

// The names follow the enum's values 0 to 5, so value 2 gives "playerPlaying". A state that is
// added or moved must be changed here too; a value outside the range gives "?".
inline const char* StateName(State s) {
    static const char* names[] = {"idle",         "seedSelection", "playerPlaying",
                                  "enemyPlaying", "gameOver",      "win"};
    int i = static_cast<int>(s);
    return i >= 0 && i < 6 ? names[i] : "?";
}

// The client is declared before the host, so it is built first and destroyed last; the engine
// holds a pointer to it in between.
struct Device {
    Device(LoopbackHub& hub, uint64_t seed, const std::string& name) : client(hub), host(60, seed) {
        host.engine().SetRooms(&client);
        Engine::Scope scope(host.engine());
        // Name and game type are set before the nodes below are built, so a component that reads
        // them while being set up finds the online values.
        GameAutoloader::GetInstance().playerName(name);
        GameAutoloader::GetInstance().gameType = "online";
        RegisterOnlineTemplates(host.engine());
        audio = host.engine().root().AddChild(BuildAudioManager())->GetComponent<AudioManager>();
        SceneNode* n = host.engine().root().AddChild("NetworkManager");
        n->SetTag("networkManager");
        net = n->AddComponent<NetworkManager>();
    }
    // The body runs before the members are destroyed, so the engine has let go of the client by
    // the time the host goes.
    ~Device() { host.engine().SetRooms(nullptr); }

    LoopbackClient client;
    HeadlessHost host;
    AudioManager* audio = nullptr;
    NetworkManager* net = nullptr;
    // The screen and manager stay null until InstanceScreen. Both point into the engine's tree,
    // which owns them.
    SceneNode* screen = nullptr;
    MultiplayerGameManager* manager = nullptr;

    Engine& engine() { return host.engine(); }
    RoomService& rooms() { return client; }
    // The manager holds its panels by a base type, so the cast gives null for another kind of
    // panel as well as for an empty reference.
    MultiplayerSelectSeedUI* select() {
        return manager ? dynamic_cast<MultiplayerSelectSeedUI*>(manager->theSelectSeedUI.get())
                       : nullptr;
    }
    MultiplayerGameUI* ui() {
        return manager ? dynamic_cast<MultiplayerGameUI*>(manager->theGameUI.get()) : nullptr;
    }
    InGameInternetChecker* checker() {
        return manager ? manager->theInGameInternetChecker.get() : nullptr;
    }
    // Looked up by tag on each call and not cached: on the joiner the room service creates the
    // board, so the fixture has no pointer to keep.
    MultiplayerGrid* board() {
        SceneNode* n = host.engine().FindWithTag("multiplayerGrid");
        return n ? n->GetComponent<MultiplayerGrid>() : nullptr;
    }
    // Null means no board or an empty cell. The coordinates index the array directly, so both must
    // be 0 to 5, the range BoardText walks.
    Seed* SeedAt(int x, int y) {
        MultiplayerGrid* b = board();
        SceneNode* n = b ? b->gridArray[x][y].get() : nullptr;
        return n ? n->GetComponent<Seed>() : nullptr;
    }
    // Also reports idle before there is a manager, so idle alone does not show that a match was
    // set up.
    State state() const { return manager ? manager->gameState : State::idle; }
    std::string colour() const {
        return manager && manager->thePlayer ? manager->thePlayer->playerSeedType : "";
    }
    bool Shown(const Ref<SceneNode>& n) const { return n && n->ActiveInTree(); }
    // The stored float is cut to a whole number, and an absent key reads as 0, the same as a
    // stored 0.
    int Pref(std::string_view keyName) {
        const std::string key(keyName);
        auto& p = host.engine().preferences();
        return p.HasKey(key) ? static_cast<int>(p.GetFloat(key)) : 0;
    }
    bool Logged(const std::string& line) { return host.engine().log().Contains(line); }

    // The menu's part on joining a room: the game screen (hidden) and, on the creator, the board.
    void InstanceScreen(bool createBoard) {
        Engine::Scope scope(host.engine());
        screen = host.engine().Instantiate(kOnlineGameScreenTemplate, nullptr, {});
        manager = screen->GetComponent<MultiplayerGameManager>();
        manager->SetInstanceData(nullptr, audio, nullptr, net);
        manager->SetDependencies(net);
        if (auto* s = manager->theSelectSeedUI.get()) s->SetInstanceData(audio, net);
        if (auto* g = manager->theGameUI.get()) g->SetInstanceData(audio);
        if (!createBoard) return;
        const Vec3 at{0, 0.32f, 0};
        // The room call comes first because its result becomes the view id of the creator's own
        // copy, made below from the same template at the same position.
        int view = client.CreateRoomObject(std::string(kOnlineBoardTemplate), at);
        SceneNode* boardNode = host.engine().Instantiate(kOnlineBoardTemplate, nullptr, at);
        auto* grid = boardNode->GetComponent<MultiplayerGrid>();
        grid->networkView = view;
        // Board and manager are linked in both directions here. The joiner's call has returned by
        // now, so its board gets no links from the fixture.
        grid->theGameManager = manager;
        grid->theAudioManager = audio;
        manager->theGrid = grid;
    }
    // The menu's part on event 1.
    void BeginMatch() {
        Engine::Scope scope(host.engine());
        // InstanceScreen must have run, as both pointers are used unchecked. The screen is shown
        // before the manager starts, since hidden components get no frame steps.
        screen->SetActive(true);
        manager->TryToStartOnlineGame();
    }
    bool Press(const char* op) { return host.Press(op); }
    bool TouchSeed(int x, int y) {
        Seed* s = SeedAt(x, y);
        return s && s->seedButtonObject && host.Touch(*s->seedButtonObject);
    }
    bool TouchCell(int x, int y) {
        MultiplayerGrid* b = board();
        // An empty cell has no seed button to touch, so the touch goes to the cell's highlighter
        // node.
        SceneNode* c = b ? b->highlighterGrid[x][y].get() : nullptr;
        return c && host.Touch(*c);
    }
};

class TwoDeviceTest : public ::testing::Test {
  protected:
    // The order of these members matters: the hub is built on the clock and the devices on the
    // hub, and they are destroyed in reverse.
    ManualClock clock;
    LoopbackHub hub{clock};
    std::unique_ptr<Device> a = std::make_unique<Device>(hub, 11, "Ada");
    std::unique_ptr<Device> b = std::make_unique<Device>(hub, 22, "Bo");

    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            // The clock moves before the hub ticks, and A runs its frame before B. This fixed
            // order keeps runs repeatable.
            clock.Advance(1.0 / 60);
            hub.Tick();
            a->host.RunFrames(1);
            b->host.RunFrames(1);
        }
    }
    // Counts the rebuilt pairs, so the room codes run Ada1000, Ada1001 and so on; the hub outlives
    // the devices, and a new pair should not meet an old code.
    int rooms_ = 0;
    // Rounds to the nearest frame: 0.2 seconds is 12 frames and 1.2 is 72. Without the half, a
    // product just under a whole number would lose a frame.
    void Wait(double seconds) { Frames(static_cast<int>(seconds * 60 + 0.5)); }

    void TearDownDevices() {
        // Both old devices go before a new one joins the hub. Pointers taken from them are dead
        // afterwards, and the new pair has no screens until JoinPrivateRoom runs again.
        a.reset();
        b.reset();
        a = std::make_unique<Device>(hub, 11, "Ada");
        b = std::make_unique<Device>(hub, 22, "Bo");
        ++rooms_;
    }

    // A hosts a code, B joins typing it in capitals; both get their screens, A the board.
    void JoinPrivateRoom() {
        const std::string code = "Ada" + std::to_string(1000 + rooms_);
        std::string typed = code;
        // "Ada1000" becomes "ADA1000", so the join succeeds only if codes match whatever their
        // case. The cast is needed because toupper is undefined for negative values.
        for (char& c : typed) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        {
            Engine::Scope s(a->engine());
            a->net->CreateHostMatch(code);
        }
        Wait(0.2);
        // A failed ASSERT returns from this helper only; the calling test carries on unless it
        // checks for a fatal failure.
        ASSERT_TRUE(a->rooms().InRoom()) << "host not in its room";
        // The board enters the room before B does, so B has to receive an object created before it
        // came.
        a->InstanceScreen(true);
        {
            Engine::Scope s(b->engine());
            b->net->CreateJoinMatch(typed);
        }
        Wait(0.2);
        ASSERT_TRUE(b->rooms().InRoom()) << "joiner not in the room";
        b->InstanceScreen(false);
        Wait(0.1);
        ASSERT_NE(b->board(), nullptr) << "the service did not create the board on the joiner";
    }
    // Into colour selection on both devices.
    void BeginBoth() {
        a->BeginMatch();
        b->BeginMatch();
        Wait(1.2);
        ASSERT_TRUE(a->Shown(a->manager->SelectSeedUIObject));
        ASSERT_TRUE(b->Shown(b->manager->SelectSeedUIObject));
    }
    // A picks `colourA` and confirms first, then B picks the other and confirms.
    void ChooseColours(const char* colourA) {
        // Any text other than "white" is taken as black. B presses the colour A left, after frames
        // in which A's choice can reach it.
        const bool white = std::string(colourA) == "white";
        ASSERT_TRUE(a->Press(white ? "WhiteSeedButtonPressed" : "BlackSeedButtonPressed"));
        Wait(0.1);
        ASSERT_TRUE(a->Press("SubmitSeedType"));
        Wait(0.1);
        ASSERT_TRUE(b->Press(white ? "BlackSeedButtonPressed" : "WhiteSeedButtonPressed"));
        Wait(0.1);
        ASSERT_TRUE(b->Press("SubmitSeedType"));
        Wait(0.2);
    }
    // The two boards hold the same seeds, heights and picks.
    static std::string BoardText(Device& d) {
        std::string s;
        MultiplayerGrid* g = d.board();
        if (!g) return "(no board)";
        // Row 5 is printed first. A cell takes four characters: a picked white seed of height 2
        // reads " w2*" and an empty one " .. ".
        for (int y = 5; y >= 0; --y) {
            for (int x = 0; x < 6; ++x) {
                SceneNode* n = g->gridArray[x][y].get();
                Seed* seed = n ? n->GetComponent<Seed>() : nullptr;
                if (!seed) {
                    s += " .. ";
                    continue;
                }
                s += ' ';
                s += seed->seedType()[0];
                s += std::to_string(seed->seedHeight());
                s += seed->isCurrent ? '*' : ' ';
            }
            s += '\n';
        }
        return s;
    }
    void ExpectBoardsAgree() { EXPECT_EQ(BoardText(*a), BoardText(*b)) << "the two boards differ"; }

    // Plays one move by touches on device `mover`: pick (fx, fy), then the seed or cell at (tx,
    // ty).
    void Move(Device& mover, int fx, int fy, int tx, int ty) {
        ASSERT_TRUE(mover.TouchSeed(fx, fy)) << "could not touch the seed at " << fx << "," << fy;
        Wait(0.2);
        // Looked up after the pick has had its 12 frames, on the mover's own board. The 180 frames
        // that follow let the move play out and reach the other device.
        if (mover.SeedAt(tx, ty))
            ASSERT_TRUE(mover.TouchSeed(tx, ty)) << "could not touch the target seed";
        else
            ASSERT_TRUE(mover.TouchCell(tx, ty)) << "could not touch the target cell";
        Wait(3);
    }
};

}  // namespace bv::testing
