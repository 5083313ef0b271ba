#pragma once
// Runs a script of touches, waits and dumps against an app on a headless host, one command a
// line ("#" starts a comment). A command that cannot be carried out writes one error line and
// the script goes on; failed() then tells that the script as a whole did not go through.
//
// The commands are the table `Commands()` (name, syntax, help, handler): it makes both the
// dispatch and `help`, and the README's table of commands is checked against it.
//
// The runner drives only the host's own manual clock; it never looks at the time of day.

#include <iosfwd>
#include <span>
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

    struct Command {
        std::string_view name;
        std::string_view syntax;
        std::string_view help;
        bool (ScriptRunner::*run)(std::string_view args);
    };
    // Every command, in the order help lists them.
    static std::span<const Command> Commands();
    // One entry per command, for help and the interactive greeting.
    static std::string CommandList();
    // The same list as the rows of a Markdown table (syntax | help), as the README shows it.
    static std::string CommandTable();
    // Largest wait or frame count one command may ask for: a mistyped number should not hang
    // the program for hours.
    static constexpr double kMaxWaitSeconds = 24 * 60 * 60;

  private:
    bool Fail(const std::string& message);
    bool Point(std::string_view args, int& x, int& y, std::string& error) const;
    bool TouchBoard(std::string_view command, std::string_view args);

    bool Wait(std::string_view args);
    bool Frames(std::string_view args);
    bool Press(std::string_view args);
    bool Seed(std::string_view args) { return TouchBoard("seed", args); }
    bool Cell(std::string_view args) { return TouchBoard("cell", args); }
    bool Type(std::string_view args);
    bool Clear(std::string_view args);
    bool Focus(std::string_view args);
    bool Network(std::string_view args);
    bool Forge(std::string_view args);
    bool Raise(std::string_view args);
    bool History(std::string_view args);
    bool Replay(std::string_view args);
    bool Watch(std::string_view args);
    bool Dump(std::string_view args);
    bool Help(std::string_view args);

    HeadlessHost& host_;
    std::ostream& out_;
    std::ostream& err_;
    StateDump dump_;
    bool failed_ = false;
    int lineNumber_ = 0;
};

}  // namespace bv
