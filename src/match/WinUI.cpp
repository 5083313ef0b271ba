/*
 * Shows a won match and adds it to the statistics. SetWinner serves a win on the board and
 * SetDisconnectWinner one by the opponent leaving; both pick the caption, count the result and
 * then fill in colour and reason. CountResult in ResultUI calls back into the load, increment and
 * save methods here, which work on the played and won fields.
 */
#include "match/WinUI.h"

#include "match/MatchRecord.h"
#include "platform/PreferenceStore.h"
#include "platform/SceneNode.h"
#include "shell/PreferenceKeys.h"

namespace bv {

WinUI::WinUI() {
    RegisterOperation("ShowWinNotice", &WinUI::ShowWinNotice);
    RegisterOperation("HideWinNotice", &WinUI::HideWinNotice);
}

void WinUI::OnShow() {
    if (shownOnce_) return;
    shownOnce_ = true;
    SetShown(noticeUI, false);
    SetShown(disconnectWinText, false);
    SetShown(successWinText, false);
    SetShown(winPanelObject, false);
}

void WinUI::ShowWinNotice() { ShowNotice("HideWinNotice"); }

void WinUI::HideWinNotice() { HideNotice(); }

void WinUI::SetWinner(const std::string& playerSeedType) {
    ClosePopups();
    SetShown(successWinText, true);
    SetShown(disconnectWinText, false);
    PlayResultSound();
    SetShown(seedImageHolder, false);
    CountResult(playerSeedType, true, false);
    ShowColour(playerSeedType);
    ShowReason(playerSeedType);
}

void WinUI::SetDisconnectWinner(const std::string& playerSeedType) {
    ClosePopups();
    SetShown(disconnectWinText, true);
    SetShown(successWinText, false);
    PlayResultSound();
    // The last argument makes the history record "left", in agreement with the line ShowReason
    // writes below.
    CountResult(playerSeedType, true, true);
    SetShown(seedImageHolder, true);
    ShowColour(playerSeedType);
    ShowReason(playerSeedType, MatchRecord::kOpponentLeftLine);
}

void WinUI::LoadStatsData() {
    PreferenceStore* store = Preferences();
    // Without a store the fields keep their values, and SaveStatsData likewise writes nothing.
    if (!store) return;
    matchesPlayed = LoadStatistic(*store, prefs::kMatchesPlayed);
    matchesWon = LoadStatistic(*store, prefs::kMatchesWon);
}

void WinUI::IncrementStatsData() {
    matchesWon += 1;
    matchesPlayed += 1;
}

void WinUI::SaveStatsData() {
    PreferenceStore* store = Preferences();
    if (!store) return;
    store->SetFloat(std::string(prefs::kMatchesPlayed), matchesPlayed);
    store->SetFloat(std::string(prefs::kMatchesWon), matchesWon);
}

}  // namespace bv
