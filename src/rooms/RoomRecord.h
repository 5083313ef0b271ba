#pragma once
// A live room written down whole, so that another node of the service can take it over when
// this one stops: its options, seats, replay and the latest events, as text. A seat's token is
// kept only as its digest (RoomDirectory::Digest): the record sits in a store other processes
// read, and a rejoin can be checked against the digest as well as against the token.

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "rooms/RoomMessages.h"

namespace bv {

struct RoomRecord {
    struct Seat {
        RoomPlayer player;
        std::string tokenDigest;
        int received = 0;
        int delivered = 0;
    };
    struct LoggedEvent {
        msg::Event event;
        double age = 0;                              // seconds before the record was made
        std::vector<std::pair<int, int>> receivers;  // actor, index among that actor's events
    };
    using ReplayEntry = std::variant<msg::ObjectCreated, msg::Call>;

    std::string name;
    std::string gameVersion;
    RoomOptions options;
    int nextActor = 1;
    int master = 0;
    std::vector<Seat> seats;  // ascending actor number
    std::vector<ReplayEntry> replay;
    std::vector<LoggedEvent> events;
    // A room nobody but its creator has entered yet: how old it is (its lobby times out by
    // it), and the creator's address, whose count of waiting rooms it is among.
    bool awaitingGuest = false;
    double age = 0;
    std::string creatorAddress;

    std::string Encode() const;
    // Nullopt with `error` set for text that is not a record of this form.
    static std::optional<RoomRecord> Decode(const std::string& text, std::string& error);
};

}  // namespace bv
