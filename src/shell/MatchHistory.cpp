/*
 * Stores matches as newline-separated text in the preference store, with a second key for lines
 * that fail to read. A line counts as readable only if it decodes and its moves can be rebuilt
 * into positions. Read just skips the others, while Load moves them to the second key and rewrites
 * the history. Add goes through Load first and then writes the whole list again.
 */
#include "shell/MatchHistory.h"

#include "platform/DebugLog.h"
#include "platform/PreferenceStore.h"
#include "shell/PreferenceKeys.h"

namespace bv {

namespace {
const std::string kHistory(prefs::kMatchHistory);
const std::string kAside(prefs::kMatchHistorySetAside);
}  // namespace

std::vector<std::string> MatchHistory::Lines(const PreferenceStore& store, const std::string& key) {
    std::vector<std::string> lines;
    if (!store.HasKey(key)) return lines;
    const std::string text = store.GetString(key);
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        // Empty lines are skipped, and the last line needs no newline: "a\n\nb" gives "a" and "b".
        if (end > start) lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

void MatchHistory::Write(PreferenceStore& store, const std::string& key,
                         const std::vector<std::string>& lines) {
    std::string text;
    // Each line ends in a newline, so a line must not contain one itself. An empty list stores an
    // empty text, which Lines reads back as no lines.
    for (const std::string& line : lines) text += line + "\n";
    store.SetString(key, text);
}

std::vector<MatchRecord> MatchHistory::Read(const PreferenceStore& store) {
    std::vector<MatchRecord> matches;
    for (const std::string& line : Lines(store, kHistory)) {
        MatchRecord r;
        std::vector<BoardModel> positions;
        if (MatchRecord::Decode(line, r).empty() && r.Rebuild(positions).empty())
            matches.push_back(std::move(r));
    }
    return matches;
}

std::vector<MatchRecord> MatchHistory::Load(PreferenceStore& store, DebugLog& log) {
    std::vector<MatchRecord> matches;
    std::vector<std::string> kept, aside;
    const std::vector<std::string> lines = Lines(store, kHistory);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        MatchRecord r;
        std::string why = MatchRecord::Decode(lines[i], r);
        std::vector<BoardModel> positions;
        // Decode and Rebuild both return a reason, empty on success; a record that did not decode
        // is not rebuilt.
        if (why.empty()) why = r.Rebuild(positions);
        if (why.empty()) {
            matches.push_back(std::move(r));
            // The original text is kept, not a new encoding, so readable lines are written back
            // unchanged.
            kept.push_back(lines[i]);
        } else {
            log.Log("History: match " + std::to_string(i + 1) + " of " +
                    std::to_string(lines.size()) + " set aside: " + why);
            aside.push_back(lines[i]);
        }
    }
    if (!aside.empty()) {
        std::vector<std::string> all = Lines(store, kAside);
        all.insert(all.end(), aside.begin(), aside.end());
        // Drops from the front, where the oldest are: 18 stored and 5 new make 23, so the first 3
        // go.
        if (all.size() > kMaxSetAside) all.erase(all.begin(), all.end() - kMaxSetAside);
        // The set-aside list is written before the history loses the lines, so that a line being
        // kept is not missing from both between the two writes.
        Write(store, kAside, all);
        Write(store, kHistory, kept);
    }
    return matches;
}

void MatchHistory::Add(PreferenceStore& store, DebugLog& log, const MatchRecord& record) {
    // Read first, so that a damaged line is set aside rather than carried along.
    const std::vector<MatchRecord> matches = Load(store, log);
    std::vector<std::string> lines;
    // Leaves room for the new one: with 100 matches, from is 1, so 99 stay and the new one makes
    // 100.
    const std::size_t from = matches.size() >= kMaxMatches ? matches.size() - kMaxMatches + 1 : 0;
    for (std::size_t i = from; i < matches.size(); ++i) lines.push_back(matches[i].Encode());
    lines.push_back(record.Encode());
    Write(store, kHistory, lines);
}

std::vector<std::string> MatchHistory::SetAside(const PreferenceStore& store) {
    return Lines(store, kAside);
}

}  // namespace bv
