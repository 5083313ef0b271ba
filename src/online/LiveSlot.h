#pragma once
// What this device keeps of the online match under way, so that the game started again after a
// reload, a crash or a kill goes back into it: the room and the seat's secret, and this
// device's own state of the match at that moment (its colour, whose turn it was, how far it had
// followed the room's calls and events). One line of text under one preference key, written
// while the match is live and dropped when it ends; it is of use only within the service's
// rejoin window from the last moment the device was connected.
//
// The secret takes the seat back, so the line is never logged, and a line that cannot be read
// is reported without its text.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace bv {

class PreferenceStore;

struct LiveSlot {
    std::int64_t aliveAt = 0;  // Unix seconds: the device was last connected to the room then
    int windowSeconds = 0;     // how long the service keeps a dropped seat
    std::string room;
    std::string token;             // never logged
    int events = 0;                // the room's events this device had received
    int matchType = 0;             // NetworkManager::allMatchType
    std::string colour;            // "white" or "black": the colour this device plays
    bool onTurn = false;           // this device was on turn
    int callsBase = 0;             // the board's calls before this match began (earlier matches)
    int callsSeen = 0;             // the board's calls this device had applied
    int ownMoveEnds = 0;           // moves this device had reported finished on its board
    int peerMoveEnds = 0;          // the other device's reports of the same it had taken
    bool peerMoveEndHeld = false;  // one of those waited for this board's travel
    int peerRefusals = 0;          // the other device's broken rules counted so far
    // Where the service's nodes are, as the device last heard: the node that held the room
    // ("" when unknown) and every node the service listed. The game started again tries them
    // when the first address does not answer.
    std::string roomNode;
    std::vector<std::string> nodes;

    friend bool operator==(const LiveSlot&, const LiveSlot&) = default;

    // Whether the service may still keep the seat at `now` (Unix seconds).
    bool KeptAt(std::int64_t now) const { return now <= aliveAt + windowSeconds; }

    std::string Encode() const;
    // The slot of a line; nullopt with `error` saying what is wrong (never quoting the line).
    static std::optional<LiveSlot> Decode(const std::string& line, std::string& error);

    // The stored slot ("" or absent: none; a line that cannot be read: none, and `error` set).
    static std::optional<LiveSlot> Read(const PreferenceStore& store, std::string& error);
    static void Write(PreferenceStore& store, const LiveSlot& slot);
    static void Drop(PreferenceStore& store);
};

}  // namespace bv
