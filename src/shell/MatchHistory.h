#pragma once
// The history of finished matches, kept in the preference store: the last 100, one line of
// MatchRecord's notation each, under one key. A line that cannot be read (damaged, or of a
// version this game does not know) is moved to a key of its own with one log line; the others
// stay and the game goes on.

#include <string>
#include <vector>

#include "match/MatchRecord.h"

namespace bv {

class DebugLog;
class PreferenceStore;

class MatchHistory {
  public:
    static constexpr std::size_t kMaxMatches = 100;
    // Lines set aside that are kept, the newest; older ones go.
    static constexpr std::size_t kMaxSetAside = 20;

    // Every readable match, oldest first, changing nothing.
    static std::vector<MatchRecord> Read(const PreferenceStore& store);
    // Every readable match, oldest first. Unreadable lines are set aside (and the history
    // written back without them), each with one line on `log`.
    static std::vector<MatchRecord> Load(PreferenceStore& store, DebugLog& log);
    // Adds a finished match as the newest; the oldest past kMaxMatches go.
    static void Add(PreferenceStore& store, DebugLog& log, const MatchRecord& record);
    // The lines set aside so far, oldest first.
    static std::vector<std::string> SetAside(const PreferenceStore& store);

  private:
    static std::vector<std::string> Lines(const PreferenceStore& store, const std::string& key);
    static void Write(PreferenceStore& store, const std::string& key,
                      const std::vector<std::string>& lines);
};

}  // namespace bv
