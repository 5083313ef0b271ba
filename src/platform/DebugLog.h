#pragma once
// The host's debug log: ordinary lines and error lines. Every line is kept (up to a bound) so
// that tests and state dumps can read what was written since they last looked, and it is echoed
// to a stream when the app asks for that (standard error in the programs).

#include <cstddef>
#include <deque>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

class DebugLog {
  public:
    struct Line {
        bool error = false;
        std::string text;
        friend bool operator==(const Line&, const Line&) = default;
    };

    void Log(std::string_view text) { Add(false, text); }
    void LogError(std::string_view text) { Add(true, text); }

    // Lines written since the last Take, oldest first.
    std::vector<Line> Take();
    // Texts of the lines not yet taken, without taking them.
    std::vector<std::string> Pending() const;
    bool Contains(std::string_view text) const;

    void SetEcho(std::ostream* stream) { echo_ = stream; }

    static constexpr size_t kMaxKept = 10000;

  private:
    void Add(bool error, std::string_view text);
    std::deque<Line> lines_;
    std::ostream* echo_ = nullptr;
};

// The log of the engine that is running now (see Engine::Current); standard error when no
// engine runs.
void Log(std::string_view text);
void LogError(std::string_view text);

}  // namespace bv
