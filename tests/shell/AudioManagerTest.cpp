/*
 * Checks which sounds AudioManager plays on the device and which it sends to the other player as
 * room events. The fixture builds the manager's layout in a headless host and puts FakeRooms in as
 * the engine's room service. A test sets the game type and the room's state, calls a cue, and then
 * reads the sounds from TakePlayed and the events from `raised`. The opposite direction goes
 * through Deliver, which hands an event code to the registered listeners. The table kSharedCues
 * ties each shared cue to its source and its event code for both directions.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "hosts/headless/HeadlessHost.h"
#include "layout/AudioManagerLayout.h"
#include "platform/RoomListenerSet.h"
#include "platform/RoomService.h"
#include "platform/SoundSource.h"
#include "shell/AudioManager.h"
#include "shell/GameAutoloader.h"

namespace bv {
namespace {

// A room service that is in a room or not, records raised events and hands events to its
// listeners on request.
class FakeRooms : public RoomService {
  public:
    // One accepted RaiseEvent call, kept with its arguments so that a test can check the code, the
    // content and the receivers.
    struct Raised {
        std::uint8_t code;
        NetArray content;
        Receivers receivers;
    };

    // Switches State, Room, SetLocalPlayerProperties and RaiseEvent together, so the fake cannot
    // claim a room in one answer and deny it in another.
    bool inRoom = false;
    // Grows with each accepted event and is never cleared, so its size is the total for the test
    // and back() is the latest event.
    std::vector<Raised> raised;
    RoomListenerSet listeners;

    void AddListener(RoomListener* l) override { listeners.Add(l); }
    void RemoveListener(RoomListener* l) override { listeners.Remove(l); }
    void Service() override {}
    bool Connect(const ServiceSettings&, const std::string&) override { return false; }
    void Disconnect() override {}
    ClientState State() const override { return inRoom ? ClientState::InRoom : ClientState::Ready; }
    bool CreateRoom(const std::string&, const RoomOptions&) override { return false; }
    bool JoinRoom(const std::string&) override { return false; }
    bool JoinRandomRoom(const PropertyTable&, int) override { return false; }
    bool WatchRoom(const std::string&) override { return false; }
    bool RejoinRoom() override { return false; }
    bool ReconnectAndRejoin() override { return false; }
    bool LeaveRoom() override { return false; }
    double RejoinWindowSeconds() const override { return 30; }
    // Points into the fake itself, so a test that changes room_ changes what the manager sees at
    // its next look.
    const RoomState* Room() const override { return inRoom ? &room_ : nullptr; }
    bool SetLocalPlayerProperties(const PropertyTable&) override { return inRoom; }
    // Outside a room the event is refused and not recorded, so an empty `raised` proves silence on
    // the network only when inRoom is true or no event was expected to be accepted.
    bool RaiseEvent(std::uint8_t code, const NetArray& content, Receivers receivers) override {
        if (!inRoom) return false;
        raised.push_back({code, content, receivers});
        return true;
    }
    int CreateRoomObject(const std::string&, Vec3) override { return 0; }
    bool SendRemoteCall(int, const std::string&, const NetArray&) override { return false; }

    // Reaches the listeners whether or not inRoom is set, which lets a test deliver events in the
    // menus. The 2 is the number of the other player in room_.
    void Deliver(std::uint8_t code) {
        listeners.Notify([code](RoomListener& l) { l.OnEvent(code, {}, 2); });
    }

    // A full room of two: the local player is 1 and the opponent is 2. The false flag means the
    // connection is up; the test for a dropped opponent sets it to true.
    FakeRooms() {
        room_.name = "r";
        room_.maxPlayers = 2;
        room_.localActor = 1;
        room_.players = {RoomPlayer{1, {}, false}, RoomPlayer{2, {}, false}};
    }
    RoomState room_;
};

struct SharedCue {
    const char* name;
    std::function<void(AudioManager&)> play;
    const char* source;
    std::uint8_t event;
};

// The codes are written out as numbers and not taken from AudioManager's constants, so renumbering
// a constant fails these tests instead of passing unnoticed. The sources are the names that
// TakePlayed reports.
const SharedCue kSharedCues[] = {
    {"dropped", [](AudioManager& a) { a.PlaySeedDroppedSfx(); }, "seedDroppedSfxObject", 20},
    {"picked", [](AudioManager& a) { a.PlaySeedPickedSfx(); }, "seedPickedSfxObject", 21},
    {"winLoss", [](AudioManager& a) { a.PlayWinLossSfx(); }, "winLossSfxObject", 22},
    {"selectSeed", [](AudioManager& a) { a.PlaySelectSeedSfx(); }, "selectSeedSfxObject", 23},
    {"changePlayState", [](AudioManager& a) { a.PlayChangePlayStateSfx(); },
     "changePlayStateSfxObject", 24},
    {"cantMove", [](AudioManager& a) { a.PlaySeedCantMoveSfx(); }, "seedCantMoveSfxObject", 25},
};

// Members are destroyed in reverse order: the scope first, then the fake, then the host. The
// host's engine therefore outlives the fake it points to, which is why TearDown has to detach it.
class AudioManagerTest : public ::testing::Test {
  protected:
    HeadlessHost host;
    FakeRooms rooms;
    AudioManager* audio = nullptr;
    // Declared after the host it is built from. It stays open for the whole test, so SetGameType
    // can call GameAutoloader::GetInstance() without opening a scope itself.
    Engine::Scope scope{host.engine()};

    void SetUp() override {
        // The service has to be in place before the manager joins the tree, because the manager
        // registers as a listener when its node becomes active.
        host.engine().SetRooms(&rooms);
        SceneNode* node = host.engine().root().AddChild(BuildAudioManager());
        audio = node->GetComponent<AudioManager>();
        ASSERT_NE(audio, nullptr);
        // Throws away whatever was played while building, so each test starts counting from an
        // empty list.
        host.audio().TakePlayed();
    }
    // Looks the node up by name instead of using `audio`, since ListensOnlyWhileEnabled has
    // already destroyed it and the pointer would dangle.
    void TearDown() override {
        // The service outlives nothing here: drop the manager before the fake goes.
        if (SceneNode* n = host.engine().FindByName("AudioManager")) n->Destroy();
        host.engine().SetRooms(nullptr);
    }
    void SetGameType(const char* type) { GameAutoloader::GetInstance().gameType = type; }
};

TEST_F(AudioManagerTest, LayoutWiresNineSourcesNamedAfterTheirFieldsInTheirGroups) {
    const std::vector<std::pair<Ref<SoundSource>, std::string>> fields = {
        {audio->buttonSfxObject, "buttonSfxObject"},
        {audio->musicObject, "musicObject"},
        {audio->seedDroppedSfxObject, "seedDroppedSfxObject"},
        {audio->seedPickedSfxObject, "seedPickedSfxObject"},
        {audio->winLossSfxObject, "winLossSfxObject"},
        {audio->selectSeedSfxObject, "selectSeedSfxObject"},
        {audio->changePlayStateSfxObject, "changePlayStateSfxObject"},
        {audio->seedCantMoveSfxObject, "seedCantMoveSfxObject"},
        {audio->lastInputSfxObject, "lastInputSfxObject"},
    };
    // The node's name matters beyond the layout: the other tests recognise a played sound by it.
    // The assertion on `source` comes first because the following checks dereference it.
    for (const auto& [source, name] : fields) {
        ASSERT_TRUE(source) << name << " not wired";
        EXPECT_EQ(source->node()->name(), name);
        EXPECT_FALSE(source->clip.empty()) << name;
        EXPECT_EQ(source->group, name == "musicObject" ? "Music" : "Sfx") << name;
    }
}

TEST_F(AudioManagerTest, QuickPlayPlaysEverySharedCueOnTheDevice) {
    SetGameType("offline");
    rooms.inRoom = true;  // a stale room must not matter in quick play
    // TakePlayed empties the list, so each comparison sees one cue's sounds, and comparing the
    // whole list also catches a cue that plays twice.
    for (const auto& cue : kSharedCues) {
        cue.play(*audio);
        EXPECT_EQ(host.audio().TakePlayed(), std::vector<std::string>{cue.source}) << cue.name;
    }
    EXPECT_TRUE(rooms.raised.empty());
}

TEST_F(AudioManagerTest, OnlineInARoomRaisesTheEventToOthersAndStaysSilent) {
    SetGameType("online");
    rooms.inRoom = true;
    for (const auto& cue : kSharedCues) {
        cue.play(*audio);
        EXPECT_TRUE(host.audio().TakePlayed().empty()) << cue.name;
        ASSERT_FALSE(rooms.raised.empty()) << cue.name;
        EXPECT_EQ(rooms.raised.back().code, cue.event) << cue.name;
        EXPECT_TRUE(rooms.raised.back().content.empty()) << cue.name;
        EXPECT_EQ(rooms.raised.back().receivers, Receivers::Others) << cue.name;
    }
    // Nothing clears `raised` during the loop, so six entries for six cues show that each cue
    // raised its event exactly once.
    EXPECT_EQ(rooms.raised.size(), std::size(kSharedCues));
}

TEST_F(AudioManagerTest, OnlineWithTheOpponentGoneFromTheRoomPlaysLocally) {
    SetGameType("online");
    rooms.inRoom = true;
    struct Gone {
        const char* what;
        std::vector<RoomPlayer> players;
    };
    // The opponent can be gone in two ways: missing from the player list, or still listed with the
    // third field true. A check of the list's length alone would miss the second.
    for (const Gone& g : {Gone{"the opponent left", {RoomPlayer{1, {}, false}}},
                          Gone{"the opponent's connection dropped",
                               {RoomPlayer{1, {}, false}, RoomPlayer{2, {}, true}}}}) {
        // inRoom stays true, so the fake would accept an event. An empty `raised` therefore shows
        // that the manager looked at the players and not just at the room.
        rooms.room_.players = g.players;
        audio->PlayWinLossSfx();
        EXPECT_EQ(host.audio().TakePlayed(), std::vector<std::string>{"winLossSfxObject"})
            << g.what;
        EXPECT_TRUE(rooms.raised.empty()) << g.what;
    }
}

TEST_F(AudioManagerTest, OnlineOutsideARoomPlaysLocally) {
    SetGameType("online");
    audio->PlayWinLossSfx();
    EXPECT_EQ(host.audio().TakePlayed(), std::vector<std::string>{"winLossSfxObject"});
    EXPECT_TRUE(rooms.raised.empty());
}

TEST_F(AudioManagerTest, NoKindOfMatchChosenKeepsSharedCuesSilent) {
    SetGameType("");
    // One check after the loop is enough, as nothing empties the two lists in between and a sound
    // or event from an earlier cue would still be there.
    for (const auto& cue : kSharedCues) cue.play(*audio);
    EXPECT_TRUE(host.audio().TakePlayed().empty());
    EXPECT_TRUE(rooms.raised.empty());
}

TEST_F(AudioManagerTest, LocalCuesPlayWhateverTheGameType) {
    for (const char* type : {"", "offline", "online"}) {
        SetGameType(type);
        rooms.inRoom = true;
        audio->PlayButtonPressedSfx();
        audio->PlayLastInputSfx();
        // Without the stop, music still looping from the round before would satisfy the check on
        // looping() even if PlayMusic did nothing. Looping music is reported there and not by
        // TakePlayed.
        audio->musicObject->Stop();
        audio->PlayMusic();
        EXPECT_EQ(host.audio().TakePlayed(),
                  (std::vector<std::string>{"buttonSfxObject", "lastInputSfxObject"}))
            << "game type '" << type << "'";
        EXPECT_EQ(host.audio().looping().count("musicObject"), 1u)
            << "the music loops, game type '" << type << "'";
    }
    EXPECT_TRUE(rooms.raised.empty());
}

TEST_F(AudioManagerTest, ReceivedEventsPlayTheirSourceEvenInTheMenus) {
    SetGameType("");
    for (const auto& cue : kSharedCues) {
        rooms.Deliver(cue.event);
        EXPECT_EQ(host.audio().TakePlayed(), std::vector<std::string>{cue.source}) << cue.name;
    }
    // 19 and 26 lie just outside the shared codes 20 to 25, so they catch a range check that is
    // off by one at either end.
    for (std::uint8_t other :
         {std::uint8_t{1}, std::uint8_t{19}, std::uint8_t{26}, std::uint8_t{40}})
        rooms.Deliver(other);
    EXPECT_TRUE(host.audio().TakePlayed().empty());
}

TEST_F(AudioManagerTest, ListensOnlyWhileEnabled) {
    EXPECT_TRUE(rooms.listeners.Contains(audio));
    audio->node()->SetActive(false);
    EXPECT_FALSE(rooms.listeners.Contains(audio));
    rooms.Deliver(AudioManager::PLAY_SEED_DROPPED_SFX_EVENT);
    EXPECT_TRUE(host.audio().TakePlayed().empty());
    audio->node()->SetActive(true);
    EXPECT_TRUE(rooms.listeners.Contains(audio));
    // A size of 1 after switching off and on shows that the manager did not register twice, which
    // would play each received sound double.
    EXPECT_EQ(rooms.listeners.Size(), 1u);
    audio->node()->Destroy();
    EXPECT_EQ(rooms.listeners.Size(), 0u);
}

}  // namespace
}  // namespace bv
