// The live match's line: "BVS1", then the fields in their declared order, separated by single
// spaces; the room and the secret percent-encoded, flags as 0 or 1.
#include "online/LiveSlot.h"

#include <charconv>
#include <sstream>
#include <vector>

#include "platform/PercentEncoding.h"
#include "platform/PreferenceStore.h"
#include "shell/PreferenceKeys.h"

namespace bv {

namespace {

constexpr const char* kVersion = "BVS1";
constexpr std::size_t kFields = 15;

template <class T>
bool Whole(const std::string& text, T& out, T low, T high) {
    T v{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < low || v > high) return false;
    out = v;
    return true;
}

}  // namespace

std::string LiveSlot::Encode() const {
    std::ostringstream out;
    out << kVersion << ' ' << aliveAt << ' ' << windowSeconds << ' '
        << PercentEncoding::Encode(room) << ' ' << PercentEncoding::Encode(token) << ' ' << events
        << ' ' << matchType << ' ' << colour << ' ' << (onTurn ? 1 : 0) << ' ' << callsBase << ' '
        << callsSeen << ' ' << ownMoveEnds << ' ' << peerMoveEnds << ' '
        << (peerMoveEndHeld ? 1 : 0) << ' ' << peerRefusals;
    return out.str();
}

std::optional<LiveSlot> LiveSlot::Decode(const std::string& line, std::string& error) {
    std::vector<std::string> f;
    std::size_t at = 0;
    while (at <= line.size()) {
        const std::size_t space = line.find(' ', at);
        f.push_back(line.substr(at, space == std::string::npos ? std::string::npos : space - at));
        if (space == std::string::npos) break;
        at = space + 1;
    }
    if (f.empty() || f[0] != kVersion) {
        error = "not a live match of this version";
        return std::nullopt;
    }
    if (f.size() != kFields) {
        error = "it has " + std::to_string(f.size()) + " fields, not " + std::to_string(kFields);
        return std::nullopt;
    }
    LiveSlot s;
    constexpr int kBig = 1 << 30;
    int onTurn = 0, held = 0;
    auto room = PercentEncoding::Decode(f[3]);
    auto token = PercentEncoding::Decode(f[4]);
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
    return s;
}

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

void LiveSlot::Drop(PreferenceStore& store) {
    const std::string key(prefs::kLiveOnlineSlot);
    if (store.HasKey(key) && !store.GetString(key).empty()) store.SetString(key, "");
}

}  // namespace bv
