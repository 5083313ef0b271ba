/*
 * Shows a lost match and counts it into the played matches. SetGameOver serves a loss on the board
 * and SetDisconnectGameOver a lost connection; both close the pop-ups, count the result, play the
 * sound and then set the colour and the reason. The statistics overrides supply the one figure a
 * loss changes.
 */
#include "match/GameOverUI.h"

#include "match/MatchRecord.h"
#include "platform/PreferenceStore.h"
#include "platform/SceneNode.h"
#include "shell/PreferenceKeys.h"

namespace bv {

GameOverUI::GameOverUI() {
    RegisterOperation("ShowGameOverNoticeUI", &GameOverUI::ShowGameOverNoticeUI);
    RegisterOperation("HideGameOverNotice", &GameOverUI::HideGameOverNotice);
}

void GameOverUI::OnShow() {
    // Later activations must leave the notice and the panel as they are, or showing the screen
    // again would hide a panel already open.
    if (shownOnce_) return;
    shownOnce_ = true;
    SetShown(noticeUI, false);
    SetShown(gameOverPanelObject, false);
}

void GameOverUI::ShowGameOverNoticeUI() { ShowNotice("HideGameOverNotice"); }

void GameOverUI::HideGameOverNotice() { HideNotice(); }

void GameOverUI::SetGameOver(const std::string& playerSeedType) {
    ClosePopups();
    CountResult(playerSeedType, false, false);
    PlayResultSound();
    SetShown(seedImageHolder, false);
    SetShown(disconnectGameOverTextUI, false);
    ShowColour(playerSeedType);
    ShowReason(playerSeedType);
}

void GameOverUI::SetDisconnectGameOver(const std::string& playerSeedType) {
    ClosePopups();
    CountResult(playerSeedType, false, true);
    SetShown(disconnectGameOverTextUI, true);
    SetShown(hopeGameOverText, false);
    PlayResultSound();
    SetShown(seedImageHolder, true);
    ShowColour(playerSeedType);
    ShowReason(playerSeedType, MatchRecord::kConnectionLostLine);
}

// Without a preference store the figure in memory stays as it was.
void GameOverUI::LoadStatsData() {
    if (PreferenceStore* store = Preferences())
        matchesPlayed = LoadStatistic(*store, prefs::kMatchesPlayed);
}

// A loss adds to the matches played and leaves the matches won alone.
void GameOverUI::IncrementStatsData() { matchesPlayed += 1; }

void GameOverUI::SaveStatsData() {
    if (PreferenceStore* store = Preferences())
        store->SetFloat(std::string(prefs::kMatchesPlayed), matchesPlayed);
}

}  // namespace bv
