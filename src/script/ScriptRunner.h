#pragma once
// Runs a script of touches, waits and dumps against an app on a headless host, one command a
// line ("#" starts a comment). A command that cannot be carried out writes one error line and
// the script goes on; failed() then tells that the script as a whole did not go through.
//
// Commands:
//   wait S             advance the clock S seconds, frame by frame
//   frames N           run N frames
//   press OP           press the shown, interactable button bound to operation OP (the topmost)
//   seed X Y           touch the seed at grid point (X, Y)
//   cell X Y           touch the highlight cell at grid point (X, Y)
//   type TEXT          type TEXT into the shown text input, one change per character
//   clear              empty the shown text input
//   focus lost|returned   the app loses or regains input focus
//   network up|down    what the device reports for reachability
//   forge METHOD X Y   send the shared board's remote call METHOD with the Vec2 (X, Y) from
//                      this device's room client, as a tampered client would: the board's own
//                      checks on this device are bypassed, the receivers' are not
//   dump               print the state as one line of JSON
//   help               list the commands (on the error stream)
//
// The runner drives only the host's own manual clock; it never looks at the time of day.

#include <iosfwd>
#include <string>
#include <string_view>

#include "script/StateDump.h"

namespace bv {

class HeadlessHost;

class ScriptRunner {
  public:
    ScriptRunner(HeadlessHost& host, std::ostream& out, std::ostream& err);

    // Runs one line; false when it held a command that could not be carried out.
    bool RunLine(std::string_view line);
    // Runs a line that is line `number` of a script read elsewhere (its errors name that line).
    bool RunLineAt(int number, std::string_view line) {
        lineNumber_ = number - 1;
        return RunLine(line);
    }
    // Runs every line of the stream as it comes (a dump is flushed at once).
    void RunStream(std::istream& in);

    bool failed() const { return failed_; }
    int lineNumber() const { return lineNumber_; }

    // One line per command, for help and the interactive greeting.
    static const char* CommandList();
    // Largest wait or frame count one command may ask for: a mistyped number should not hang
    // the program for hours.
    static constexpr double kMaxWaitSeconds = 24 * 60 * 60;

  private:
    bool Fail(const std::string& message);
    bool Point(std::string_view args, int& x, int& y, std::string& error) const;

    HeadlessHost& host_;
    std::ostream& out_;
    std::ostream& err_;
    StateDump dump_;
    bool failed_ = false;
    int lineNumber_ = 0;
};

}  // namespace bv
