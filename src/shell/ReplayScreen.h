#pragma once
// The replay of one match of the history (or one shared with this device) on the real board:
// the first move, the previous, play and pause, the next and the last, the last-move marker
// and, at the end, the result line as the match showed it. The positions are rebuilt by the
// rules from the moves alone when the replay opens; nothing on the board takes a touch.

#include <cstddef>
#include <string>
#include <vector>

#include "board/BoardModel.h"
#include "match/MatchRecord.h"
#include "platform/Component.h"
#include "platform/Ref.h"

namespace bv {

class Grid;
class MenuScreen;
class TextLabel;

class ReplayScreen : public Component {
  public:
    // Seconds between two moves while the replay plays.
    static constexpr double kPlaySeconds = 1.0;

    ReplayScreen();

    Ref<Grid> theGrid;
    Ref<MenuScreen> theMenuScreen;
    Ref<TextLabel> titleText;    // who played whom
    Ref<TextLabel> moveText;     // "Move 3 of 40"
    Ref<TextLabel> turnText;     // whose move comes next, or the result at the end
    Ref<TextLabel> playCaption;  // "Play" or "Pause"

    // Opens the match at its start. Empty when it rebuilt, otherwise why not (nothing shows).
    std::string Open(const MatchRecord& record);

    void ReplayFirstPressed();
    void ReplayPreviousPressed();
    void ReplayPlayPressed();
    void ReplayNextPressed();
    void ReplayLastPressed();
    void ReplaySharePressed();
    void ReplayBackPressed();
    void ReplayPlayStep();

    const MatchRecord& Record() const { return record_; }
    // 0 at the start, the number of moves at the end.
    std::size_t Step() const { return step_; }
    std::size_t Steps() const { return positions_.empty() ? 0 : positions_.size() - 1; }
    bool Playing() const { return playing_; }
    const BoardModel& Position() const { return positions_.at(step_); }

    // The text a shared replay carries: a line saying what it is, the replay's line, and the
    // link to the browser page that opens it (when `pageAddress` is known).
    static std::string ShareText(const MatchRecord& record, const std::string& pageAddress);
    // The link that opens `record` on the page at `pageAddress` (http://host:port/).
    static std::string LinkOf(const MatchRecord& record, const std::string& pageAddress);
    // The replay's line in a pasted text, a link or a file: the first "BV" line, or the part
    // after "#replay=" (percent-decoded). The text itself when neither is found.
    static std::string FindReplayLine(const std::string& text);

  private:
    void Show(std::size_t step);
    void SetPlaying(bool playing);

    MatchRecord record_;
    std::vector<BoardModel> positions_;
    std::size_t step_ = 0;
    bool playing_ = false;
};

}  // namespace bv
