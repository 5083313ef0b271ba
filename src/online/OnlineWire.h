#pragma once
// The wire format between the two devices of an online match, in one place: every event code
// with its receiver group and content, the two remote calls on the shared board, the player
// properties, the room options and matchmaking filter, and the game version. The classes that
// raise and handle these (MenuScreen, MultiplayerGameManager, AudioManager,
// MultiplayerSelectSeedUI, MultiplayerGameUI, InGameInternetChecker) take their constants
// from here, so the two ends can never disagree.

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/RoomTypes.h"

namespace bv::wire {

// What an event carries: nothing, or one string that is a colour ("white" or "black").
enum class Content : std::uint8_t { None, OneColourString };

// When the other device may send an event, as this device's own state of the match confirms
// it. Anything else is refused before the game sees it.
enum class Arrival : std::uint8_t {
    Any,              // its receiver judges it: the start of play (which each device answers
                      // with its own, ignored once play is on), sounds, and the results (held
                      // against this board's scan and the room service's view of connections)
    BeforePlay,       // the colour choice: not once play is on
    MoveEnded,        // 11: a move started on this board that the other has not yet reported
    PlayOrResult,     // 40: a restart request, during play or after the result
    OwnRequestOpen,   // 41, 42: this device asked for a restart and has had no answer yet
    AwayByService,    // 50: the room service shows the sender away, or it is the sender's turn
    OpponentPanelUp,  // 51: the sender said it was away, and the panel shows it
    OwnTurnRanOut,    // 52: this device's own clock agrees its turn ran out, within a second
};

struct EventRow {
    std::uint8_t code;
    std::string_view constant;
    Receivers receivers;
    Content content;
    Arrival arrival;
};

inline constexpr std::uint8_t LOAD_MULTIPLAYER_GAME_SCREEN_EVENT = 1;
inline constexpr std::uint8_t BEGIN_GAME_STATE_EVENT = 10;
inline constexpr std::uint8_t ALTERNATE_GAME_STATE_EVENT = 11;
inline constexpr std::uint8_t GAME_WIN_EVENT = 12;
inline constexpr std::uint8_t GAME_OVER_EVENT = 13;
inline constexpr std::uint8_t DISCONNECT_LOSS_EVENT = 14;
inline constexpr std::uint8_t DISCONNECT_WIN_EVENT = 15;
inline constexpr std::uint8_t PLAY_SEED_DROPPED_SFX_EVENT = 20;
inline constexpr std::uint8_t PLAY_SEED_PICKED_SFX_EVENT = 21;
inline constexpr std::uint8_t PLAY_WINLOSS_SFX_EVENT = 22;
inline constexpr std::uint8_t PLAY_SELECTED_SEED_SFX_EVENT = 23;
inline constexpr std::uint8_t PLAY_CHANGE_PLAY_STATE_SFX_EVENT = 24;
inline constexpr std::uint8_t PLAY_SEED_CANT_MOVE_SFX_EVENT = 25;
inline constexpr std::uint8_t DISABLE_WHITE_BUTTON_EVENT = 30;
inline constexpr std::uint8_t DISABLE_BLACK_BUTTON_EVENT = 31;
inline constexpr std::uint8_t PLAYER_QUEUE_IN_EVENT = 32;
inline constexpr std::uint8_t RESTART_REQUEST_EVENT = 40;
inline constexpr std::uint8_t DECLINE_RESTART_REQUEST_EVENT = 41;
inline constexpr std::uint8_t ACCEPT_RESTART_REQUEST_EVENT = 42;
inline constexpr std::uint8_t POOR_INTERNET_ACCESS_EVENT = 50;
inline constexpr std::uint8_t INTERNET_ACCESS_RESTORED_EVENT = 51;
inline constexpr std::uint8_t OPPONENT_HAS_POOR_INTERNET_ACCESS_EVENT = 52;

inline constexpr std::array<EventRow, 22> kEvents{{
    {LOAD_MULTIPLAYER_GAME_SCREEN_EVENT, "LOAD_MULTIPLAYER_GAME_SCREEN_EVENT", Receivers::All,
     Content::None, Arrival::Any},
    {BEGIN_GAME_STATE_EVENT, "BEGIN_GAME_STATE_EVENT", Receivers::Others, Content::OneColourString,
     Arrival::Any},
    {ALTERNATE_GAME_STATE_EVENT, "ALTERNATE_GAME_STATE_EVENT", Receivers::Others, Content::None,
     Arrival::MoveEnded},
    {GAME_WIN_EVENT, "GAME_WIN_EVENT", Receivers::Others, Content::None, Arrival::Any},
    {GAME_OVER_EVENT, "GAME_OVER_EVENT", Receivers::Others, Content::None, Arrival::Any},
    {DISCONNECT_LOSS_EVENT, "DISCONNECT_LOSS_EVENT", Receivers::Others, Content::None,
     Arrival::Any},
    {DISCONNECT_WIN_EVENT, "DISCONNECT_WIN_EVENT", Receivers::Others, Content::None, Arrival::Any},
    {PLAY_SEED_DROPPED_SFX_EVENT, "PLAY_SEED_DROPPED_SFX_EVENT", Receivers::Others, Content::None,
     Arrival::Any},
    {PLAY_SEED_PICKED_SFX_EVENT, "PLAY_SEED_PICKED_SFX_EVENT", Receivers::Others, Content::None,
     Arrival::Any},
    {PLAY_WINLOSS_SFX_EVENT, "PLAY_WINLOSS_SFX_EVENT", Receivers::Others, Content::None,
     Arrival::Any},
    {PLAY_SELECTED_SEED_SFX_EVENT, "PLAY_SELECTED_SEED_SFX_EVENT", Receivers::Others, Content::None,
     Arrival::Any},
    {PLAY_CHANGE_PLAY_STATE_SFX_EVENT, "PLAY_CHANGE_PLAY_STATE_SFX_EVENT", Receivers::Others,
     Content::None, Arrival::Any},
    {PLAY_SEED_CANT_MOVE_SFX_EVENT, "PLAY_SEED_CANT_MOVE_SFX_EVENT", Receivers::Others,
     Content::None, Arrival::Any},
    {DISABLE_WHITE_BUTTON_EVENT, "DISABLE_WHITE_BUTTON_EVENT", Receivers::Others, Content::None,
     Arrival::BeforePlay},
    {DISABLE_BLACK_BUTTON_EVENT, "DISABLE_BLACK_BUTTON_EVENT", Receivers::Others, Content::None,
     Arrival::BeforePlay},
    {PLAYER_QUEUE_IN_EVENT, "PLAYER_QUEUE_IN_EVENT", Receivers::All, Content::None,
     Arrival::BeforePlay},
    {RESTART_REQUEST_EVENT, "RESTART_REQUEST_EVENT", Receivers::Others, Content::None,
     Arrival::PlayOrResult},
    {DECLINE_RESTART_REQUEST_EVENT, "DECLINE_RESTART_REQUEST_EVENT", Receivers::Others,
     Content::None, Arrival::OwnRequestOpen},
    {ACCEPT_RESTART_REQUEST_EVENT, "ACCEPT_RESTART_REQUEST_EVENT", Receivers::All, Content::None,
     Arrival::OwnRequestOpen},
    {POOR_INTERNET_ACCESS_EVENT, "POOR_INTERNET_ACCESS_EVENT", Receivers::Others, Content::None,
     Arrival::AwayByService},
    {INTERNET_ACCESS_RESTORED_EVENT, "INTERNET_ACCESS_RESTORED_EVENT", Receivers::Others,
     Content::None, Arrival::OpponentPanelUp},
    {OPPONENT_HAS_POOR_INTERNET_ACCESS_EVENT, "OPPONENT_HAS_POOR_INTERNET_ACCESS_EVENT",
     Receivers::Others, Content::None, Arrival::OwnTurnRanOut},
}};

// The table row of a code, or nullptr for a code the game does not use.
constexpr const EventRow* FindEvent(std::uint8_t code) {
    for (const auto& e : kEvents)
        if (e.code == code) return &e;
    return nullptr;
}
// The receiver group of a code (Others for an unused code).
constexpr Receivers ReceiversOf(std::uint8_t code) {
    const EventRow* e = FindEvent(code);
    return e ? e->receivers : Receivers::Others;
}

// Remote calls on the networked view of the shared board; each carries one Vec2.
inline constexpr std::string_view kSelectSeedCall = "RPC_OnSelectSeed";
inline constexpr std::string_view kTranslateSeedCall = "RPC_TranslateSeedBetweenPoint";

// What a call's Vec2 must be: a board point (whole numbers, 0 to 5 each), or a world position
// within the board's area (finite, and no further out than half a point past its edge points).
enum class Argument : std::uint8_t { BoardPoint, BoardPosition };
struct CallRow {
    std::string_view method;
    Argument argument;
};
inline constexpr std::array<CallRow, 2> kCalls{{
    {kSelectSeedCall, Argument::BoardPoint},
    {kTranslateSeedCall, Argument::BoardPosition},
}};
// The world rectangle a board position must fall in, as the receiving board lies.
struct BoardArea {
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
};

// Empty when an event's content is what its row declares; otherwise what is wrong with it. An
// event code the table does not have is wrong too.
std::string CheckEvent(std::uint8_t code, const NetArray& content);
// The same for a remote call and its arguments.
std::string CheckCall(std::string_view method, const NetArray& args, const BoardArea& board);

// Player properties: "name" a string, "team" a 32-bit integer (0 white, 1 black).
inline constexpr std::string_view kNameProperty = "name";
inline constexpr std::string_view kTeamProperty = "team";
inline constexpr std::int32_t kWhiteTeam = 0;
inline constexpr std::int32_t kBlackTeam = 1;

// Rooms and matchmaking.
inline constexpr int kMaxPlayers = 2;
inline constexpr std::string_view kRandomRoomProperty = "random_room";
inline constexpr std::int32_t kRandomRoomValue = 1;
inline constexpr std::string_view kGameVersion = "1.0.0";

// The filter of a random search: rooms whose "random_room" is 1.
PropertyTable RandomRoomFilter();
// The options of a random room: 2 players, "random_room" = 1 listed for the filter, open.
RoomOptions RandomRoomOptions();
// The options of a hosted room: 2 players, no properties, open and unlisted.
// `watchers`: whether others may watch the match by its code.
RoomOptions HostedRoomOptions(bool watchers = false);

}  // namespace bv::wire
