/*
 * Collects log lines in a bounded queue and echoes them to a stream if one is set. The free
 * functions write to the current engine's log, or to standard error when there is none.
 */
#include "platform/DebugLog.h"

#include <algorithm>
#include <iostream>

#include "platform/Engine.h"

namespace bv {

void DebugLog::Add(bool error, std::string_view text) {
    if (echo_) {
        *echo_ << (error ? "error: " : "") << text << '\n';
        // Flushed at once so that the line is not lost if the program aborts right after it.
        echo_->flush();
    }
    lines_.push_back(Line{error, std::string(text)});
    // The 10001st untaken line pushes out the oldest, so memory stays bounded.
    if (lines_.size() > kMaxKept) lines_.pop_front();
}

std::vector<DebugLog::Line> DebugLog::Take() {
    std::vector<Line> out(lines_.begin(), lines_.end());
    lines_.clear();
    return out;
}

std::vector<std::string> DebugLog::Pending() const {
    std::vector<std::string> out;
    for (const auto& l : lines_) out.push_back(l.text);
    return out;
}

bool DebugLog::Contains(std::string_view text) const {
    // Matches a whole line, not a part of one.
    return std::any_of(lines_.begin(), lines_.end(), [&](const Line& l) { return l.text == text; });
}

void Log(std::string_view text) {
    if (Engine* e = Engine::Current())
        e->log().Log(text);
    else
        std::cerr << text << '\n';
}

void LogError(std::string_view text) {
    if (Engine* e = Engine::Current())
        e->log().LogError(text);
    else
        std::cerr << "error: " << text << '\n';
}

}  // namespace bv
