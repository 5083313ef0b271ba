#include "match/WinUI.h"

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

WinUI::WinUI() {
    RegisterOperation("ShowWinNotice", &WinUI::ShowWinNotice);
    RegisterOperation("HideWinNotice", &WinUI::HideWinNotice);
    RegisterOperation("MainMenuButtonPressed", &WinUI::MainMenuButtonPressed);
}

void WinUI::OnShow() {
    if (shownOnce_) return;
    shownOnce_ = true;
    SetShown(noticeUI, false);
    SetShown(disconnectWinText, false);
    SetShown(successWinText, false);
    SetShown(winPanelObject, false);
}

void WinUI::ShowWinNotice() {
    SetShown(noticeUI, true);
    DelayedCall::Once(*this, "HideWinNotice", kNoticeSeconds);
}

void WinUI::HideWinNotice() { SetShown(noticeUI, false); }

void WinUI::SetWinner(const std::string& playerSeedType) {
    if (GameUI* ui = theGameUI.get()) ui->AllPopupCancelDisabled();
    SetShown(successWinText, true);
    SetShown(disconnectWinText, false);
    if (AudioManager* audio = theAudioManager.get()) audio->PlayWinLossSfx();
    SetShown(seedImageHolder, false);
    CountWin();
    SetSeedSentence(playerSeedType);
}

void WinUI::SetDisconnectWinner(const std::string& playerSeedType) {
    if (GameUI* ui = theGameUI.get()) ui->AllPopupCancelDisabled();
    SetShown(disconnectWinText, true);
    SetShown(successWinText, false);
    if (AudioManager* audio = theAudioManager.get()) audio->PlayWinLossSfx();
    CountWin();
    SetShown(seedImageHolder, true);
    SetSeedSentence(playerSeedType);
}

void WinUI::CountWin() {
    // Without a match controller there is nobody to ask; each result then counts.
    if (GameManager* manager = theGameManager.get(); manager && !manager->TakeResultCount()) return;
    UpdatePlayerStats();
}

void WinUI::SetSeedSentence(const std::string& playerSeedType) {
    ShowResultColour(playerSeedType, blackSeedImage, whiteSeedImage, seedTypeTextHolder);
}

void WinUI::MainMenuButtonPressed() {
    if (AudioManager* audio = theAudioManager.get()) audio->PlayButtonPressedSfx();
    if (GameManager* manager = theGameManager.get()) manager->ResetGameActivities();
}

void WinUI::LoadStatsData() {
    PreferenceStore* store = PreferencesOf(*this);
    if (!store) return;
    matchesPlayed = LoadStatistic(*store, prefs::kMatchesPlayed);
    matchesWon = LoadStatistic(*store, prefs::kMatchesWon);
}

void WinUI::IncrementStatsData() {
    matchesWon += 1;
    matchesPlayed += 1;
}

void WinUI::SaveStatsData() {
    PreferenceStore* store = PreferencesOf(*this);
    if (!store) return;
    store->SetFloat(std::string(prefs::kMatchesPlayed), matchesPlayed);
    store->SetFloat(std::string(prefs::kMatchesWon), matchesWon);
}

void WinUI::UpdatePlayerStats() {
    LoadStatsData();
    IncrementStatsData();
    SaveStatsData();
}

void WinUI::SetInstanceData(Ref<AudioManager> audioManager) { theAudioManager = audioManager; }

}  // namespace bv
