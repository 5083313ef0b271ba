/*
 * Runs a text script against one headless app, a command a line. RunLine strips the line, looks
 * its first word up in the table from Commands and calls the handler listed there with the rest of
 * the line; the same table produces the help text and the Markdown table. Handlers check their
 * arguments first, then act through the host, the scene's own components or the room service. Each
 * returns true on success, and otherwise goes through Fail, which marks the run as failed and
 * prints the line number. JSON goes to out_, while errors and help go to err_, so a reader of out_
 * gets only the results.
 */
#include "script/ScriptRunner.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <istream>
#include <limits>
#include <ostream>

#include "board/Grid.h"
#include "board/Seed.h"
#include "hosts/headless/HeadlessHost.h"
#include "online/MultiplayerGrid.h"
#include "online/OnlineWire.h"
#include "platform/BoxTouchArea.h"
#include "platform/Button.h"
#include "platform/RoomService.h"
#include "shell/MatchHistory.h"
#include "shell/MenuScreen.h"
#include "shell/OnlineScreen.h"

namespace bv {

namespace {

// Narrows the view without copying, so the result lives only as long as the text it was cut from.
std::string_view Trim(std::string_view s) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Splits off the first word; `rest` keeps everything after the one separating space.
std::string_view FirstWord(std::string_view s, std::string_view& rest) {
    // Only one separator is dropped: "type  a" gives "type" and " a", with the second space kept.
    // With no blank at all, the whole text is the word and rest is empty.
    size_t end = s.find_first_of(" \t");
    if (end == std::string_view::npos) {
        rest = {};
        return s;
    }
    rest = s.substr(end + 1);
    return s.substr(0, end);
}

// Accepts a whole number and nothing else: from_chars stops at the first odd character, so "4 5"
// or "4x" fails the test that it reached the end. A number too large for long long fails through
// ec.
bool ParseInt(std::string_view text, long long& value) {
    text = Trim(text);
    if (text.empty()) return false;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && ptr == text.data() + text.size();
}

bool ParseNumber(std::string_view text, double& value) {
    text = Trim(text);
    if (text.empty()) return false;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars also reads "inf" and "nan", which would slip past the callers' range checks or
    // make no sense there, so only finite values pass.
    return ec == std::errc() && ptr == text.data() + text.size() && std::isfinite(value);
}

// A touch on a node as a finger would make it: its button or touch area, or the first one
// among its descendants.
bool TouchNode(HeadlessHost& host, SceneNode& node) {
    // The node itself gets the first try. Only when it takes no touch are its descendants walked.
    if (host.Touch(node)) return true;
    bool touched = false;
    node.Walk([&](SceneNode& n) {
        // The walk cannot be stopped early, so once a touch has landed the remaining nodes are
        // passed over. The starting node is skipped because it was tried above.
        if (touched || &n == &node) return;
        const bool touchable =
            (n.GetComponent<Button>() && n.GetComponent<Button>()->CanPress()) ||
            (n.GetComponent<BoxTouchArea>() && n.GetComponent<BoxTouchArea>()->CanTouch());
        if (touchable) touched = host.Touch(n);
    });
    return touched;
}

}  // namespace

ScriptRunner::ScriptRunner(HeadlessHost& host, std::ostream& out, std::ostream& err)
    : host_(host), out_(out), err_(err), dump_(host) {}

// The one list of commands: RunLine, CommandList and CommandTable all read it, so a new command
// needs a row here and its handler. The array is static, which keeps the returned span valid after
// the call.
std::span<const ScriptRunner::Command> ScriptRunner::Commands() {
    static constexpr Command kCommands[] = {
        {"wait", "wait S", "advance the clock S seconds, frame by frame", &ScriptRunner::Wait},
        {"frames", "frames N", "run N frames", &ScriptRunner::Frames},
        {"press", "press OP",
         "press the shown button bound to operation OP (the topmost), e.g. "
         "`press QuickPlayButtonPressed`",
         &ScriptRunner::Press},
        {"seed", "seed X Y",
         "touch the seed at grid point (X, Y), 0 to 5 (its point's cell when the seed takes no "
         "touches now, as a finger would)",
         &ScriptRunner::Seed},
        {"cell", "cell X Y", "touch the highlight cell at grid point (X, Y), 0 to 5",
         &ScriptRunner::Cell},
        {"type", "type TEXT", "type TEXT into the shown text field, one change per character",
         &ScriptRunner::Type},
        {"clear", "clear", "empty the shown text field", &ScriptRunner::Clear},
        {"focus", "focus lost|returned", "the app loses or regains input focus",
         &ScriptRunner::Focus},
        {"network", "network up|down", "the reachability the device reports",
         &ScriptRunner::Network},
        {"forge", "forge METHOD X Y",
         "send the shared board's remote call METHOD (`RPC_OnSelectSeed` or "
         "`RPC_TranslateSeedBetweenPoint`) with the Vec2 (X, Y) (numbers, or nan, inf, -inf), or "
         "with a \"quoted text\" in its place, from this device's room client, past this "
         "board's own checks (as a tampered client would)",
         &ScriptRunner::Forge},
        {"raise", "raise CODE",
         "raise the game event CODE (0 to 255), with no content, to the other players from this "
         "device's room client, whatever this device's own state (as a tampered client would)",
         &ScriptRunner::Raise},
        {"history", "history",
         "print the match history as one line of JSON, newest first: each match's date, mode, "
         "opponent, colour, result, reason and its line of the replay notation",
         &ScriptRunner::History},
        {"replay", "replay N|TEXT",
         "open match N of the history (1 the newest) on the replay screen, or a shared replay: "
         "its line, its link or the text it was shared as (the rest of the line; nothing is "
         "stored)",
         &ScriptRunner::Replay},
        {"watch", "watch CODE",
         "watch the private match CODE from the online screen, as a person would: online, "
         "private match, watch a match, the code, then Watch",
         &ScriptRunner::Watch},
        {"dump", "dump",
         "print the state as one line of JSON: screen, run-time values, match, board and marks, "
         "preferences, mixer, the buttons a press can reach, and the log lines, sounds, "
         "vibrations and opened URIs since the previous dump; the match history once there is "
         "one, the replay screen while it shows, and what was shared since the previous dump",
         &ScriptRunner::Dump},
        {"help", "help", "list the commands", &ScriptRunner::Help},
    };
    return kCommands;
}

std::string ScriptRunner::CommandList() {
    // The syntax in a column of its own, the help wrapped beside it at word boundaries.
    constexpr size_t kColumn = 24, kWidth = 98;
    std::string out;
    for (const Command& c : Commands()) {
        std::string head = "  " + std::string(c.syntax);
        // Pads the syntax to the column, with at least one blank after it when the syntax is
        // longer than that: "  wait S" has 8 characters and gets 16 blanks.
        head.resize(std::max(head.size() + 1, kColumn), ' ');
        std::string_view words = c.help;
        while (!words.empty()) {
            size_t take = words.size();
            // 98 less 24 leaves 74 characters for the help. The search for a blank starts at index
            // 74, so the piece before it is at most 74 long.
            if (take > kWidth - kColumn) {
                take = words.rfind(' ', kWidth - kColumn);
                // A word longer than the column is not cut: the line runs on to the next blank, or
                // to the end of the help.
                if (take == std::string_view::npos) take = words.find(' ');
                if (take == std::string_view::npos) take = words.size();
            }
            out += head + std::string(words.substr(0, take)) + "\n";
            // Skips the blank at the break as well. The last piece has none after it, so the count
            // is held to what is left.
            words.remove_prefix(std::min(words.size(), take + 1));
            head.assign(kColumn, ' ');
        }
    }
    out += "  # ...                 a comment\n";
    return out;
}

// Gives one Markdown table row for each command, without a heading row.
std::string ScriptRunner::CommandTable() {
    // A bar inside a cell would end the cell.
    const auto cell = [](std::string_view text) {
        std::string escaped;
        for (char ch : text) escaped += ch == '|' ? std::string("\\|") : std::string(1, ch);
        return escaped;
    };
    std::string out;
    for (const Command& c : Commands())
        out += "| `" + cell(c.syntax) + "` | " + cell(c.help) + " |\n";
    return out;
}

// Returns false so that a handler can report and leave in one statement. None of the handlers
// clears failed_, so a later good line does not hide an earlier bad one.
bool ScriptRunner::Fail(const std::string& message) {
    failed_ = true;
    err_ << "line " << lineNumber_ << ": " << message << std::endl;
    return false;
}

// Reads "X Y" into a grid point, and leaves x and y untouched on failure. The second number is
// everything after the first blank, so "3  4" passes because ParseInt trims it, while "3 4 5"
// fails on "4 5".
bool ScriptRunner::Point(std::string_view args, int& x, int& y, std::string& error) const {
    std::string_view rest;
    std::string_view first = FirstWord(Trim(args), rest);
    long long a = 0, b = 0;
    if (!ParseInt(first, a) || !ParseInt(rest, b)) {
        error = "expected two whole numbers X Y, got \"" + std::string(Trim(args)) + "\"";
        return false;
    }
    // Checked while still long long, so a huge number is refused here and not cut down to a valid
    // index by the casts below.
    if (a < 0 || a >= Grid::kPoints || b < 0 || b >= Grid::kPoints) {
        error = "point (" + std::to_string(a) + ", " + std::to_string(b) + ") is outside 0 to 5";
        return false;
    }
    x = static_cast<int>(a);
    y = static_cast<int>(b);
    return true;
}

// Returns true for a line that did its work and for a blank or comment line, false after a
// failure.
bool ScriptRunner::RunLine(std::string_view raw) {
    // Counted before anything can return, so blank and comment lines count too and errors name the
    // script's real line.
    ++lineNumber_;
    std::string_view line = raw;
    // A script with Windows line ends leaves a carriage return here, which would otherwise become
    // part of the text of "type".
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Leading blanks go; the text of "type" keeps its own spaces up to the end of the line.
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') return true;

    std::string_view args;
    const std::string_view command = FirstWord(line, args);
    if (command != "type" && command != "replay") {
        // A comment may follow any command but "type" and "replay", whose text (a link) may
        // hold a "#".
        if (size_t hash = args.find('#'); hash != std::string_view::npos)
            args = args.substr(0, hash);
        // The handlers reached this way get trimmed arguments and can compare them directly, as
        // focus and network do. "type" and "replay" get theirs as written.
        args = Trim(args);
    }

    for (const Command& c : Commands())
        if (c.name == command) return (this->*c.run)(args);
    return Fail("unknown command \"" + std::string(command) + "\" (try \"help\")");
}

bool ScriptRunner::Wait(std::string_view args) {
    double seconds = 0;
    // The parse has to come first, since seconds is still 0 after a failed one and would pass the
    // range check.
    if (!ParseNumber(args, seconds) || seconds < 0 || seconds > kMaxWaitSeconds)
        return Fail("wait needs a number of seconds from 0 to 86400, got \"" + std::string(args) +
                    "\"");
    host_.Advance(seconds);
    return true;
}

bool ScriptRunner::Frames(std::string_view args) {
    long long frames = 0;
    // The same span of time as the longest wait, counted in frames: with 86400 seconds at 60
    // frames a second it is 5184000, which fits the int that the count is cast to below.
    const long long most = static_cast<long long>(kMaxWaitSeconds) * host_.fps();
    if (!ParseInt(args, frames) || frames < 0 || frames > most)
        return Fail("frames needs a whole number from 0 to " + std::to_string(most) + ", got \"" +
                    std::string(args) + "\"");
    host_.RunFrames(static_cast<int>(frames));
    return true;
}

// The name is passed on as it stands, and the host finds the button. A hidden button or an unknown
// name gives the same error.
bool ScriptRunner::Press(std::string_view args) {
    if (args.empty()) return Fail("press needs an operation name");
    if (!host_.Press(args))
        return Fail("no shown, interactable button for \"" + std::string(args) + "\"");
    return true;
}

// Does the work of both "seed" and "cell". The command's name selects the branch and also opens
// the error messages.
bool ScriptRunner::TouchBoard(std::string_view command, std::string_view args) {
    int x = 0, y = 0;
    std::string error;
    if (!Point(args, x, y, error)) return Fail(std::string(command) + ": " + error);
    // The board under the game manager is looked for first, and the shared online board only when
    // there is none.
    MenuScreen* menu = dump_.FindMenu();
    Grid* grid = nullptr;
    if (menu && menu->gameManagerObject) {
        auto grids = menu->gameManagerObject->GetComponentsInSubtree<Grid>();
        if (!grids.empty()) grid = grids.front();
    }
    // The online board is a room object beside the game screen, found by its tag.
    if (SceneNode* shared = host_.engine().FindWithTag("multiplayerGrid"); !grid && shared)
        grid = shared->GetComponent<Grid>();
    if (!grid) return Fail(std::string(command) + ": there is no board");
    const std::string where = " at (" + std::to_string(x) + ", " + std::to_string(y) + ")";
    if (command == "seed") {
        SceneNode* seedNode = grid->gridArray[x][y].get();
        // Written with its namespace because inside this class plain Seed names the command's
        // handler.
        bv::Seed* seed = seedNode ? seedNode->GetComponent<bv::Seed>() : nullptr;
        if (!seed) return Fail("seed: no seed" + where);
        // The seed's button is touched when it has one, otherwise the seed's own node.
        SceneNode* target = seed->seedButtonObject ? seed->seedButtonObject.get() : seedNode;
        // A seed that takes no touches now lets a finger through to its point's cell.
        if (target->ActiveInTree() && TouchNode(host_, *target)) return true;
        // Reached when the seed is hidden or refused the touch. The cell at the same point must
        // itself be shown and take it, or the command fails.
        SceneNode* under = grid->highlighterGrid[x][y].get();
        if (!under || !under->ActiveInTree() || !TouchNode(host_, *under))
            return Fail("seed: the seed" + where + " does not take touches now");
        return true;
    }
    // Unlike a seed, a cell has nothing to fall back on: it takes the touch or the command fails.
    SceneNode* cell = grid->highlighterGrid[x][y].get();
    if (!cell) return Fail("cell: no highlight cell" + where);
    if (!cell->ActiveInTree() || !TouchNode(host_, *cell))
        return Fail("cell: the highlight cell" + where + " does not take touches now");
    return true;
}

// The text arrives untrimmed, so blanks at either end are typed too.
bool ScriptRunner::Type(std::string_view args) {
    if (!host_.Type(args)) return Fail("no shown text field to type into");
    return true;
}

bool ScriptRunner::Clear(std::string_view args) {
    // Refused so that a text put here by mistake is reported and not silently ignored.
    if (!args.empty()) return Fail("clear takes nothing after it");
    if (!host_.ClearText()) return Fail("no shown text field to clear");
    return true;
}

bool ScriptRunner::Focus(std::string_view args) {
    // Both words are checked here, so that a misspelt "returned" is an error and does not count as
    // "lost" in the comparison below.
    if (args != "lost" && args != "returned")
        return Fail("focus needs \"lost\" or \"returned\", got \"" + std::string(args) + "\"");
    host_.SetFocus(args == "returned");
    return true;
}

bool ScriptRunner::Network(std::string_view args) {
    if (args != "up" && args != "down")
        return Fail("network needs \"up\" or \"down\", got \"" + std::string(args) + "\"");
    // Anything but "up" or "down" was refused above, so false here can only mean "down".
    host_.SetNetworkReachable(args == "up");
    return true;
}

// Builds one argument, a Vec2 or a text, and hands the call straight to the room service. Only the
// two named board calls are accepted, so a misspelt method is an error in the script and is not
// sent.
bool ScriptRunner::Forge(std::string_view args) {
    std::string_view rest;
    const std::string_view method = FirstWord(args, rest);
    if (method != wire::kSelectSeedCall && method != wire::kTranslateSeedCall)
        return Fail("forge needs " + std::string(wire::kSelectSeedCall) + " or " +
                    std::string(wire::kTranslateSeedCall) + ", got \"" + std::string(method) +
                    "\"");
    // The argument: two numbers (or nan, inf, -inf, which a tampered client may send too), or
    // a quoted text in place of the Vec2.
    NetValue value;
    const std::string_view text = Trim(rest);
    // At least two characters, so that a lone quote is not taken as both the opening and the
    // closing one. An empty pair of quotes sends an empty text.
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') {
        value = std::string(text.substr(1, text.size() - 2));
    } else {
        // The three names are matched before ParseNumber, which refuses values that are not
        // finite. So "nan 2" becomes a Vec2 with a NaN x and a y of 2.
        auto number = [](std::string_view t, float& out) {
            t = Trim(t);
            if (t == "nan")
                out = std::numeric_limits<float>::quiet_NaN();
            else if (t == "inf")
                out = std::numeric_limits<float>::infinity();
            else if (t == "-inf")
                out = -std::numeric_limits<float>::infinity();
            else {
                double d = 0;
                if (!ParseNumber(t, d)) return false;
                out = static_cast<float>(d);
            }
            return true;
        };
        std::string_view yText;
        const std::string_view xText = FirstWord(text, yText);
        float x = 0, y = 0;
        if (!number(xText, x) || !number(yText, y))
            return Fail("forge needs two numbers X Y, or a quoted text, after the method, got \"" +
                        std::string(text) + "\"");
        value = Vec2{x, y};
    }
    SceneNode* shared = host_.engine().FindWithTag("multiplayerGrid");
    MultiplayerGrid* board = shared ? shared->GetComponent<MultiplayerGrid>() : nullptr;
    RoomService* rooms = host_.engine().rooms();
    // 0 stands for no view found. This device's own board is preferred, and the first object in
    // the room is used only when that gives none.
    int view = board ? board->networkView : 0;
    // A watcher has no board of its own: it forges a call on the room's shared board.
    if (view == 0 && rooms && rooms->Room() && !rooms->Room()->objects.empty())
        view = rooms->Room()->objects.front().viewId;
    if (view == 0) return Fail("forge: there is no shared board");
    // The service may be missing even when a board gave a view, so it is tested again here.
    if (!rooms || !rooms->SendRemoteCall(view, std::string(method), {value}))
        return Fail("forge: the remote call was not sent (not in a room)");
    return true;
}

bool ScriptRunner::Raise(std::string_view args) {
    double code = 0;
    // Parsed as a number with a fraction, so "7.0" is accepted as 7 and "1.5" is refused because
    // its cast gives 1. The range is tested before the cast, which keeps the cast within an int.
    if (!ParseNumber(Trim(args), code) || code < 0 || code > 255 || code != static_cast<int>(code))
        return Fail("raise needs an event code from 0 to 255, got \"" + std::string(args) + "\"");
    RoomService* rooms = host_.engine().rooms();
    if (!rooms || !rooms->RaiseEvent(static_cast<std::uint8_t>(code), {}, Receivers::Others))
        return Fail("raise: the event was not sent (not in a room)");
    return true;
}

bool ScriptRunner::History(std::string_view args) {
    if (!args.empty()) return Fail("history takes nothing after it");
    const std::vector<MatchRecord> matches = MatchHistory::Read(host_.engine().preferences());
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    // Walked backwards, because the newest match is stored last.
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        nlohmann::ordered_json match = StateDump::Match(*it);
        match["line"] = it->Encode();
        list.push_back(match);
    }
    // An indent of -1 keeps the JSON on one line. With the replace handler, text that is not valid
    // UTF-8 gets replacement characters, where the default would throw.
    out_ << list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
         << std::endl;
    return true;
}

bool ScriptRunner::Replay(std::string_view args) {
    args = Trim(args);
    if (args.empty()) return Fail("replay needs a match number or a replay's text");
    auto menus = host_.engine().root().GetComponentsInSubtree<MenuScreen>();
    if (menus.empty()) return Fail("replay: there is no menu");
    MenuScreen& menu = *menus.front();
    // Held until the function returns, so the menu opens the replay inside this device's engine
    // scope.
    Engine::Scope scope(host_.engine());
    long long n = 0;
    // A whole number is always taken as a place in the history; any other text is treated as a
    // shared replay.
    if (ParseInt(args, n)) {
        const std::vector<MatchRecord> matches = MatchHistory::Read(host_.engine().preferences());
        if (n < 1 || static_cast<std::size_t>(n) > matches.size())
            return Fail("replay: the history holds " + std::to_string(matches.size()) +
                        " matches, not " + std::string(args));
        // Counts back from the end: with 5 matches, 1 gives index 4, the newest, and 5 gives index
        // 0. The check above keeps the subtraction from wrapping. An empty answer means the replay
        // opened.
        const std::string why =
            menu.OpenReplay(matches[matches.size() - static_cast<std::size_t>(n)]);
        if (!why.empty()) return Fail("replay: " + why);
        return true;
    }
    const std::string why = menu.OpenReplayText(std::string(args));
    if (!why.empty()) return Fail("replay: not a replay: " + why);
    return true;
}

// Goes through the screens' own button handlers in the order a person would press them, checking
// after the steps that can fail.
bool ScriptRunner::Watch(std::string_view args) {
    args = Trim(args);
    if (args.empty()) return Fail("watch needs a match code");
    auto menus = host_.engine().root().GetComponentsInSubtree<MenuScreen>();
    if (menus.empty()) return Fail("watch: there is no menu");
    MenuScreen& menu = *menus.front();
    if (menu.screenState != MenuScreen::allScreenState::menu &&
        menu.screenState != MenuScreen::allScreenState::online)
        return Fail("watch: the main menu or the online screen must show");
    Engine::Scope scope(host_.engine());
    // Pressed only from the main menu; with the online screen already showing, this step is done.
    if (menu.screenState == MenuScreen::allScreenState::menu) menu.OnlineButtonPressed();
    SceneNode* lobbyNode = menu.onlineScreenObject.get();
    OnlineScreen* lobby = lobbyNode ? lobbyNode->GetComponent<OnlineScreen>() : nullptr;
    if (!lobby) return Fail("watch: there is no online screen");
    lobby->WatchMatchButtonPressed();
    // The handler's effect is read from the screen it leaves showing: without the code entry there
    // would be no field to type into.
    if (lobby->currentScreen != OnlineScreen::allPossibleScreen::joinMatch)
        return Fail("watch: the online screen did not open the code entry (no network?)");
    // Emptied first, so that a code left from an earlier try does not run together with this one.
    if (!host_.ClearText() || !host_.Type(args)) return Fail("watch: no field for the code");
    // The command counts as done once this is pressed; whether the match can be watched shows only
    // in later frames or a dump.
    lobby->StartJoinMatchButtonPressed();
    return true;
}

bool ScriptRunner::Dump(std::string_view args) {
    // Tested before Take, so a refused dump uses up none of what is collected between dumps.
    if (!args.empty()) return Fail("dump takes nothing after it");
    out_ << dump_.Take().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
         << std::endl;
    return true;
}

// Goes to err_, which keeps out_ to the JSON lines of dump and history.
bool ScriptRunner::Help(std::string_view) {
    err_ << CommandList() << std::flush;
    return true;
}

// Goes on after a failed line, so one run reports every bad line. The results are not returned
// here; failed_ holds whether any line failed.
void ScriptRunner::RunStream(std::istream& in) {
    std::string line;
    while (std::getline(in, line)) RunLine(line);
}

}  // namespace bv
