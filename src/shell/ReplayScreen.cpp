/*
 * Steps through the positions of one recorded match on the board, and writes and reads the text by
 * which a replay is shared. Open fills record_ and positions_ together, and the stepping methods
 * work from that pair. Show is where step_ changes and where board, marker and labels are redrawn,
 * so the buttons and the timer all go through it. SetPlaying owns the timer, and the stepping
 * buttons stop it before they move. LinkOf and FindReplayLine are counterparts: what one
 * percent-encodes, the other decodes.
 */
#include "shell/ReplayScreen.h"

#include "board/Grid.h"
#include "platform/DelayedCall.h"
#include "platform/DeviceServices.h"
#include "platform/Engine.h"
#include "platform/TextLabel.h"
#include "shell/MenuScreen.h"

namespace bv {

namespace {

void SetText(const Ref<TextLabel>& label, const std::string& text) {
    if (TextLabel* l = label.get()) l->text = text;
}

// Changes only an ASCII lower-case first letter: "white" becomes "White", while an empty word
// comes back as it is.
std::string Capitalised(std::string_view word) {
    std::string s(word);
    if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

// In a "quick" match the opponent field is put in brackets after "the computer", so "expert" gives
// "the computer (expert)".
std::string Opponent(const MatchRecord& r) {
    if (r.mode == "quick") return "the computer (" + r.opponent + ")";
    return r.opponent.empty() ? "another player" : r.opponent;
}

// The characters a URI may carry unescaped. The explicit ranges do not depend on the locale, as
// isalnum would.
bool Unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Returns -1 for anything but a hex digit; FindReplayLine tests for that before it decodes.
int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

ReplayScreen::ReplayScreen() {
    RegisterOperation("ReplayFirstPressed", &ReplayScreen::ReplayFirstPressed);
    RegisterOperation("ReplayPreviousPressed", &ReplayScreen::ReplayPreviousPressed);
    RegisterOperation("ReplayPlayPressed", &ReplayScreen::ReplayPlayPressed);
    RegisterOperation("ReplayNextPressed", &ReplayScreen::ReplayNextPressed);
    RegisterOperation("ReplayLastPressed", &ReplayScreen::ReplayLastPressed);
    RegisterOperation("ReplaySharePressed", &ReplayScreen::ReplaySharePressed);
    RegisterOperation("ReplayBackPressed", &ReplayScreen::ReplayBackPressed);
    // SetPlaying gives the timer this same name as a string, so the two must stay equal.
    RegisterOperation("ReplayPlayStep", &ReplayScreen::ReplayPlayStep);
}

std::string ReplayScreen::Open(const MatchRecord& record) {
    std::vector<BoardModel> positions;
    // Rebuilt into a local, so a record that fails leaves the replay already open untouched.
    if (std::string e = record.Rebuild(positions); !e.empty()) return e;
    record_ = record;
    positions_ = std::move(positions);
    // Places the board where it stands on the screen, as a match sets it up.
    if (Grid* grid = theGrid.get()) grid->SetGridStartConditions();
    SetText(titleText, Capitalised(record_.colour) + " against " + Opponent(record_) + ", " +
                           record_.date.substr(0, 10));
    // Stops a timer left from an earlier replay, which would otherwise step through the new one.
    SetPlaying(false);
    Show(0);
    return "";
}

// Clamps the step, so callers may ask for one past the end: with 40 moves there are 41 positions,
// and step 41 becomes 40.
void ReplayScreen::Show(std::size_t step) {
    if (positions_.empty()) return;
    step_ = std::min(step, Steps());
    Grid* grid = theGrid.get();
    if (grid) {
        grid->SetPosition(positions_[step_]);
        std::optional<Grid::MoveEnds> last;
        // Position n is the board after move n, which is moves[n - 1]. At step 0 no move led here,
        // so MarkMove gets an empty value.
        if (step_ > 0) {
            const MatchRecord::Move& m = record_.moves[step_ - 1];
            last = Grid::MoveEnds{m.from.x, m.from.y, m.to.x, m.to.y};
        }
        grid->MarkMove(last);
    }
    SetText(moveText, step_ == 0
                          ? "Start, " + std::to_string(Steps()) + " moves"
                          : "Move " + std::to_string(step_) + " of " + std::to_string(Steps()));
    // Before the end, step_ is also the index of the move to come, so MoverOf names who plays
    // next. At the end there is no such move and the result takes its place.
    if (step_ < Steps()) {
        SetText(turnText, Capitalised(ColourName(record_.MoverOf(step_))) + " to move");
    } else {
        const std::string line = record_.ResultLine(positions_.back());
        SetText(turnText, std::string(record_.result == "win" ? "Won" : "Lost") +
                              (line.empty() ? "" : ": " + line));
    }
}

void ReplayScreen::SetPlaying(bool playing) {
    playing_ = playing;
    // Cancelled even when starting, so that two timers never run side by side.
    DelayedCall::CancelAll(*this);
    if (playing_) DelayedCall::Repeating(*this, "ReplayPlayStep", kPlaySeconds, kPlaySeconds);
    SetText(playCaption, playing_ ? "Pause" : "Play");
}

void ReplayScreen::ReplayFirstPressed() {
    SetPlaying(false);
    Show(0);
}

void ReplayScreen::ReplayPreviousPressed() {
    SetPlaying(false);
    // step_ is unsigned: at 0 the subtraction would wrap to a huge number, which Show would clamp
    // to the last move.
    if (step_ > 0) Show(step_ - 1);
}

void ReplayScreen::ReplayPlayPressed() {
    if (playing_) {
        SetPlaying(false);
        return;
    }
    // Play from the start again once the end is reached.
    if (step_ >= Steps()) Show(0);
    // A record without moves has nothing to play, so the caption stays "Play".
    SetPlaying(Steps() > 0);
}

void ReplayScreen::ReplayPlayStep() {
    if (step_ >= Steps()) {
        SetPlaying(false);
        return;
    }
    Show(step_ + 1);
    // Stops as soon as the last position shows, so the caption does not say "Pause" for another
    // interval.
    if (step_ >= Steps()) SetPlaying(false);
}

void ReplayScreen::ReplayNextPressed() {
    SetPlaying(false);
    Show(step_ + 1);
}

void ReplayScreen::ReplayLastPressed() {
    SetPlaying(false);
    Show(Steps());
}

void ReplayScreen::ReplaySharePressed() {
    Engine* e = engine();
    MenuScreen* menu = theMenuScreen.get();
    // No positions means no record has been opened, so there is nothing to share.
    if (!e || positions_.empty()) return;
    e->share().ShareText("Brimvale replay", ShareText(record_, menu ? menu->PageAddress() : ""),
                         "Share this replay");
}

void ReplayScreen::ReplayBackPressed() {
    // Stopped first, so the timer does not go on stepping once the replay is closed.
    SetPlaying(false);
    if (MenuScreen* menu = theMenuScreen.get()) menu->CloseReplay();
}

std::string ReplayScreen::LinkOf(const MatchRecord& record, const std::string& pageAddress) {
    static const char* hex = "0123456789ABCDEF";
    std::string link = pageAddress + "#replay=";
    // The bytes are taken as unsigned so that c >> 4 stays within 0 to 15 as an index. A space,
    // 0x20, gives digits 2 and 0, hence "%20"; a plus becomes "%2B", which keeps it apart from the
    // '+' that FindReplayLine reads as a space.
    for (unsigned char c : record.Encode()) {
        if (Unreserved(c)) {
            link.push_back(static_cast<char>(c));
        } else {
            link.push_back('%');
            link.push_back(hex[c >> 4]);
            link.push_back(hex[c & 15]);
        }
    }
    return link;
}

std::string ReplayScreen::ShareText(const MatchRecord& record, const std::string& pageAddress) {
    std::string text = "A Brimvale match to replay:\n" + record.Encode() + "\n";
    // With a link present, FindReplayLine reads the replay from the link; without one it finds the
    // record's own line.
    if (!pageAddress.empty()) text += LinkOf(record, pageAddress) + "\n";
    return text;
}

std::string ReplayScreen::FindReplayLine(const std::string& text) {
    const std::size_t mark = text.find("#replay=");
    if (mark != std::string::npos) {
        std::string out;
        // 8 is the length of "#replay=".
        for (std::size_t i = mark + 8; i < text.size(); ++i) {
            const char c = text[i];
            // The link ends here, so words that follow it in a pasted message are not taken in.
            if (c == '\n' || c == '\r' || c == ' ' || c == '&' || c == '#') break;
            // "%2B" gives 2 * 16 + 11 = 43, a '+', which is pushed directly and so is not turned
            // into a space. A '%' without two hex digits after it is kept as it stands.
            if (c == '%' && i + 2 < text.size() && Hex(text[i + 1]) >= 0 && Hex(text[i + 2]) >= 0) {
                out.push_back(static_cast<char>(Hex(text[i + 1]) * 16 + Hex(text[i + 2])));
                i += 2;
            } else if (c == '+') {
                out.push_back(' ');
            } else {
                out.push_back(c);
            }
        }
        return out;
    }
    std::size_t start = 0;
    // start may equal the size, where substr gives an empty line; the next start lies beyond the
    // size and ends the loop.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        std::size_t lead = line.find_first_not_of(' ');
        // Leading spaces are skipped for the test and dropped from the result.
        if (lead != std::string::npos && line.compare(lead, 2, "BV") == 0) return line.substr(lead);
        start = end + 1;
    }
    return text;
}

}  // namespace bv
