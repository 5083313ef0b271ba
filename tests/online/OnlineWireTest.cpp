/*
 * Pins the values that both ends of an online match must share: event codes with their receivers
 * and content, the constants that classes repeat, and the options of random and hosted rooms. The
 * checks read tables and constants directly, with no device or room service running. A changed
 * value fails here even if the code using it still compiles.
 */
#include <gtest/gtest.h>

#include <set>

#include "online/InGameInternetChecker.h"
#include "online/MultiplayerGameManager.h"
#include "online/MultiplayerGameUI.h"
#include "online/MultiplayerSelectSeedUI.h"
#include "online/NetworkManager.h"
#include "online/OnlineWire.h"
#include "shell/AudioManager.h"
#include "shell/MenuScreen.h"
#include "shell/OnlineScreen.h"

namespace bv {
namespace {

TEST(OnlineWire, EveryCodeHasOneRowWithItsReceiverGroup) {
    struct Row {
        int code;
        Receivers receivers;
    };
    // Codes 1, 32 and 42 go to all players, the sender included; the other rows leave the sender
    // out.
    const Row expected[] = {
        {1, Receivers::All},     {10, Receivers::Others}, {11, Receivers::Others},
        {12, Receivers::Others}, {13, Receivers::Others}, {14, Receivers::Others},
        {15, Receivers::Others}, {20, Receivers::Others}, {21, Receivers::Others},
        {22, Receivers::Others}, {23, Receivers::Others}, {24, Receivers::Others},
        {25, Receivers::Others}, {30, Receivers::Others}, {31, Receivers::Others},
        {32, Receivers::All},    {40, Receivers::Others}, {41, Receivers::Others},
        {42, Receivers::All},    {50, Receivers::Others}, {51, Receivers::Others},
        {52, Receivers::Others}};
    std::set<int> seen;
    for (const auto& e : wire::kEvents)
        EXPECT_TRUE(seen.insert(e.code).second) << "code " << int(e.code) << " twice";
    // Equal sizes, together with the lookup of each expected code below, prove that the table has
    // no extra row.
    EXPECT_EQ(seen.size(), std::size(expected));
    for (const Row& r : expected) {
        const wire::EventRow* row = wire::FindEvent(static_cast<std::uint8_t>(r.code));
        ASSERT_NE(row, nullptr) << "code " << r.code << " missing";
        EXPECT_EQ(row->receivers, r.receivers) << "receiver group of code " << r.code;
        // Only code 10 carries content, the colour as one string.
        EXPECT_EQ(row->content, r.code == 10 ? wire::Content::OneColourString : wire::Content::None)
            << "content of code " << r.code;
    }
    // 2 falls in the gap after 1, and 53 lies just past the last code. An unknown code must give
    // null and not a neighbouring row.
    EXPECT_EQ(wire::FindEvent(2), nullptr);
    EXPECT_EQ(wire::FindEvent(53), nullptr);
}

TEST(OnlineWire, ClassConstantsAreTheTablesValues) {
    EXPECT_EQ(MenuScreen::LOAD_MULTIPLAYER_GAME_SCREEN_EVENT,
              wire::LOAD_MULTIPLAYER_GAME_SCREEN_EVENT);
    // Written as a plain number, so that renumbering the table and the class together still fails.
    EXPECT_EQ(MultiplayerGameManager::BEGIN_GAME_STATE_EVENT, 10);
    EXPECT_EQ(MultiplayerGameManager::DISCONNECT_WIN_EVENT, 15);
    EXPECT_EQ(AudioManager::PLAY_SEED_DROPPED_SFX_EVENT, wire::PLAY_SEED_DROPPED_SFX_EVENT);
    EXPECT_EQ(AudioManager::PLAY_SEED_CANT_MOVE_SFX_EVENT, wire::PLAY_SEED_CANT_MOVE_SFX_EVENT);
    EXPECT_EQ(MultiplayerSelectSeedUI::PLAYER_QUEUE_IN_EVENT, 32);
    EXPECT_EQ(MultiplayerGameUI::ACCEPT_RESTART_REQUEST_EVENT, 42);
    EXPECT_EQ(InGameInternetChecker::OPPONENT_HAS_POOR_INTERNET_ACCESS_EVENT, 52);
    // STREQ compares the characters; EXPECT_EQ on C strings would compare addresses.
    EXPECT_STREQ(NetworkManager::NAME, "name");
    EXPECT_STREQ(NetworkManager::TEAM, "team");
    EXPECT_STREQ(OnlineScreen::NAME, "name");
    EXPECT_EQ(NetworkManager::MAX_PLAYERS, 2);
    EXPECT_EQ(wire::kGameVersion, "1.0.0");
    EXPECT_EQ(wire::kSelectSeedCall, "RPC_OnSelectSeed");
    EXPECT_EQ(wire::kTranslateSeedCall, "RPC_TranslateSeedBetweenPoint");
}

TEST(OnlineWire, RandomRoomsCarryTheListedFilterAndHostedRoomsAreUnlisted) {
    const RoomOptions random = wire::RandomRoomOptions();
    EXPECT_EQ(random.maxPlayers, 2);
    EXPECT_TRUE(random.isOpen && random.isVisible);
    ASSERT_EQ(random.customProperties.count("random_room"), 1u);
    EXPECT_EQ(std::get<std::int32_t>(random.customProperties.at("random_room")), 1);
    EXPECT_EQ(random.lobbyProperties, std::vector<std::string>{"random_room"});
    // The filter must equal the properties a random room is created with, or searchers would not
    // find each other's rooms.
    EXPECT_EQ(wire::RandomRoomFilter(), random.customProperties);
    const RoomOptions hosted = wire::HostedRoomOptions();
    EXPECT_EQ(hosted.maxPlayers, 2);
    // Without the random_room property a hosted room cannot match the random filter, even apart
    // from being invisible.
    EXPECT_TRUE(hosted.customProperties.empty());
    EXPECT_TRUE(hosted.isOpen);
    EXPECT_FALSE(hosted.isVisible) << "a hosted match is found by its code only";
}

}  // namespace
}  // namespace bv
