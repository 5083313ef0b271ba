#include "match/GameOverUI.h"

#include "match/GameManager.h"
#include "match/GameUI.h"
#include "match/ResultColour.h"
#include "platform/DelayedCall.h"
#include "platform/Engine.h"
#include "platform/SceneNode.h"
#include "shell/AudioManager.h"
#include "shell/PreferenceKeys.h"

namespace bv {

namespace {

void SetShown(const Ref<SceneNode>& node, bool shown) {
    if (SceneNode* n = node.get()) n->SetActive(shown);
}

}  // namespace

GameOverUI::GameOverUI() {
    RegisterOperation("ShowGameOverNoticeUI", &GameOverUI::ShowGameOverNoticeUI);
    RegisterOperation("HideGameOverNotice", &GameOverUI::HideGameOverNotice);
    RegisterOperation("MainMenuButtonPressed", &GameOverUI::MainMenuButtonPressed);
}

void GameOverUI::OnShow() {
    if (shownOnce_) return;
    shownOnce_ = true;
    SetShown(noticeUI, false);
    SetShown(gameOverPanelObject, false);
}

void GameOverUI::ShowGameOverNoticeUI() {
    SetShown(noticeUI, true);
    DelayedCall::Once(*this, "HideGameOverNotice", kNoticeSeconds);
}

void GameOverUI::HideGameOverNotice() { SetShown(noticeUI, false); }

void GameOverUI::SetGameOver(const std::string& playerSeedType) {
    if (GameUI* ui = theGameUI.get()) ui->AllPopupCancelDisabled();
    CountLoss();
    if (AudioManager* audio = theAudioManager.get()) audio->PlayWinLossSfx();
    SetShown(seedImageHolder, false);
    SetShown(disconnectGameOverTextUI, false);
    SetSeedSentence(playerSeedType);
}

void GameOverUI::SetDisconnectGameOver(const std::string& playerSeedType) {
    if (GameUI* ui = theGameUI.get()) ui->AllPopupCancelDisabled();
    CountLoss();
    SetShown(disconnectGameOverTextUI, true);
    SetShown(hopeGameOverText, false);
    if (AudioManager* audio = theAudioManager.get()) audio->PlayWinLossSfx();
    SetShown(seedImageHolder, true);
    SetSeedSentence(playerSeedType);
}

void GameOverUI::CountLoss() {
    // Without a match controller there is nobody to ask; each result then counts.
    if (GameManager* manager = theGameManager.get(); manager && !manager->TakeResultCount()) return;
    UpdatePlayerStats();
}

void GameOverUI::SetSeedSentence(const std::string& playerSeedType) {
    ShowResultColour(playerSeedType, blackSeedImage, whiteSeedImage, seedTypeTextHolder);
}

void GameOverUI::MainMenuButtonPressed() {
    if (AudioManager* audio = theAudioManager.get()) audio->PlayButtonPressedSfx();
    if (GameManager* manager = theGameManager.get()) manager->ResetGameActivities();
}

void GameOverUI::LoadStatsData() {
    PreferenceStore* store = PreferencesOf(*this);
    if (!store) return;
    matchesPlayed = LoadStatistic(*store, prefs::kMatchesPlayed);
}

void GameOverUI::IncrementStatsData() { matchesPlayed += 1; }

void GameOverUI::SaveStatsData() {
    if (PreferenceStore* store = PreferencesOf(*this))
        store->SetFloat(std::string(prefs::kMatchesPlayed), matchesPlayed);
}

void GameOverUI::UpdatePlayerStats() {
    LoadStatsData();
    IncrementStatsData();
    SaveStatsData();
}

void GameOverUI::SetInstanceData(Ref<AudioManager> audioManager) { theAudioManager = audioManager; }

}  // namespace bv
