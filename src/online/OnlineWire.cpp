/*
 * Checks the shape of events and remote calls against the tables kEvents and kCalls, and builds
 * the options rooms are created with. Both checks return an empty string for acceptance and
 * otherwise a readable reason, so callers must test for empty. They keep no state and judge
 * content alone: a row's arrival rule is not applied here.
 */
#include "online/OnlineWire.h"

#include <cmath>
#include <string>

namespace bv::wire {

namespace {
// The case numbers follow the order of NetValue's alternatives, so reordering that variant would
// make the messages wrong without a compile error.
std::string Describe(const NetValue& v) {
    switch (v.index()) {
        case 0:
            return "an integer";
        case 1:
            return "a float";
        case 2:
            return "a string";
        case 3:
            return "a Vec2";
        default:
            return "a Vec3";
    }
}
}  // namespace

std::string CheckEvent(std::uint8_t code, const NetArray& content) {
    const EventRow* row = FindEvent(code);
    if (!row) return "event " + std::to_string(code) + " is not one the game uses";
    const std::string name(row->constant);
    switch (row->content) {
        case Content::None:
            if (!content.empty()) return name + " carries nothing, got " + Describe(content[0]);
            return "";
        case Content::OneColourString: {
            // The count is tested first because content[0] below needs an element to exist.
            if (content.size() != 1)
                return name + " carries one colour, got " + std::to_string(content.size()) +
                       " values";
            const std::string* colour = std::get_if<std::string>(&content[0]);
            if (!colour) return name + " carries a colour, got " + Describe(content[0]);
            if (*colour != "white" && *colour != "black")
                return name + " carries \"white\" or \"black\", got another string";
            return "";
        }
    }
    return "";
}

std::string CheckCall(std::string_view method, const NetArray& args, const BoardArea& board) {
    const CallRow* row = nullptr;
    for (const CallRow& c : kCalls)
        if (c.method == method) row = &c;
    if (!row) return "a remote call the board does not have";
    const std::string name(method);
    if (args.size() != 1)
        return name + " carries one Vec2, got " + std::to_string(args.size()) + " values";
    const Vec2* v = std::get_if<Vec2>(&args[0]);
    if (!v) return name + " carries a Vec2, got " + Describe(args[0]);
    // This must come before the area test: NaN compares false with every bound, so a NaN position
    // would pass all four comparisons there.
    if (!std::isfinite(v->x) || !std::isfinite(v->y))
        return name + " with a coordinate that is not a finite number";
    switch (row->argument) {
        case Argument::BoardPoint:
            // For example, 3.0 passes, 2.5 fails because its floor is 2, and 6 fails the upper
            // bound.
            for (float c : {v->x, v->y})
                if (c != std::floor(c) || c < 0 || c > 5)
                    return name + " with a point off the board (whole numbers 0 to 5)";
            return "";
        case Argument::BoardPosition:
            // The edges count as inside. A default BoardArea, all zeros, accepts only the position
            // (0, 0).
            if (v->x < board.minX || v->x > board.maxX || v->y < board.minY || v->y > board.maxY)
                return name + " with a position outside the board's area";
            return "";
    }
    return "";
}

PropertyTable RandomRoomFilter() {
    return {{std::string(kRandomRoomProperty), PropertyValue{kRandomRoomValue}}};
}

// Clean-up on leave is off in every room: the room engine keeps a leaving player's buffered
// calls and objects with the room, which is its only behaviour, so there is no flag to set.
RoomOptions RandomRoomOptions() {
    RoomOptions o;
    o.maxPlayers = kMaxPlayers;
    o.isOpen = true;
    o.isVisible = true;
    // Taking the search filter itself as the room's properties keeps created rooms and random
    // searches matching if the filter changes.
    o.customProperties = RandomRoomFilter();
    o.lobbyProperties = {std::string(kRandomRoomProperty)};
    return o;
}

// Unlisted: a hosted match is found by its code only, never by a random search.
RoomOptions HostedRoomOptions(bool watchers) {
    RoomOptions o;
    o.maxPlayers = kMaxPlayers;
    o.isOpen = true;
    o.isVisible = false;
    o.allowWatchers = watchers;
    return o;
}

}  // namespace bv::wire
