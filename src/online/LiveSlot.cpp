// The live match's line: "BVS2", then the fields in their declared order, separated by single
// spaces; the room, the secret and the room's node percent-encoded, the nodes percent-encoded
// and separated by commas, flags as 0 or 1. A "BVS1" line, written before the nodes were kept,
// has no node fields.
#include "online/LiveSlot.h"

#include <charconv>
#include <sstream>
#include <vector>

#include "platform/PercentEncoding.h"
#include "platform/PreferenceStore.h"
#include "shell/PreferenceKeys.h"

namespace bv {

namespace {

constexpr const char* kVersion = "BVS2";
constexpr const char* kVersionWithoutNodes = "BVS1";
// The version word counts as a field. The older line has two fewer: the room's node and the list
// of nodes.
constexpr std::size_t kFields = 17;
constexpr std::size_t kFieldsWithoutNodes = 15;
// Far above any real service, far below what a line may hold.
constexpr std::size_t kMaxNodes = 64;
constexpr std::size_t kMaxAddressBytes = 255;

// Accepts up to 255 bytes that begin with one of the two WebSocket schemes and hold no blank or
// line break. An empty text fails on the scheme.
bool NodeAddress(const std::string& a) {
    return a.size() <= kMaxAddressBytes &&
           (a.rfind("ws://", 0) == 0 || a.rfind("wss://", 0) == 0) &&
           a.find_first_of(" \t\r\n") == std::string::npos;
}

// The nodes of a field; false when one is not a node's address.
bool DecodeNodes(const std::string& field, std::vector<std::string>& nodes) {
    nodes.clear();
    if (field.empty()) return true;
    std::size_t at = 0;
    for (;;) {
        // Splits at the raw commas before decoding, so an encoded comma stays inside its entry. A
        // trailing comma yields an empty entry, which NodeAddress refuses, and a 65th node fails
        // as well.
        const std::size_t comma = field.find(',', at);
        auto node = PercentEncoding::Decode(
            field.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        if (!node || !NodeAddress(*node) || nodes.size() == kMaxNodes) return false;
        nodes.push_back(*node);
        if (comma == std::string::npos) return true;
        at = comma + 1;
    }
}

// Reads the whole text as one number within low and high, both included. "12x" fails because
// parsing stops before the end, and empty text or a leading plus or space fails too. On failure
// out keeps its value.
template <class T>
bool Whole(const std::string& text, T& out, T low, T high) {
    T v{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < low || v > high) return false;
    out = v;
    return true;
}

}  // namespace

// Field order must match the indexes used in Decode. With no nodes the line ends in a space, which
// Decode reads back as an empty last field, so the count is still 17.
std::string LiveSlot::Encode() const {
    std::ostringstream out;
    out << kVersion << ' ' << aliveAt << ' ' << windowSeconds << ' '
        << PercentEncoding::Encode(room) << ' ' << PercentEncoding::Encode(token) << ' ' << events
        << ' ' << matchType << ' ' << colour << ' ' << (onTurn ? 1 : 0) << ' ' << callsBase << ' '
        << callsSeen << ' ' << ownMoveEnds << ' ' << peerMoveEnds << ' '
        << (peerMoveEndHeld ? 1 : 0) << ' ' << peerRefusals << ' '
        << PercentEncoding::Encode(roomNode) << ' ';
    for (std::size_t i = 0; i < nodes.size(); ++i)
        out << (i ? "," : "") << PercentEncoding::Encode(nodes[i]);
    return out.str();
}

// Returns a slot only when every field passes; otherwise error says what was wrong and the partly
// filled slot is discarded.
std::optional<LiveSlot> LiveSlot::Decode(const std::string& line, std::string& error) {
    std::vector<std::string> f;
    std::size_t at = 0;
    // The comparison includes the end of the line, so that a trailing space still yields a last,
    // empty field.
    while (at <= line.size()) {
        const std::size_t space = line.find(' ', at);
        f.push_back(line.substr(at, space == std::string::npos ? std::string::npos : space - at));
        if (space == std::string::npos) break;
        at = space + 1;
    }
    const bool withNodes = !f.empty() && f[0] == kVersion;
    if (!withNodes && (f.empty() || f[0] != kVersionWithoutNodes)) {
        error = "not a live match of this version";
        return std::nullopt;
    }
    const std::size_t fields = withNodes ? kFields : kFieldsWithoutNodes;
    // The count is checked before any field is indexed, so the accesses below stay in range.
    if (f.size() != fields) {
        error = "it has " + std::to_string(f.size()) + " fields, not " + std::to_string(fields);
        return std::nullopt;
    }
    LiveSlot s;
    constexpr int kBig = 1 << 30;
    int onTurn = 0, held = 0;
    auto room = PercentEncoding::Decode(f[3]);
    auto token = PercentEncoding::Decode(f[4]);
    // The time may be at most 2^40 and the window at most 86400 s, one day.
    if (!Whole<std::int64_t>(f[1], s.aliveAt, 0, std::int64_t{1} << 40) ||
        !Whole(f[2], s.windowSeconds, 0, 24 * 3600)) {
        error = "its time or window is not a whole number in range";
        return std::nullopt;
    }
    if (!room || room->empty() || !token || token->empty()) {
        error = "its room or secret is empty or badly encoded";
        return std::nullopt;
    }
    s.room = *room;
    s.token = *token;
    // The order matters: callsBase is read first and then serves as the lower limit of callsSeen,
    // so a base of 7 with 6 seen is refused.
    if (!Whole(f[5], s.events, 0, kBig) || !Whole(f[6], s.matchType, 0, 2) ||
        !Whole(f[8], onTurn, 0, 1) || !Whole(f[9], s.callsBase, 0, kBig) ||
        !Whole(f[10], s.callsSeen, s.callsBase, kBig) || !Whole(f[11], s.ownMoveEnds, 0, kBig) ||
        !Whole(f[12], s.peerMoveEnds, 0, kBig) || !Whole(f[13], held, 0, 1) ||
        !Whole(f[14], s.peerRefusals, 0, kBig)) {
        error = "a count or flag is not a whole number in range";
        return std::nullopt;
    }
    if (f[7] != "white" && f[7] != "black") {
        error = "its colour is neither white nor black";
        return std::nullopt;
    }
    s.colour = f[7];
    s.onTurn = onTurn == 1;
    s.peerMoveEndHeld = held == 1;
    // An empty room node is accepted, but one that is present must be an address. For an older
    // line both node members keep their defaults.
    if (withNodes) {
        auto roomNode = PercentEncoding::Decode(f[15]);
        if (!roomNode || (!roomNode->empty() && !NodeAddress(*roomNode)) ||
            !DecodeNodes(f[16], s.nodes)) {
            error = "a node is not the address of one";
            return std::nullopt;
        }
        s.roomNode = *roomNode;
    }
    return s;
}

// An absent key or an empty value returns nothing and leaves error untouched, so a caller that
// passes in an empty error can tell "no match kept" from "line unreadable".
std::optional<LiveSlot> LiveSlot::Read(const PreferenceStore& store, std::string& error) {
    const std::string key(prefs::kLiveOnlineSlot);
    if (!store.HasKey(key)) return std::nullopt;
    const std::string line = store.GetString(key);
    if (line.empty()) return std::nullopt;
    return Decode(line, error);
}

void LiveSlot::Write(PreferenceStore& store, const LiveSlot& slot) {
    store.SetString(std::string(prefs::kLiveOnlineSlot), slot.Encode());
}

// Writes only when the key holds a non-empty value, sparing the store a needless change.
void LiveSlot::Drop(PreferenceStore& store) {
    const std::string key(prefs::kLiveOnlineSlot);
    if (store.HasKey(key) && !store.GetString(key).empty()) store.SetString(key, "");
}

}  // namespace bv
