#pragma once
// The app's state as one JSON object, for scripts and bug reports: the clock, the menu, the
// buttons a press can reach, the run-time values, the match and its board, the stored
// preferences and the mixer, and what happened since the previous dump (log lines, sounds,
// vibrations, opened URIs).

#include <cstddef>
#include <nlohmann/json.hpp>

namespace bv {

class HeadlessHost;
class MenuScreen;
class PreferenceStore;
class ReplayScreen;
class MatchRecord;
class BoardModel;

class StateDump {
  public:
    explicit StateDump(HeadlessHost& host);

    // The state now; the "since the previous dump" parts start again from here.
    nlohmann::ordered_json Take();

    // The app's menu, found in the tree (null before the app is built).
    MenuScreen* FindMenu() const;

    // The match and the board of `menu`'s app as a dump shows them, for a host of the real
    // game (the browser's page) that reports the same.
    static nlohmann::ordered_json Game(MenuScreen* menu);
    static nlohmann::ordered_json Board(MenuScreen* menu);
    static nlohmann::ordered_json Preferences(const PreferenceStore& store);
    static nlohmann::ordered_json Replay(const ReplayScreen& replay);
    // One match of the history: when, what kind, against whom, which colour, how it ended.
    static nlohmann::ordered_json Match(const MatchRecord& record);
    // A position as the rules write it, one row a string, the top row (y = 5) first.
    static nlohmann::ordered_json DiagramRows(const BoardModel& position);

  private:
    nlohmann::ordered_json Sounds();

    HeadlessHost& host_;
    int vibrationsSeen_ = 0;
    size_t sharesSeen_ = 0;
    size_t urisSeen_ = 0;
};

}  // namespace bv
