/*
 * Turns a live room into one JSON text and back, so that its state can outlive the process that
 * hosted it. Encode writes the plain fields as JSON values and puts the options, players, replay
 * entries and events through the wire codec, which makes them strings inside the JSON. Decode
 * walks the same keys, hands those strings back to the codec and checks the types of the rest. The
 * two must change together: a key or form altered in one has to be altered in the other, with
 * kRecordVersion raised when older text can no longer be read.
 */
#include "rooms/RoomRecord.h"

#include <nlohmann/json.hpp>
#include <stdexcept>

#include "rooms/MessageCodec.h"

namespace bv {

namespace {

using json = nlohmann::json;

// The form of the record; a node that reads another form leaves the room alone.
constexpr int kRecordVersion = 1;

// The parts that are messages keep their wire form, so the codec checks them when read.
template <class T>
T ServerPart(const json& j, const char* what) {
    if (!j.is_string()) throw std::runtime_error(std::string(what) + " is not a text");
    auto d = codec::DecodeServer(j.get<std::string>());
    // The codec reports failure by an empty message, so this test has to come before the variant
    // is dereferenced below.
    if (!d.message) throw std::runtime_error(std::string(what) + ": " + d.error);
    if (auto* m = std::get_if<T>(&*d.message)) return *m;
    throw std::runtime_error(std::string(what) + " is another message");
}

// A missing key makes at() throw, which Decode turns into its error text. A number with a fraction
// part, even 1.0, is refused as well.
int IntOf(const json& j, const char* key) {
    const json& v = j.at(key);
    if (!v.is_number_integer()) throw std::runtime_error(std::string(key) + " is not a number");
    return v.get<int>();
}

// An empty text passes; only a missing key or another JSON type throws.
std::string TextOf(const json& j, const char* key) {
    const json& v = j.at(key);
    if (!v.is_string()) throw std::runtime_error(std::string(key) + " is not a text");
    return v.get<std::string>();
}

}  // namespace

// The keys written here are the ones Decode asks for by name. Arrays keep the order of their
// vectors, which matters for the seats and the replay.
std::string RoomRecord::Encode() const {
    json j;
    j["v"] = kRecordVersion;
    j["name"] = name;
    j["game"] = gameVersion;
    // The options have no message of their own, so they travel inside a CreateRoom. Decode takes
    // only the options from it and reads the room's name from "name".
    j["options"] = codec::Encode(msg::ClientMessage{msg::CreateRoom{name, options}});
    j["next"] = nextActor;
    j["master"] = master;
    json seatList = json::array();
    for (const Seat& s : seats) {
        seatList.push_back(
            {{"player", codec::Encode(msg::ServerMessage{msg::PlayerEntered{s.player}})},
             {"digest", s.tokenDigest},
             {"received", s.received},
             {"delivered", s.delivered}});
    }
    j["seats"] = std::move(seatList);
    json replayList = json::array();
    for (const ReplayEntry& e : replay)
        replayList.push_back(
            std::visit([](const auto& m) { return codec::Encode(msg::ServerMessage{m}); }, e));
    j["replay"] = std::move(replayList);
    json eventList = json::array();
    for (const LoggedEvent& e : events) {
        json to = json::array();
        // Two integers in braces become a JSON array, so actor 2 with index 5 is written as [2,5],
        // the pair that Decode expects.
        for (const auto& r : e.receivers) to.push_back({r.first, r.second});
        eventList.push_back({{"event", codec::Encode(msg::ServerMessage{e.event})},
                             {"age", e.age},
                             {"to", std::move(to)}});
    }
    j["events"] = std::move(eventList);
    // The presence of this key stands for awaitingGuest itself. Without it the age and creator
    // address are not written, and a decoded record has their defaults.
    if (awaitingGuest) j["waiting"] = {{"age", age}, {"creator", creatorAddress}};
    // dump throws on a string that is not valid UTF-8, and that exception reaches the caller.
    return j.dump();
}

// The record is built in a local, so a failure halfway returns nothing of it. `error` is written
// only on failure and keeps its old value otherwise.
std::optional<RoomRecord> RoomRecord::Decode(const std::string& text, std::string& error) {
    try {
        const json j = json::parse(text);
        // The contains test must come first: indexing a const json by a key it lacks is undefined
        // rather than an exception.
        if (!j.is_object() || !j.contains("v") || j["v"] != kRecordVersion)
            throw std::runtime_error("not a room record of form " + std::to_string(kRecordVersion));
        RoomRecord r;
        r.name = TextOf(j, "name");
        r.gameVersion = TextOf(j, "game");
        const json& options = j.at("options");
        if (!options.is_string()) throw std::runtime_error("options is not a text");
        auto create = codec::DecodeClientGeneral(options.get<std::string>());
        const auto* c = create.message ? std::get_if<msg::CreateRoom>(&*create.message) : nullptr;
        if (c == nullptr) throw std::runtime_error("options: " + create.error);
        r.options = c->options;
        r.nextActor = IntOf(j, "next");
        r.master = IntOf(j, "master");
        for (const json& s : j.at("seats")) {
            Seat seat;
            seat.player = ServerPart<msg::PlayerEntered>(s.at("player"), "a seat's player").player;
            seat.tokenDigest = TextOf(s, "digest");
            seat.received = IntOf(s, "received");
            seat.delivered = IntOf(s, "delivered");
            // The comparison is strict, so it refuses duplicates too: actors 1, 3 pass, while 3, 3
            // or 3, 1 fail. The first seat has nothing before it to compare with.
            if (!r.seats.empty() && seat.player.actorNumber <= r.seats.back().player.actorNumber)
                throw std::runtime_error("the seats are not in ascending actor order");
            r.seats.push_back(std::move(seat));
        }
        for (const json& e : j.at("replay")) {
            if (!e.is_string()) throw std::runtime_error("a replay entry is not a text");
            auto d = codec::DecodeServer(e.get<std::string>());
            if (!d.message) throw std::runtime_error("a replay entry: " + d.error);
            if (auto* o = std::get_if<msg::ObjectCreated>(&*d.message))
                r.replay.emplace_back(*o);
            else if (auto* call = std::get_if<msg::Call>(&*d.message))
                r.replay.emplace_back(*call);
            else
                throw std::runtime_error("a replay entry is neither an object nor a call");
        }
        for (const json& e : j.at("events")) {
            LoggedEvent logged;
            logged.event = ServerPart<msg::Event>(e.at("event"), "a logged event");
            if (!e.at("age").is_number()) throw std::runtime_error("age is not a number");
            logged.age = e.at("age").get<double>();
            for (const json& to : e.at("to")) {
                if (!to.is_array() || to.size() != 2 || !to[0].is_number_integer() ||
                    !to[1].is_number_integer())
                    throw std::runtime_error("a receiver is not an actor and an index");
                logged.receivers.emplace_back(to[0].get<int>(), to[1].get<int>());
            }
            r.events.push_back(std::move(logged));
        }
        // Left out for a room that has had its guest.
        if (j.contains("waiting")) {
            const json& w = j["waiting"];
            if (!w.is_object() || !w.contains("age") || !w["age"].is_number())
                throw std::runtime_error("waiting is not an age and a creator");
            r.awaitingGuest = true;
            r.age = w["age"].get<double>();
            r.creatorAddress = TextOf(w, "creator");
        }
        return r;
    } catch (const std::exception& e) {
        // The exceptions of the JSON library derive from std::exception as well, so malformed
        // text, a missing key and the checks above all end here.
        error = e.what();
        return std::nullopt;
    }
}

}  // namespace bv
