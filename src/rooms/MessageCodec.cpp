/*
 * Turns protocol messages into JSON text and back, driven by one description per message. Each
 * Walk overload lists a struct's keys and members in wire order, and a visitor decides what
 * happens to them: Writer appends text, Reader checks and fills from a parsed document. Encode
 * starts with the message name under "t", and the general decoder uses that name to pick the
 * variant alternative to fill. DecodeClient first tries Scanner, which matches events and pings in
 * place, and falls back to the general path when the text differs in form. Failures while reading
 * come back in the error of a Decoded, not as exceptions.
 */
#include "rooms/MessageCodec.h"

#include <array>
#include <charconv>
#include <cmath>
#include <concepts>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <type_traits>

namespace bv::codec {

namespace {

using json = nlohmann::json;

// --- every message described once: its wire name and its fields in wire order ---
//
// Walk(v, m) hands each field to the visitor as v(key, field). The writer reads the fields
// (M is const then), the reader fills them; neither knows any message by itself.

template <class T>
struct Name;

// Holds for T and const T but for no derived or convertible type, so each Walk overload takes
// exactly its own struct. Accepting both lets one description serve Writer, which passes const
// objects, and Reader, which passes mutable ones.
template <class M, class T>
concept Is = std::same_as<std::remove_const_t<M>, T>;

// Expands to the head of a Walk overload, and the braces after the macro call become its body. A
// message without fields, such as LeaveRoom, uses neither parameter, hence maybe_unused.
#define BV_FIELDS(T)            \
    template <class V, Is<T> M> \
    void Walk([[maybe_unused]] V& v, [[maybe_unused]] M& m)
// Ties the wire name to the type and then opens its Walk, so a message cannot get a name without a
// field list. EncodeAny writes Name<T>::value and ReadByName compares against it, so changing the
// text here changes both directions at once.
#define BV_MESSAGE(T, N)                        \
    template <>                                 \
    struct Name<T> {                            \
        static constexpr const char* value = N; \
    };                                          \
    BV_FIELDS(T)

// Marks a field that came after the first version of its message: an older peer leaves it out,
// so it is written only when it holds something and read as empty when absent.
struct MayBeAbsent {};
// Passed as a third argument, it selects the visitor overload that tolerates absence. A field
// added without it is required by Reader, which would then refuse messages from peers that don't
// send it.
constexpr MayBeAbsent kMayBeAbsent{};

// Parts of messages that are objects of their own on the wire.
BV_FIELDS(RoomOptions) {
    v("max", m.maxPlayers);
    v("open", m.isOpen);
    v("visible", m.isVisible);
    v("props", m.customProperties);
    v("lobby", m.lobbyProperties);
    v("watchers", m.allowWatchers, kMayBeAbsent);
}
BV_FIELDS(RoomPlayer) {
    v("actor", m.actorNumber);
    v("props", m.properties);
    v("inactive", m.inactive);
}
// The objects of a room are not part of it on the wire: they follow as object_created.
BV_FIELDS(RoomState) {
    v("name", m.name);
    v("max", m.maxPlayers);
    v("open", m.isOpen);
    v("visible", m.isVisible);
    v("props", m.properties);
    v("master", m.masterActor);
    v("local", m.localActor);
    v("players", m.players);
    v("watchers", m.watchers, kMayBeAbsent);
    v("watching", m.watching, kMayBeAbsent);
}

// Client to service.
BV_MESSAGE(msg::Hello, "hello") {
    v("v", m.protocol);
    v("game", m.gameVersion);
}
BV_MESSAGE(msg::CreateRoom, "create") {
    v("name", m.name);
    v("options", m.options);
}
BV_MESSAGE(msg::JoinRoom, "join") {
    v("name", m.name);
    v("reservation", m.reservation, kMayBeAbsent);
}
BV_MESSAGE(msg::JoinRandom, "join_random") {
    v("filter", m.filter);
    v("max", m.maxPlayers);
}
BV_MESSAGE(msg::Rejoin, "rejoin") {
    v("name", m.name);
    v("token", m.token);
    v("events", m.events, kMayBeAbsent);
}
BV_MESSAGE(msg::Watch, "watch") { v("name", m.name); }
BV_MESSAGE(msg::LeaveRoom, "leave") {}
BV_MESSAGE(msg::SetProperties, "set_props") { v("props", m.properties); }
BV_MESSAGE(msg::RaiseEvent, "event") {
    v("code", m.code);
    v("content", m.content);
    v("to", m.receivers);
}
BV_MESSAGE(msg::CreateObject, "create_object") {
    v("view", m.viewId);
    v("template", m.templateName);
    v("pos", m.position);
}
BV_MESSAGE(msg::RemoteCall, "call") {
    v("view", m.viewId);
    v("method", m.method);
    v("args", m.args);
}
BV_MESSAGE(msg::Ping, "ping") {}

// Service to client.
BV_MESSAGE(msg::Welcome, "welcome") {
    v("v", m.protocol);
    v("rejoin", m.rejoinWindowSeconds);
    v("idle", m.idleTimeoutSeconds, kMayBeAbsent);
    v("nodes", m.nodes, kMayBeAbsent);
    v("service", m.service, kMayBeAbsent);
}
BV_MESSAGE(msg::Refused, "refused") {
    v("code", m.code);
    v("message", m.message);
}
BV_MESSAGE(msg::Joined, "joined") {
    v("room", m.room);
    v("token", m.token);
    v("rejoined", m.rejoined);
    v("received", m.received, kMayBeAbsent);
}
BV_MESSAGE(msg::JoinFailed, "join_failed") {
    v("kind", m.kind);
    v("code", m.code);
    v("message", m.message);
}
BV_MESSAGE(msg::Redirect, "redirect") {
    v("kind", m.kind);
    v("address", m.address);
    v("room", m.room);
    v("reservation", m.reservation);
}
BV_MESSAGE(msg::LeftRoom, "left_room") {}
BV_MESSAGE(msg::PlayerEntered, "player_entered") { v("player", m.player); }
BV_MESSAGE(msg::PlayerLeft, "player_left") { v("actor", m.actor); }
BV_MESSAGE(msg::PlayerConnection, "player_connection") {
    v("actor", m.actor);
    v("inactive", m.inactive);
    v("rejoin_seconds", m.rejoinSeconds);
}
BV_MESSAGE(msg::PropertiesChanged, "props_changed") {
    v("actor", m.actor);
    v("props", m.changed);
}
BV_MESSAGE(msg::MasterChanged, "master_changed") { v("actor", m.actor); }
// RaiseEvent carries the same wire name. A decode searches the alternatives of one variant, so the
// direction of travel tells the two apart; within one variant names must differ, because the first
// match wins.
BV_MESSAGE(msg::Event, "event") {
    v("code", m.code);
    v("content", m.content);
    v("sender", m.sender);
}
BV_MESSAGE(msg::ObjectCreated, "object_created") {
    // The members sit inside m.object but go out flat, beside "t", with no nested object around
    // them.
    v("view", m.object.viewId);
    v("template", m.object.templateName);
    v("pos", m.object.position);
    v("creator", m.object.creatorActor);
}
BV_MESSAGE(msg::Call, "call") {
    v("view", m.viewId);
    v("method", m.method);
    v("args", m.args);
    v("sender", m.sender);
}
BV_MESSAGE(msg::Error, "error") {
    v("code", m.code);
    v("message", m.message);
    v("call", m.call, kMayBeAbsent);
}
BV_MESSAGE(msg::Pong, "pong") {}
BV_MESSAGE(msg::Watchers, "watchers") { v("count", m.count); }

#undef BV_MESSAGE
#undef BV_FIELDS

// The words of the enumerations on the wire, in the order of their values.
template <class E>
struct Words;
template <>
struct Words<Receivers> {
    // Writer indexes this array with the enumerator's value and Reader casts the matching index
    // back, so the values must run from 0 without gaps and a new enumerator needs its word at the
    // same position. QuickEvent spells these two words out again.
    static constexpr std::array<const char*, 2> value{"others", "all"};
};
template <>
struct Words<msg::JoinKind> {
    // The position is the value here too: "rejoin" at index 3 stands for the enumerator with value
    // 3, so inserting a word in the middle shifts the meaning of those after it.
    static constexpr std::array<const char*, 5> value{"create", "join", "random", "rejoin",
                                                      "watch"};
};

// Types that Walk describes field by field: objects on the wire.
template <class T>
concept Described = requires(T& t, int& v) {
    Walk(v, t);
};

// --- writing: straight to text, fields in their described order ---

// Appends `s` as a JSON string. Text that is not UTF-8 is replaced rather than refused: the
// engine refuses it before it is ever sent on, so this only keeps the output valid JSON.
bool Plain(unsigned char c) { return c >= 0x20 && c < 0x80 && c != '"' && c != '\\'; }

void PutString(std::string& out, std::string_view s) {
    static const char* hex = "0123456789abcdef";
    out.push_back('"');
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        if (Plain(c)) {
            // A run of characters that stand for themselves goes in at once.
            std::size_t end = i + 1;
            while (end < s.size() && Plain(static_cast<unsigned char>(s[end]))) ++end;
            out.append(s.data() + i, end - i);
            i = end;
            continue;
        }
        if (c < 0x80) {
            static constexpr std::string_view kShort = "\"\"\\\\\bb\ff\nn\rr\tt";
            out.push_back('\\');
            std::size_t at = kShort.find(static_cast<char>(c));
            if (at != std::string_view::npos && at % 2 == 0) {
                out.push_back(kShort[at + 1]);
            } else {
                out += "u00";
                out.push_back(hex[c >> 4]);
                out.push_back(hex[c & 0xf]);
            }
            ++i;
            continue;
        }
        // A multi-byte sequence: copied when it is well-formed UTF-8, else one U+FFFD.
        std::size_t extra = (c & 0xe0) == 0xc0   ? 1
                            : (c & 0xf0) == 0xe0 ? 2
                            : (c & 0xf8) == 0xf0 ? 3
                                                 : 0;
        // Keeps the payload bits of the lead byte: five for a two-byte sequence, four for three
        // bytes, three for four. With extra at 0 the result is unused, since ok is then false.
        std::uint32_t cp = extra == 1 ? c & 0x1fu : extra == 2 ? c & 0x0fu : c & 0x07u;
        // The whole sequence has to lie inside the string. With extra at 2 and i at the second
        // last byte, i + 2 equals the size and the sequence counts as cut off, so the loop below
        // never reads past the end.
        bool ok = extra != 0 && i + extra < s.size();
        for (std::size_t k = 1; ok && k <= extra; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            ok = (cc & 0xc0) == 0x80;
            cp = (cp << 6) | (cc & 0x3fu);
        }
        static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // Correct bit patterns alone are not enough. The bytes C0 AF decode to 0x2F, below the
        // 0x80 that a two-byte form must reach, so this overlong form is rejected, as are
        // surrogates and values above 0x10FFFF.
        if (ok) ok = cp >= kMin[extra] && cp <= 0x10ffff && !(cp >= 0xd800 && cp <= 0xdfff);
        if (ok) {
            out.append(s.substr(i, extra + 1));
            i += extra + 1;
        } else {
            out += "\xef\xbf\xbd";
            // Steps over one byte, not the whole broken sequence, so that a valid character right
            // behind a bad lead byte survives. C0 AF therefore becomes two replacement characters.
            ++i;
        }
    }
    out.push_back('"');
}

void PutInt(std::string& out, long long i) {
    // The longest 64-bit value, the most negative one, takes 20 characters, so to_chars always has
    // room and its error code needs no check.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, i);
    out.append(buf, r.ptr);
}

// The shortest decimal form that reads back as the same 32-bit float.
void PutFloat(std::string& out, float f) {
    if (!std::isfinite(f)) {
        out += "null";  // refused by every reader, as a value that should never be sent
        return;
    }
    // A reader takes "-0" for the integer 0, so a negative zero (an underflow, say) is sent as
    // the zero it equals; otherwise a message would not read back as it was written.
    if (f == 0) f = 0;
    char buf[32];
    int n = 0;
    // Nine significant digits are enough to identify any 32-bit float, so the loop ends with an
    // exact form at the latest there. 0.1f stops at six digits with "0.1", while 16777216 needs
    // eight, since fewer round it to a different float.
    for (int digits = 6; digits <= 9; ++digits) {
        n = std::snprintf(buf, sizeof buf, "%.*g", digits, static_cast<double>(f));
        if (std::strtof(buf, nullptr) == f) break;
    }
    out.append(buf, static_cast<std::size_t>(n));
}

struct Writer {
    std::string out;
    // True while the object being written has no field yet; it decides whether the next key needs
    // a comma in front.
    bool first = true;

    template <class T>
    void operator()(const char* key, const T& value) {
        if (!first) out.push_back(',');
        first = false;
        out.push_back('"');
        out += key;
        out += "\":";
        Put(value);
    }
    template <class T>
    void operator()(const char* key, const T& value, MayBeAbsent) {
        // Decides by value whether the field is worth sending: a number or bool that equals its
        // zero value is left out, as is an empty string or container. Reader then leaves the
        // member as the struct initialised it.
        bool present = false;
        if constexpr (std::is_arithmetic_v<T>)
            present = value != T{};
        else
            present = !value.empty();
        if (present) (*this)(key, value);
    }
    // A count that is below 0 stands for "none".
    void operator()(const char* key, const int& value, MayBeAbsent) {
        // Being no template, this overload wins over the one above for an int. A count of 0 is
        // therefore written, while a negative one is left out.
        if (value >= 0) (*this)(key, value);
    }

    void Put(bool b) { out += b ? "true" : "false"; }
    void Put(int i) { PutInt(out, i); }
    void Put(std::uint8_t i) { PutInt(out, i); }
    void Put(std::int16_t i) { PutInt(out, i); }
    void Put(const std::string& s) { PutString(out, s); }
    void PutFloats(std::initializer_list<float> fs) {
        out.push_back('[');
        for (float f : fs) {
            // The last character written tells whether this is the first element: only directly
            // after the opening bracket is no comma due.
            if (out.back() != '[') out.push_back(',');
            PutFloat(out, f);
        }
        out.push_back(']');
    }
    void Put(Vec3 p) { PutFloats({p.x, p.y, p.z}); }
    void Put(const NetValue& value) {
        // The one-key wrapper keeps the type alive. The float 1.0 is printed as 1, so without the
        // tag a reader could not tell {"f":1} from {"i":1}.
        if (auto i = std::get_if<std::int32_t>(&value)) {
            out += "{\"i\":";
            PutInt(out, *i);
        } else if (auto f = std::get_if<float>(&value)) {
            out += "{\"f\":";
            PutFloat(out, *f);
        } else if (auto s = std::get_if<std::string>(&value)) {
            out += "{\"s\":";
            PutString(out, *s);
        } else if (auto v2 = std::get_if<Vec2>(&value)) {
            out += "{\"v2\":";
            PutFloats({v2->x, v2->y});
        } else {
            out += "{\"v3\":";
            Put(std::get<Vec3>(value));
        }
        out.push_back('}');
    }
    void Put(const PropertyValue& value) {
        if (auto i = std::get_if<std::int32_t>(&value)) {
            out += "{\"i\":";
            PutInt(out, *i);
        } else {
            out += "{\"s\":";
            PutString(out, std::get<std::string>(value));
        }
        out.push_back('}');
    }
    void Put(const PropertyTable& table) {
        out.push_back('{');
        for (const auto& [key, value] : table) {
            if (out.back() != '{') out.push_back(',');
            PutString(out, key);
            out.push_back(':');
            Put(value);
        }
        out.push_back('}');
    }
    template <class T>
    void Put(const std::vector<T>& items) {
        out.push_back('[');
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (i != 0) out.push_back(',');
            Put(items[i]);
        }
        out.push_back(']');
    }
    template <class E>
    requires std::is_enum_v<E>
    void Put(E e) { PutString(out, Words<E>::value[static_cast<std::size_t>(e)]); }
    template <Described T>
    void Put(const T& object) {
        out.push_back('{');
        // The nested object shares this Writer, so the flag is reset for its own first field. It
        // must be false again afterwards, even if the object wrote nothing, or the next field of
        // the outer object would lose its comma.
        first = true;
        Walk(*this, object);
        first = false;
        out.push_back('}');
    }
};

template <class Variant>
std::string EncodeAny(const Variant& v) {
    return std::visit(
        [](const auto& m) {
            Writer w;
            // Most messages fit, with room left for a frame's header in front.
            w.out.reserve(128);
            w.out += "{\"t\":\"";
            w.out += Name<std::decay_t<decltype(m)>>::value;
            w.out.push_back('"');
            // The name under "t" is already in the object, so every field that Walk adds starts
            // with a comma. A message without fields ends as {"t":"ping"}, which is the exact text
            // DecodeClientQuick looks for.
            w.first = false;
            Walk(w, m);
            w.out.push_back('}');
            // A member of a local is not moved implicitly on return, so without the explicit move
            // the text would be copied.
            return std::move(w.out);
        },
        v);
}

// --- reading: from a parsed document, checking the shape and type of every field ---

// Thrown by the reader; turned into the refusal reason.
struct Bad : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string Quoted(const char* key) { return std::string("\"") + key + "\""; }

std::int64_t IntIn(const json& v, std::int64_t lo, std::int64_t hi, const char* what) {
    // The parser classes a number with a fraction or exponent as floating point, so 3.0 is refused
    // here although its value is whole.
    if (!v.is_number_integer()) throw Bad(Quoted(what) + " is not an integer");
    std::int64_t i = 0;
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        // Compared while still unsigned: 18446744073709551615 cast first would turn into -1 and
        // could pass a signed range. The cast of hi relies on callers passing an upper bound that
        // isn't negative.
        if (u > static_cast<std::uint64_t>(hi)) throw Bad(Quoted(what) + " is out of range");
        i = static_cast<std::int64_t>(u);
    } else {
        i = v.get<std::int64_t>();
    }
    if (i < lo || i > hi) throw Bad(Quoted(what) + " is out of range");
    return i;
}
template <class I>
I IntOf(const json& v, const char* what) {
    return static_cast<I>(
        IntIn(v, std::numeric_limits<I>::min(), std::numeric_limits<I>::max(), what));
}
float FloatOf(const json& v, const char* what) {
    // Integers are accepted as well, because PutFloat writes a whole float such as 2.0 without a
    // fraction.
    if (!v.is_number()) throw Bad(Quoted(what) + " is not a number");
    double d = v.get<double>();
    // Checked as a double before narrowing, since converting a double beyond the float range is
    // undefined. 1e39 is a valid double and is refused here.
    if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max())
        throw Bad(Quoted(what) + " is not a finite 32-bit float");
    return static_cast<float>(d);
}
std::string StringOf(const json& v, const char* what) {
    if (!v.is_string()) throw Bad(Quoted(what) + " is not a string");
    return v.get<std::string>();
}
// A one-key object {"tag": value}.
std::pair<std::string, const json*> Tagged(const json& v, const char* what) {
    if (!v.is_object() || v.size() != 1)
        throw Bad(std::string(what) + " must be an object with one key");
    // The pointer refers into v, so the parsed document must outlive the result.
    return {v.begin().key(), &v.begin().value()};
}
template <std::size_t N>
std::array<float, N> Floats(const json& v, const char* what) {
    if (!v.is_array() || v.size() != N)
        throw Bad(Quoted(what) + " must be an array of " + std::to_string(N) + " numbers");
    std::array<float, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = FloatOf(v[i], what);
    return out;
}

struct Reader {
    // Only a reference: the parsed document has to stay alive while the Reader is in use. Fields
    // are looked up by key, so their order doesn't matter here and keys that no Walk asks for are
    // ignored.
    const json& object;

    template <class T>
    void operator()(const char* key, T& value) const {
        auto it = object.find(key);
        if (it == object.end()) throw Bad("missing field " + Quoted(key));
        Get(*it, key, value);
    }
    template <class T>
    void operator()(const char* key, T& value, MayBeAbsent) const {
        // Only absence is forgiven. A field that is present, even as null, goes through the same
        // type check as a required one.
        if (object.contains(key)) (*this)(key, value);
    }

    static void Get(const json& v, const char* key, bool& out) {
        if (!v.is_boolean()) throw Bad(Quoted(key) + " is not a boolean");
        out = v.get<bool>();
    }
    static void Get(const json& v, const char* key, int& out) { out = IntOf<int>(v, key); }
    static void Get(const json& v, const char* key, std::uint8_t& out) {
        out = IntOf<std::uint8_t>(v, key);
    }
    static void Get(const json& v, const char* key, std::int16_t& out) {
        out = IntOf<std::int16_t>(v, key);
    }
    static void Get(const json& v, const char* key, std::string& out) { out = StringOf(v, key); }
    static void Get(const json& v, const char* key, Vec3& out) {
        auto f = Floats<3>(v, key);
        out = {f[0], f[1], f[2]};
    }
    static void Get(const json& v, const char*, NetValue& out) {
        auto [tag, value] = Tagged(v, "an array element");
        // Errors below name the tag instead of the field, because the value may sit anywhere in an
        // array.
        if (tag == "i") {
            out = IntOf<std::int32_t>(*value, "i");
        } else if (tag == "f") {
            out = FloatOf(*value, "f");
        } else if (tag == "s") {
            out = StringOf(*value, "s");
        } else if (tag == "v2") {
            auto f = Floats<2>(*value, "v2");
            out = Vec2{f[0], f[1]};
        } else if (tag == "v3") {
            auto f = Floats<3>(*value, "v3");
            out = Vec3{f[0], f[1], f[2]};
        } else {
            throw Bad("unknown element type");
        }
    }
    static void Get(const json& v, const char* key, PropertyTable& out) {
        if (!v.is_object()) throw Bad(Quoted(key) + " is not an object");
        for (auto it = v.begin(); it != v.end(); ++it) {
            auto [tag, value] = Tagged(it.value(), "a property value");
            if (tag == "i") {
                out[it.key()] = IntOf<std::int32_t>(*value, "i");
            } else if (tag == "s" && value->is_string()) {
                out[it.key()] = value->get<std::string>();
            } else {
                throw Bad("a property value must be {\"i\": int} or {\"s\": string}");
            }
        }
    }
    template <class T>
    static void Get(const json& v, const char* key, std::vector<T>& out) {
        if (!v.is_array()) throw Bad(Quoted(key) + " is not an array");
        for (const json& item : v) {
            T t{};
            // Elements are checked under the key of the array, so a bad entry is reported with the
            // field's name. One bad entry throws and so refuses the whole message.
            Get(item, key, t);
            out.push_back(std::move(t));
        }
    }
    template <class E>
    requires std::is_enum_v<E>
    static void Get(const json& v, const char* key, E& out) {
        std::string word = StringOf(v, key);
        const auto& words = Words<E>::value;
        for (std::size_t i = 0; i < words.size(); ++i) {
            if (word == words[i]) {
                out = static_cast<E>(i);
                return;
            }
        }
        // Lists the accepted words for the sender; for "to" the message reads "to" must be
        // "others" or "all".
        std::string all;
        for (const char* w : words) all += (all.empty() ? "" : " or ") + Quoted(w);
        throw Bad(Quoted(key) + " must be " + all);
    }
    template <Described T>
    static void Get(const json& v, const char* key, T& out) {
        if (!v.is_object()) throw Bad(Quoted(key) + " must hold objects");
        // A nested object gets its own Reader, so its keys are looked up in that object and not in
        // the enclosing one.
        Reader inner{v};
        Walk(inner, out);
    }
};

// Tries each alternative of the variant by its name.
template <class Variant, std::size_t I = 0>
bool ReadByName(const std::string& type, const json& j, std::optional<Variant>& out) {
    // Ends the recursion past the last alternative, where no name has matched; the caller reports
    // an unknown message type.
    if constexpr (I == std::variant_size_v<Variant>) {
        return false;
    } else {
        using T = std::variant_alternative_t<I, Variant>;
        if (type == Name<T>::value) {
            T m;
            Reader r{j};
            Walk(r, m);
            // Handed over only after Walk has read every field. If a field throws, out stays empty
            // and no half-filled message gets out.
            out = std::move(m);
            return true;
        }
        return ReadByName<Variant, I + 1>(type, j, out);
    }
}

template <class Variant>
Decoded<Variant> DecodeAny(std::string_view text) {
    Decoded<Variant> d;
    // The last argument turns parse exceptions off; broken text yields a discarded value instead,
    // tested on the next line.
    json j = json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded()) {
        d.error = "not JSON";
        return d;
    }
    try {
        if (!j.is_object()) throw Bad("a message must be a JSON object");
        std::string type;
        Reader{j}("t", type);
        if (!ReadByName<Variant>(type, j, d.message)) throw Bad("unknown message type");
    } catch (const Bad& e) {
        d.message.reset();
        // Keeps the text of the failed check, for example "code" is out of range, as the reason
        // handed to the caller.
        d.error = e.what();
    } catch (const json::exception&) {
        d.message.reset();
        d.error = "malformed message";
    }
    return d;
}

// --- the quick path: events and pings exactly as Encode writes them, read in place ---
//
// Anything that is not in that one form (other spacing or key order, escapes it does not
// know, a number in another form) is left to the general path, which then accepts or refuses
// it. So the quick path never refuses and never accepts what the general one would refuse.

class Scanner {
  public:
    explicit Scanner(std::string_view text) : s_(text) {}

    bool Done() const { return at_ == s_.size(); }
    bool Take(std::string_view word) {
        // On a mismatch the position stays where it was, which is what allows several words to be
        // tried in turn in an else-if chain.
        if (s_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }
    // -?(0|[1-9][0-9]*) within 32 bits.
    bool Int(std::int64_t lo, std::int64_t hi, std::int64_t& out) {
        std::size_t start = at_;
        bool negative = Take("-");
        std::size_t digits = at_;
        std::int64_t v = 0;
        // Stops after 11 digits so that v cannot overflow. Ten are enough for 32-bit values, and
        // an eleventh makes n > 10 and fails the test below.
        while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9' && at_ - digits < 11)
            v = v * 10 + (s_[at_++] - '0');
        std::size_t n = at_ - digits;
        // Rejects what is not a complete JSON integer: no digits, a leading zero as in 07, or a
        // number that continues as in 1.5 or 1e3. The last check keeps 1.5 from being read as 1.
        if (n == 0 || n > 10 || (n > 1 && s_[digits] == '0') || NumberGoesOn()) {
            at_ = start;
            return false;
        }
        out = negative ? -v : v;
        return out >= lo && out <= hi;
    }
    // A JSON number that is a finite 32-bit float, read as the general path reads it.
    bool Float(float& out) {
        std::size_t start = at_;
        Take("-");
        // The integer part may not start with a superfluous zero, whereas the digits of a fraction
        // or exponent may, as in 1.05 or 1e-07.
        if (!Digits(false)) return false;
        bool integer = true;
        if (Take(".")) {
            integer = false;
            if (!Digits(true)) return false;
        }
        if (at_ < s_.size() && (s_[at_] == 'e' || s_[at_] == 'E')) {
            integer = false;
            ++at_;
            if (!Take("+")) Take("-");
            if (!Digits(true)) return false;
        }
        std::size_t n = at_ - start;
        char buf[64];
        if (n >= sizeof buf) return false;
        // strtod needs a terminated string and the view is not terminated, hence the copy. Numbers
        // of 64 characters or more are left to the general path.
        s_.copy(buf, n, start);
        buf[n] = '\0';
        double d = std::strtod(buf, nullptr);
        if (!std::isfinite(d) || std::fabs(d) > std::numeric_limits<float>::max()) return false;
        // A number without a fraction is read as an integer first: "-0" is plain 0.
        if (integer && d == 0) d = 0;
        out = static_cast<float>(d);
        return true;
    }
    // A string of printable ASCII, well-formed UTF-8 and the short escapes.
    bool String(std::string& out) {
        if (!Take("\"")) return false;
        while (at_ < s_.size()) {
            auto c = static_cast<unsigned char>(s_[at_]);
            if (c == '"') {
                ++at_;
                return true;
            }
            if (c < 0x20) return false;
            if (c == '\\') {
                if (at_ + 1 >= s_.size()) return false;
                static constexpr std::string_view kFrom = "\"\\/bfnrt", kTo = "\"\\/\b\f\n\r\t";
                std::size_t k = kFrom.find(s_[at_ + 1]);
                if (k == std::string_view::npos) return false;  // \u and the like
                out.push_back(kTo[k]);
                at_ += 2;
                continue;
            }
            if (c < 0x80) {
                // A run of plain characters is taken at once.
                std::size_t end = at_ + 1;
                while (end < s_.size()) {
                    auto d = static_cast<unsigned char>(s_[end]);
                    if (d < 0x20 || d >= 0x80 || d == '"' || d == '\\') break;
                    ++end;
                }
                out.append(s_.data() + at_, end - at_);
                at_ = end;
                continue;
            }
            std::size_t len = Utf8Length(s_.substr(at_));
            if (len == 0) return false;
            out.append(s_.substr(at_, len));
            at_ += len;
        }
        return false;
    }

  private:
    bool NumberGoesOn() const {
        return at_ < s_.size() && (s_[at_] == '.' || s_[at_] == 'e' || s_[at_] == 'E' ||
                                   (s_[at_] >= '0' && s_[at_] <= '9'));
    }
    bool Digits(bool anyFirst) {
        std::size_t start = at_;
        while (at_ < s_.size() && s_[at_] >= '0' && s_[at_] <= '9') ++at_;
        if (at_ == start) return false;
        // A single 0 is fine, 05 is not, unless the caller allows a zero in front.
        return anyFirst || at_ - start == 1 || s_[start] != '0';
    }
    // The length of the well-formed UTF-8 sequence at the start of `s`, or 0.
    static std::size_t Utf8Length(std::string_view s) {
        auto c = static_cast<unsigned char>(s[0]);
        std::size_t extra = (c & 0xe0) == 0xc0   ? 1
                            : (c & 0xf0) == 0xe0 ? 2
                            : (c & 0xf8) == 0xf0 ? 3
                                                 : 0;
        if (extra == 0 || extra >= s.size()) return 0;
        std::uint32_t cp = extra == 1 ? c & 0x1fu : extra == 2 ? c & 0x0fu : c & 0x07u;
        for (std::size_t k = 1; k <= extra; ++k) {
            auto cc = static_cast<unsigned char>(s[k]);
            if ((cc & 0xc0) != 0x80) return 0;
            cp = (cp << 6) | (cc & 0x3fu);
        }
        static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        if (cp < kMin[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
        return extra + 1;
    }

    std::string_view s_;
    // Never moves past the end of s_, which substr depends on: it throws for a start beyond the
    // size.
    std::size_t at_ = 0;
};

bool QuickFloats(Scanner& in, std::initializer_list<float*> out) {
    if (!in.Take("[")) return false;
    for (float* f : out) {
        // Compares addresses, not values, to skip the comma before the first number only.
        if (f != *out.begin() && !in.Take(",")) return false;
        if (!in.Float(*f)) return false;
    }
    return in.Take("]");
}

bool QuickValue(Scanner& in, NetValue& out) {
    std::int64_t i = 0;
    if (in.Take("{\"i\":")) {
        // Failing here refuses nothing yet: an integer beyond 32 bits sends the text to the
        // general path, which words the error.
        if (!in.Int(std::numeric_limits<std::int32_t>::min(),
                    std::numeric_limits<std::int32_t>::max(), i))
            return false;
        out = static_cast<std::int32_t>(i);
    } else if (in.Take("{\"f\":")) {
        float f = 0;
        if (!in.Float(f)) return false;
        out = f;
    } else if (in.Take("{\"s\":")) {
        std::string s;
        if (!in.String(s)) return false;
        out = std::move(s);
    } else if (in.Take("{\"v2\":")) {
        Vec2 v;
        if (!QuickFloats(in, {&v.x, &v.y})) return false;
        out = v;
    } else if (in.Take("{\"v3\":")) {
        Vec3 v;
        if (!QuickFloats(in, {&v.x, &v.y, &v.z})) return false;
        out = v;
    } else {
        return false;
    }
    return in.Take("}");
}

// Continues right after "code": and repeats by hand the keys and order that Walk gives RaiseEvent.
// Text in another order simply stops matching and is decoded by the general path, slower but with
// the same result.
std::optional<msg::RaiseEvent> QuickEvent(Scanner& in) {
    msg::RaiseEvent m;
    std::int64_t code = 0;
    if (!in.Int(0, 255, code) || !in.Take(",\"content\":[")) return std::nullopt;
    m.code = static_cast<std::uint8_t>(code);
    if (!in.Take("]")) {
        do {
            NetValue v;
            if (!QuickValue(in, v)) return std::nullopt;
            m.content.push_back(std::move(v));
        } while (in.Take(","));
        if (!in.Take("]")) return std::nullopt;
    }
    if (in.Take(",\"to\":\"others\"}")) {
        m.receivers = Receivers::Others;
    } else if (in.Take(",\"to\":\"all\"}")) {
        m.receivers = Receivers::All;
    } else {
        return std::nullopt;
    }
    return m;
}
}  // namespace

std::string Encode(const msg::ClientMessage& message) { return EncodeAny(message); }
std::string Encode(const msg::ServerMessage& message) { return EncodeAny(message); }

std::optional<msg::ClientMessage> DecodeClientQuick(std::string_view text) {
    Scanner in(text);
    if (in.Take("{\"t\":\"event\",\"code\":")) {
        auto m = QuickEvent(in);
        // Text after the closing brace, even a single space, rules the quick path out; the general
        // one accepts white space there and refuses anything else.
        if (m && in.Done()) return msg::ClientMessage{std::move(*m)};
    } else if (in.Take("{\"t\":\"ping\"}") && in.Done()) {
        return msg::ClientMessage{msg::Ping{}};
    }
    return std::nullopt;
}

Decoded<msg::ClientMessage> DecodeClientGeneral(std::string_view text) {
    return DecodeAny<msg::ClientMessage>(text);
}

Decoded<msg::ClientMessage> DecodeClient(std::string_view text) {
    // An empty result only means that the form was not recognised, so the text is read again from
    // the start below, where errors get their wording.
    if (auto m = DecodeClientQuick(text)) return {std::move(m), {}};
    return DecodeClientGeneral(text);
}
Decoded<msg::ServerMessage> DecodeServer(std::string_view text) {
    return DecodeAny<msg::ServerMessage>(text);
}

}  // namespace bv::codec
