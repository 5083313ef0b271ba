#pragma once
// The history screen: the finished matches of this device, newest first, a page of rows at a
// time, each opening its replay; and a field to paste a shared replay (its text or its link)
// into, whose errors show in a line and store nothing.

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "match/MatchRecord.h"
#include "platform/Component.h"
#include "platform/Ref.h"

namespace bv {

class MenuScreen;
class SceneNode;
class TextInput;
class TextLabel;

class HistoryScreen : public Component {
  public:
    static constexpr std::size_t kRows = 6;

    HistoryScreen();

    Ref<MenuScreen> theMenuScreen;
    std::array<Ref<SceneNode>, kRows> rowObjects;  // buttons; their caption is the first child
    Ref<TextLabel> pageText;
    Ref<TextLabel> errorText;
    Ref<TextInput> pasteField;

    void OnShow() override;

    void HistoryOlderPressed();
    void HistoryNewerPressed();
    void OpenPastedReplayPressed();
    void OpenHistoryEntry(std::size_t row);

    // Newest first, as the rows show them.
    const std::vector<MatchRecord>& Matches() const { return matches_; }
    std::size_t Page() const { return page_; }
    // One row's text: "2027-01-01 00:00  Quick play, expert  White  Won".
    static std::string RowText(const MatchRecord& record);

  private:
    void Refresh();

    std::vector<MatchRecord> matches_;
    std::size_t page_ = 0;
};

}  // namespace bv
