/*
 * Pages through the stored matches and opens them as replays. OnShow loads the history into
 * matches_, newest first, and goes back to the first page; Refresh then turns matches_ and page_
 * into row captions and the page line, so a change to either must be followed by it. Row presses
 * and pasted text go to the menu, which answers with a reason or an empty string, and that answer
 * ends up in errorText.
 */
#include "shell/HistoryScreen.h"

#include "platform/Engine.h"
#include "platform/SceneNode.h"
#include "platform/TextInput.h"
#include "platform/TextLabel.h"
#include "shell/MatchHistory.h"
#include "shell/MenuScreen.h"

namespace bv {

namespace {
void SetText(const Ref<TextLabel>& label, const std::string& text) {
    if (TextLabel* l = label.get()) l->text = text;
}
}  // namespace

HistoryScreen::HistoryScreen() {
    RegisterOperation("HistoryOlderPressed", &HistoryScreen::HistoryOlderPressed);
    RegisterOperation("HistoryNewerPressed", &HistoryScreen::HistoryNewerPressed);
    RegisterOperation("OpenPastedReplayPressed", &HistoryScreen::OpenPastedReplayPressed);
    // One operation per row, the row number closed over by value: OpenHistoryEntry0 to
    // OpenHistoryEntry5.
    for (std::size_t i = 0; i < kRows; ++i)
        RegisterOperation("OpenHistoryEntry" + std::to_string(i),
                          [this, i] { OpenHistoryEntry(i); });
}

void HistoryScreen::OnShow() {
    Engine* e = engine();
    if (!e) return;
    std::vector<MatchRecord> oldestFirst = MatchHistory::Load(e->preferences(), e->log());
    // Load returns oldest first, so the reverse iterators put the newest match at index 0.
    matches_.assign(oldestFirst.rbegin(), oldestFirst.rend());
    page_ = 0;
    SetText(errorText, "");
    Refresh();
}

std::string HistoryScreen::RowText(const MatchRecord& r) {
    std::string against = r.mode == "quick" ? "Quick play, " + r.opponent
                                            : "Online, " + (r.opponent.empty() ? "?" : r.opponent);
    std::string colour = r.colour;
    // The shift to upper case holds only for a lower-case ASCII first letter: "white" becomes
    // "White".
    if (!colour.empty()) colour[0] = static_cast<char>(colour[0] - 'a' + 'A');
    // The date needs at least 11 characters, since substr throws when it starts past the end.
    return r.date.substr(0, 10) + " " + r.date.substr(11, 5) + "  " + against + "  " + colour +
           "  " + (r.result == "win" ? "Won" : "Lost");
}

void HistoryScreen::Refresh() {
    // Rounds up: 13 matches give (13 + 5) / 6 = 3 pages. An empty history still counts as one
    // page.
    const std::size_t pages = matches_.empty() ? 1 : (matches_.size() + kRows - 1) / kRows;
    for (std::size_t i = 0; i < kRows; ++i) {
        SceneNode* row = rowObjects[i].get();
        if (!row) continue;
        // Row 2 of page_ 1 shows match 1 * 6 + 2 = 8. Rows past the end are hidden and keep their
        // old caption.
        const std::size_t index = page_ * kRows + i;
        row->SetActive(index < matches_.size());
        if (index >= matches_.size()) continue;
        if (SceneNode* caption = row->Child(0))
            if (auto* label = caption->GetComponent<TextLabel>())
                label->text = RowText(matches_[index]);
    }
    SetText(pageText, matches_.empty()
                          ? "No finished match yet"
                          : "Page " + std::to_string(page_ + 1) + " of " + std::to_string(pages) +
                                ", " + std::to_string(matches_.size()) + " matches");
}

void HistoryScreen::HistoryOlderPressed() {
    // Moves on only if the next page has a first match: with 12 matches, page_ 1 is the last,
    // since 2 * 6 is not below 12.
    if ((page_ + 1) * kRows < matches_.size()) ++page_;
    Refresh();
}

void HistoryScreen::HistoryNewerPressed() {
    if (page_ > 0) --page_;
    Refresh();
}

void HistoryScreen::OpenHistoryEntry(std::size_t row) {
    const std::size_t index = page_ * kRows + row;
    MenuScreen* menu = theMenuScreen.get();
    if (!menu || index >= matches_.size()) return;
    // An empty answer means the replay opened, and it also clears an earlier error.
    SetText(errorText, menu->OpenReplay(matches_[index]));
}

void HistoryScreen::OpenPastedReplayPressed() {
    MenuScreen* menu = theMenuScreen.get();
    TextInput* field = pasteField.get();
    if (!menu || !field) return;
    if (field->text().empty()) {
        SetText(errorText, "Paste a shared replay first");
        return;
    }
    const std::string why = menu->OpenReplayText(field->text());
    SetText(errorText, why.empty() ? "" : "Not a replay: " + why);
}

}  // namespace bv
