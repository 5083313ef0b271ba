/*
 * Supplies the steps that a win or loss screen puts together when a match ends. CountResult asks
 * the match controller whether this result may still be counted, then runs load, increment and
 * save, which the derived screen defines. Each scene reference is checked before use, so an
 * unassigned one skips its own step and the rest go on.
 */
#include "match/ResultUI.h"

#include "board/Grid.h"
#include "match/GameManager.h"
#include "match/GameUI.h"
#include "platform/DelayedCall.h"
#include "platform/Engine.h"
#include "platform/SceneNode.h"
#include "platform/TextLabel.h"
#include "shell/AudioManager.h"

namespace bv {

ResultUI::ResultUI() {
    RegisterOperation("MainMenuButtonPressed", &ResultUI::MainMenuButtonPressed);
}

void ResultUI::SetShown(const Ref<SceneNode>& node, bool shown) {
    if (SceneNode* n = node.get()) n->SetActive(shown);
}

void ResultUI::ShowNotice(const std::string& hideOperation) {
    SetShown(noticeUI, true);
    // The hiding runs later by name, so the derived class must have registered `hideOperation`, as
    // WinUI does with "HideWinNotice".
    DelayedCall::Once(*this, hideOperation, kNoticeSeconds);
}

void ResultUI::HideNotice() { SetShown(noticeUI, false); }

void ResultUI::ClosePopups() {
    if (GameUI* ui = theGameUI.get()) ui->AllPopupCancelDisabled();
}

void ResultUI::PlayResultSound() {
    if (AudioManager* audio = theAudioManager.get()) audio->PlayWinLossSfx();
}

void ResultUI::CountResult() {
    // TakeResultCount is asked once per call. With no manager the condition is false and the count
    // goes ahead.
    if (GameManager* manager = theGameManager.get(); manager && !manager->TakeResultCount()) return;
    UpdatePlayerStats();
}

void ResultUI::UpdatePlayerStats() {
    // Loading comes first so that the increment works on the stored totals: a stored 7 becomes 8
    // and 8 is saved.
    LoadStatsData();
    IncrementStatsData();
    SaveStatsData();
}

void ResultUI::ShowColour(const std::string& playerSeedType) {
    if (playerSeedType != "black" && playerSeedType != "white") return;
    const bool black = playerSeedType == "black";
    SetShown(blackSeedImage, black);
    SetShown(whiteSeedImage, !black);
    SceneNode* holder = seedTypeTextHolder.get();
    if (!holder) return;
    const std::string sentence = "With the " + playerSeedType + " seed";
    for (size_t i = 0; i < 2; ++i)
        if (SceneNode* c = holder->Child(i))
            if (auto* text = c->GetComponent<TextLabel>()) text->text = sentence;
}

void ResultUI::ShowReason(const std::string& playerSeedType, const char* disconnection) {
    SceneNode* n = reasonText.get();
    auto* label = n ? n->GetComponent<TextLabel>() : nullptr;
    if (!label) return;
    std::string reason;
    if (disconnection)
        reason = disconnection;
    else if (GameManager* manager = theGameManager.get())
        if (Grid* grid = manager->theGrid.get()) reason = grid->EndReason(playerSeedType);
    // An empty reason is written too, which clears a line left from an earlier result.
    label->text = reason;
}

void ResultUI::MainMenuButtonPressed() {
    if (AudioManager* audio = theAudioManager.get()) audio->PlayButtonPressedSfx();
    if (GameManager* manager = theGameManager.get()) manager->ResetGameActivities();
}

void ResultUI::SetInstanceData(Ref<AudioManager> audioManager) { theAudioManager = audioManager; }

PreferenceStore* ResultUI::Preferences() const {
    Engine* e = engine();
    // A component without an engine of its own falls back to the running one.
    if (!e) e = Engine::Current();
    return e ? &e->preferences() : nullptr;
}

float ResultUI::LoadStatistic(PreferenceStore& store, std::string_view key) {
    const std::string k(key);
    if (store.HasKey(k)) return store.GetFloat(k);
    store.SetFloat(k, 0);
    return 0;
}

}  // namespace bv
