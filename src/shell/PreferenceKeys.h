#pragma once
// Everything the app remembers between runs, in one table: the six keys of the preference store
// with their types and what an absent key means, and the two mixer parameters the settings
// drive. Every reader and writer takes its key from here.

#include <array>
#include <string_view>

namespace bv {

struct PreferenceKey {
    enum class Type { Int, Float, String };
    std::string_view key;
    Type type;
    float whenAbsent;  // the value an absent key stands for (strings: absent means "not set")
    std::string_view meaning;
};

namespace prefs {
inline constexpr std::string_view kPlayerName = "playerName";
inline constexpr std::string_view kMusicVolume = "musicVolume";
inline constexpr std::string_view kSfxVolume = "sfxVolume";
inline constexpr std::string_view kVibrationWeight = "vibrationWeight";
inline constexpr std::string_view kMatchesPlayed = "matchesPlayed";
inline constexpr std::string_view kMatchesWon = "matchesWon";

inline constexpr std::array<PreferenceKey, 6> kAll{{
    {kPlayerName, PreferenceKey::Type::String, 0, "the name exactly as typed; absent: ask for one"},
    {kMusicVolume, PreferenceKey::Type::Int, 0, "0 music on, -80 music off"},
    {kSfxVolume, PreferenceKey::Type::Int, 0, "0 effects on, -80 effects off"},
    {kVibrationWeight, PreferenceKey::Type::Int, 1, "1 vibrate, 0 do not vibrate"},
    {kMatchesPlayed, PreferenceKey::Type::Float, 0, "finished matches, a whole number"},
    {kMatchesWon, PreferenceKey::Type::Float, 0, "won matches, never above matchesPlayed"},
}};

// The history of finished matches, newest last, one line of MatchRecord's notation each; and
// the lines that could not be read, kept aside so that nothing is lost.
inline constexpr std::string_view kMatchHistory = "matchHistory";
inline constexpr std::string_view kMatchHistorySetAside = "matchHistorySetAside";

// The room of the online match under way on this device, from its start of play to its end on
// this device ("" or absent: none). Still set at a launch, it names a match the game was closed
// or killed in, which counts as a loss then. Where several copies share the store (the tabs of
// a browser), each keeps its own under this key, a dot and its name (PreferenceStore::CopyName).
inline constexpr std::string_view kLiveOnlineMatch = "liveOnlineMatch";
// The seat of that match, with its secret and this device's state of the match, while the
// service may keep it (online/LiveSlot): the game started again goes back into the match.
// Each browser tab keeps its own, and a second copy of the game on the same file has none.
inline constexpr std::string_view kLiveOnlineSlot = "liveOnlineSlot";

// Mixer parameters, in decibels: 0 for on, -80 for off.
inline constexpr std::string_view kMixerMusicVolume = "MusicVolume";
inline constexpr std::string_view kMixerSfxVolume = "SfxVolume";
inline constexpr int kVolumeOn = 0;
inline constexpr int kVolumeOff = -80;
}  // namespace prefs

}  // namespace bv
