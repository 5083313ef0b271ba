#include "rooms/MessageCodec.h"

#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace bv::codec {

namespace {

using json = nlohmann::json;

// Thrown by the readers below; turned into the refusal reason.
struct Bad : std::runtime_error {
    using std::runtime_error::runtime_error;
};

template <class... Fs>
struct Overload : Fs... {
    using Fs::operator()...;
};
template <class... Fs>
Overload(Fs...) -> Overload<Fs...>;

// --- the names of the message types, once ---

template <class T>
struct Name;
#define BV_NAME(T, N)                           \
    template <>                                 \
    struct Name<T> {                            \
        static constexpr const char* value = N; \
    };
BV_NAME(msg::Hello, "hello")
BV_NAME(msg::CreateRoom, "create")
BV_NAME(msg::JoinRoom, "join")
BV_NAME(msg::JoinRandom, "join_random")
BV_NAME(msg::Rejoin, "rejoin")
BV_NAME(msg::LeaveRoom, "leave")
BV_NAME(msg::SetProperties, "set_props")
BV_NAME(msg::RaiseEvent, "event")
BV_NAME(msg::CreateObject, "create_object")
BV_NAME(msg::RemoteCall, "call")
BV_NAME(msg::Ping, "ping")
BV_NAME(msg::Welcome, "welcome")
BV_NAME(msg::Refused, "refused")
BV_NAME(msg::Joined, "joined")
BV_NAME(msg::JoinFailed, "join_failed")
BV_NAME(msg::LeftRoom, "left_room")
BV_NAME(msg::PlayerEntered, "player_entered")
BV_NAME(msg::PlayerLeft, "player_left")
BV_NAME(msg::PlayerConnection, "player_connection")
BV_NAME(msg::PropertiesChanged, "props_changed")
BV_NAME(msg::MasterChanged, "master_changed")
BV_NAME(msg::Event, "event")
BV_NAME(msg::ObjectCreated, "object_created")
BV_NAME(msg::Call, "call")
BV_NAME(msg::Error, "error")
BV_NAME(msg::Pong, "pong")
#undef BV_NAME

// --- writing ---

json Write(const NetValue& v) {
    return std::visit(Overload{
                          [](std::int32_t i) {
                              return json{{"i", i}};
                          },
                          [](float f) {
                              return json{{"f", f}};
                          },
                          [](const std::string& s) {
                              return json{{"s", s}};
                          },
                          [](Vec2 p) {
                              return json{{"v2", {p.x, p.y}}};
                          },
                          [](Vec3 p) {
                              return json{{"v3", {p.x, p.y, p.z}}};
                          },
                      },
                      v);
}
json Write(const NetArray& a) {
    json out = json::array();
    for (const NetValue& v : a) out.push_back(Write(v));
    return out;
}
json Write(const PropertyTable& t) {
    json out = json::object();
    for (const auto& [k, v] : t) {
        out[k] = std::visit(Overload{[](std::int32_t i) {
                                         return json{{"i", i}};
                                     },
                                     [](const std::string& s) {
                                         return json{{"s", s}};
                                     }},
                            v);
    }
    return out;
}
json Write(const RoomPlayer& p) {
    return {{"actor", p.actorNumber}, {"props", Write(p.properties)}, {"inactive", p.inactive}};
}
json Write(Vec3 p) { return {p.x, p.y, p.z}; }
json Write(const RoomOptions& o) {
    return {{"max", o.maxPlayers},
            {"open", o.isOpen},
            {"visible", o.isVisible},
            {"props", Write(o.customProperties)},
            {"lobby", o.lobbyProperties}};
}

void Fill(json& j, const msg::Hello& m) {
    j["v"] = m.protocol;
    j["game"] = m.gameVersion;
}
void Fill(json& j, const msg::CreateRoom& m) {
    j["name"] = m.name;
    j["options"] = Write(m.options);
}
void Fill(json& j, const msg::JoinRoom& m) { j["name"] = m.name; }
void Fill(json& j, const msg::JoinRandom& m) {
    j["filter"] = Write(m.filter);
    j["max"] = m.maxPlayers;
}
void Fill(json& j, const msg::Rejoin& m) {
    j["name"] = m.name;
    j["token"] = m.token;
}
void Fill(json&, const msg::LeaveRoom&) {}
void Fill(json& j, const msg::SetProperties& m) { j["props"] = Write(m.properties); }
void Fill(json& j, const msg::RaiseEvent& m) {
    j["code"] = m.code;
    j["content"] = Write(m.content);
    j["to"] = m.receivers == Receivers::All ? "all" : "others";
}
void Fill(json& j, const msg::CreateObject& m) {
    j["view"] = m.viewId;
    j["template"] = m.templateName;
    j["pos"] = Write(m.position);
}
void Fill(json& j, const msg::RemoteCall& m) {
    j["view"] = m.viewId;
    j["method"] = m.method;
    j["args"] = Write(m.args);
}
void Fill(json&, const msg::Ping&) {}
void Fill(json& j, const msg::Welcome& m) { j["v"] = m.protocol; }
void Fill(json& j, const msg::Refused& m) {
    j["code"] = m.code;
    j["message"] = m.message;
}
void Fill(json& j, const msg::Joined& m) {
    json players = json::array();
    for (const RoomPlayer& p : m.room.players) players.push_back(Write(p));
    j["room"] = {{"name", m.room.name},
                 {"max", m.room.maxPlayers},
                 {"open", m.room.isOpen},
                 {"visible", m.room.isVisible},
                 {"props", Write(m.room.properties)},
                 {"master", m.room.masterActor},
                 {"local", m.room.localActor},
                 {"players", players}};
    j["token"] = m.token;
    j["rejoined"] = m.rejoined;
}
void Fill(json& j, const msg::JoinFailed& m) {
    static const char* kinds[] = {"create", "join", "random", "rejoin"};
    j["kind"] = kinds[static_cast<int>(m.kind)];
    j["code"] = m.code;
    j["message"] = m.message;
}
void Fill(json&, const msg::LeftRoom&) {}
void Fill(json& j, const msg::PlayerEntered& m) { j["player"] = Write(m.player); }
void Fill(json& j, const msg::PlayerLeft& m) { j["actor"] = m.actor; }
void Fill(json& j, const msg::PlayerConnection& m) {
    j["actor"] = m.actor;
    j["inactive"] = m.inactive;
}
void Fill(json& j, const msg::PropertiesChanged& m) {
    j["actor"] = m.actor;
    j["props"] = Write(m.changed);
}
void Fill(json& j, const msg::MasterChanged& m) { j["actor"] = m.actor; }
void Fill(json& j, const msg::Event& m) {
    j["code"] = m.code;
    j["content"] = Write(m.content);
    j["sender"] = m.sender;
}
void Fill(json& j, const msg::ObjectCreated& m) {
    j["view"] = m.object.viewId;
    j["template"] = m.object.templateName;
    j["pos"] = Write(m.object.position);
    j["creator"] = m.object.creatorActor;
}
void Fill(json& j, const msg::Call& m) {
    j["view"] = m.viewId;
    j["method"] = m.method;
    j["args"] = Write(m.args);
    j["sender"] = m.sender;
}
void Fill(json& j, const msg::Error& m) {
    j["code"] = m.code;
    j["message"] = m.message;
}
void Fill(json&, const msg::Pong&) {}

template <class Variant>
std::string EncodeAny(const Variant& v) {
    return std::visit(
        [](const auto& m) {
            json j = json::object();
            j["t"] = Name<std::decay_t<decltype(m)>>::value;
            Fill(j, m);
            // Text that is not UTF-8 is replaced rather than thrown on: the engine refuses it
            // before it is ever sent on, so this only guards the encoder itself.
            return j.dump(-1, ' ', false, json::error_handler_t::replace);
        },
        v);
}

// --- reading ---

const json& Field(const json& j, const char* key) {
    auto it = j.find(key);
    if (it == j.end()) throw Bad(std::string("missing field \"") + key + "\"");
    return *it;
}
std::string Str(const json& j, const char* key) {
    const json& v = Field(j, key);
    if (!v.is_string()) throw Bad(std::string("\"") + key + "\" is not a string");
    return v.get<std::string>();
}
bool Bool(const json& j, const char* key) {
    const json& v = Field(j, key);
    if (!v.is_boolean()) throw Bad(std::string("\"") + key + "\" is not a boolean");
    return v.get<bool>();
}
std::int64_t IntIn(const json& v, std::int64_t lo, std::int64_t hi, const char* what) {
    if (!v.is_number_integer()) throw Bad(std::string("\"") + what + "\" is not an integer");
    std::int64_t i = 0;
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(hi))
            throw Bad(std::string("\"") + what + "\" is out of range");
        i = static_cast<std::int64_t>(u);
    } else {
        i = v.get<std::int64_t>();
    }
    if (i < lo || i > hi) throw Bad(std::string("\"") + what + "\" is out of range");
    return i;
}
std::int32_t Int32(const json& j, const char* key) {
    return static_cast<std::int32_t>(IntIn(Field(j, key), std::numeric_limits<std::int32_t>::min(),
                                           std::numeric_limits<std::int32_t>::max(), key));
}
float Float(const json& v, const char* what) {
    if (!v.is_number()) throw Bad(std::string("\"") + what + "\" is not a number");
    double d = v.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max())
        throw Bad(std::string("\"") + what + "\" is not a finite 32-bit float");
    return static_cast<float>(d);
}
const json& Array(const json& j, const char* key) {
    const json& v = Field(j, key);
    if (!v.is_array()) throw Bad(std::string("\"") + key + "\" is not an array");
    return v;
}
const json& Object(const json& j, const char* key) {
    const json& v = Field(j, key);
    if (!v.is_object()) throw Bad(std::string("\"") + key + "\" is not an object");
    return v;
}
// A one-key object {"tag": value}.
std::pair<std::string, const json*> Tagged(const json& v, const char* what) {
    if (!v.is_object() || v.size() != 1)
        throw Bad(std::string(what) + " must be an object with one key");
    return {v.begin().key(), &v.begin().value()};
}
Vec2 ReadVec2(const json& v) {
    if (!v.is_array() || v.size() != 2) throw Bad("\"v2\" must be an array of 2 numbers");
    return {Float(v[0], "v2"), Float(v[1], "v2")};
}
Vec3 ReadVec3(const json& v, const char* what) {
    if (!v.is_array() || v.size() != 3)
        throw Bad(std::string("\"") + what + "\" must be an array of 3 numbers");
    return {Float(v[0], what), Float(v[1], what), Float(v[2], what)};
}
NetValue ReadValue(const json& v) {
    auto [tag, value] = Tagged(v, "an array element");
    if (tag == "i")
        return static_cast<std::int32_t>(IntIn(*value, std::numeric_limits<std::int32_t>::min(),
                                               std::numeric_limits<std::int32_t>::max(), "i"));
    if (tag == "f") return Float(*value, "f");
    if (tag == "s") {
        if (!value->is_string()) throw Bad("\"s\" is not a string");
        return value->get<std::string>();
    }
    if (tag == "v2") return ReadVec2(*value);
    if (tag == "v3") return ReadVec3(*value, "v3");
    throw Bad("unknown element type");
}
NetArray ReadArray(const json& j, const char* key) {
    NetArray out;
    for (const json& v : Array(j, key)) out.push_back(ReadValue(v));
    return out;
}
PropertyTable ReadProps(const json& j, const char* key) {
    PropertyTable out;
    for (auto it = Object(j, key).begin(); it != Object(j, key).end(); ++it) {
        auto [tag, value] = Tagged(it.value(), "a property value");
        if (tag == "i") {
            out[it.key()] =
                static_cast<std::int32_t>(IntIn(*value, std::numeric_limits<std::int32_t>::min(),
                                                std::numeric_limits<std::int32_t>::max(), "i"));
        } else if (tag == "s" && value->is_string()) {
            out[it.key()] = value->get<std::string>();
        } else {
            throw Bad("a property value must be {\"i\": int} or {\"s\": string}");
        }
    }
    return out;
}
std::uint8_t Code(const json& j) {
    return static_cast<std::uint8_t>(IntIn(Field(j, "code"), 0, 255, "code"));
}
std::int16_t Code16(const json& j) {
    return static_cast<std::int16_t>(IntIn(Field(j, "code"), -32768, 32767, "code"));
}
RoomPlayer ReadPlayer(const json& v) {
    if (!v.is_object()) throw Bad("a player must be an object");
    return {Int32(v, "actor"), ReadProps(v, "props"), Bool(v, "inactive")};
}

void Read(const json& j, msg::Hello& m) {
    m.protocol = Int32(j, "v");
    m.gameVersion = Str(j, "game");
}
void Read(const json& j, msg::CreateRoom& m) {
    m.name = Str(j, "name");
    const json& o = Object(j, "options");
    m.options.maxPlayers = Int32(o, "max");
    m.options.isOpen = Bool(o, "open");
    m.options.isVisible = Bool(o, "visible");
    m.options.customProperties = ReadProps(o, "props");
    for (const json& k : Array(o, "lobby")) {
        if (!k.is_string()) throw Bad("\"lobby\" must hold strings");
        m.options.lobbyProperties.push_back(k.get<std::string>());
    }
}
void Read(const json& j, msg::JoinRoom& m) { m.name = Str(j, "name"); }
void Read(const json& j, msg::JoinRandom& m) {
    m.filter = ReadProps(j, "filter");
    m.maxPlayers = Int32(j, "max");
}
void Read(const json& j, msg::Rejoin& m) {
    m.name = Str(j, "name");
    m.token = Str(j, "token");
}
void Read(const json&, msg::LeaveRoom&) {}
void Read(const json& j, msg::SetProperties& m) { m.properties = ReadProps(j, "props"); }
void Read(const json& j, msg::RaiseEvent& m) {
    m.code = Code(j);
    m.content = ReadArray(j, "content");
    std::string to = Str(j, "to");
    if (to == "all") {
        m.receivers = Receivers::All;
    } else if (to == "others") {
        m.receivers = Receivers::Others;
    } else {
        throw Bad("\"to\" must be \"all\" or \"others\"");
    }
}
void Read(const json& j, msg::CreateObject& m) {
    m.viewId = Int32(j, "view");
    m.templateName = Str(j, "template");
    m.position = ReadVec3(Field(j, "pos"), "pos");
}
void Read(const json& j, msg::RemoteCall& m) {
    m.viewId = Int32(j, "view");
    m.method = Str(j, "method");
    m.args = ReadArray(j, "args");
}
void Read(const json&, msg::Ping&) {}
void Read(const json& j, msg::Welcome& m) { m.protocol = Int32(j, "v"); }
void Read(const json& j, msg::Refused& m) {
    m.code = Code16(j);
    m.message = Str(j, "message");
}
void Read(const json& j, msg::Joined& m) {
    const json& r = Object(j, "room");
    m.room.name = Str(r, "name");
    m.room.maxPlayers = Int32(r, "max");
    m.room.isOpen = Bool(r, "open");
    m.room.isVisible = Bool(r, "visible");
    m.room.properties = ReadProps(r, "props");
    m.room.masterActor = Int32(r, "master");
    m.room.localActor = Int32(r, "local");
    for (const json& p : Array(r, "players")) m.room.players.push_back(ReadPlayer(p));
    m.token = Str(j, "token");
    m.rejoined = Bool(j, "rejoined");
}
void Read(const json& j, msg::JoinFailed& m) {
    std::string kind = Str(j, "kind");
    if (kind == "create") {
        m.kind = msg::JoinKind::Create;
    } else if (kind == "join") {
        m.kind = msg::JoinKind::Join;
    } else if (kind == "random") {
        m.kind = msg::JoinKind::Random;
    } else if (kind == "rejoin") {
        m.kind = msg::JoinKind::Rejoin;
    } else {
        throw Bad("unknown \"kind\"");
    }
    m.code = Code16(j);
    m.message = Str(j, "message");
}
void Read(const json&, msg::LeftRoom&) {}
void Read(const json& j, msg::PlayerEntered& m) { m.player = ReadPlayer(Field(j, "player")); }
void Read(const json& j, msg::PlayerLeft& m) { m.actor = Int32(j, "actor"); }
void Read(const json& j, msg::PlayerConnection& m) {
    m.actor = Int32(j, "actor");
    m.inactive = Bool(j, "inactive");
}
void Read(const json& j, msg::PropertiesChanged& m) {
    m.actor = Int32(j, "actor");
    m.changed = ReadProps(j, "props");
}
void Read(const json& j, msg::MasterChanged& m) { m.actor = Int32(j, "actor"); }
void Read(const json& j, msg::Event& m) {
    m.code = Code(j);
    m.content = ReadArray(j, "content");
    m.sender = Int32(j, "sender");
}
void Read(const json& j, msg::ObjectCreated& m) {
    m.object.viewId = Int32(j, "view");
    m.object.templateName = Str(j, "template");
    m.object.position = ReadVec3(Field(j, "pos"), "pos");
    m.object.creatorActor = Int32(j, "creator");
}
void Read(const json& j, msg::Call& m) {
    m.viewId = Int32(j, "view");
    m.method = Str(j, "method");
    m.args = ReadArray(j, "args");
    m.sender = Int32(j, "sender");
}
void Read(const json& j, msg::Error& m) {
    m.code = Code16(j);
    m.message = Str(j, "message");
}
void Read(const json&, msg::Pong&) {}

// Tries each alternative of the variant by its name.
template <class Variant, std::size_t I = 0>
bool ReadByName(const std::string& type, const json& j, std::optional<Variant>& out) {
    if constexpr (I == std::variant_size_v<Variant>) {
        return false;
    } else {
        using T = std::variant_alternative_t<I, Variant>;
        if (type == Name<T>::value) {
            T m;
            Read(j, m);
            out = std::move(m);
            return true;
        }
        return ReadByName<Variant, I + 1>(type, j, out);
    }
}

template <class Variant>
Decoded<Variant> DecodeAny(std::string_view text) {
    Decoded<Variant> d;
    json j = json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded()) {
        d.error = "not JSON";
        return d;
    }
    try {
        if (!j.is_object()) throw Bad("a message must be a JSON object");
        std::string type = Str(j, "t");
        if (!ReadByName<Variant>(type, j, d.message)) throw Bad("unknown message type");
    } catch (const Bad& e) {
        d.message.reset();
        d.error = e.what();
    } catch (const json::exception&) {
        d.message.reset();
        d.error = "malformed message";
    }
    return d;
}

}  // namespace

std::string Encode(const msg::ClientMessage& message) { return EncodeAny(message); }
std::string Encode(const msg::ServerMessage& message) { return EncodeAny(message); }

Decoded<msg::ClientMessage> DecodeClient(std::string_view text) {
    return DecodeAny<msg::ClientMessage>(text);
}
Decoded<msg::ServerMessage> DecodeServer(std::string_view text) {
    return DecodeAny<msg::ServerMessage>(text);
}

}  // namespace bv::codec
