/*
 * Fills in the parts a win and a loss screen share and does the bookkeeping of a finished match. A
 * derived screen calls CountResult, which asks the match controller whether this result may still
 * be counted, then runs the load, increment and save steps that the derived class supplies, and
 * last builds a MatchRecord for the history. Scene references may be empty; a helper then leaves
 * its part undone.
 */
#include "match/ResultUI.h"

#include "board/Grid.h"
#include "match/GameManager.h"
#include "match/GameUI.h"
#include "match/MatchRecord.h"
#include "platform/DelayedCall.h"
#include "platform/DeviceServices.h"
#include "platform/Engine.h"
#include "platform/SceneNode.h"
#include "platform/TextLabel.h"
#include "shell/AudioManager.h"
#include "shell/GameAutoloader.h"
#include "shell/MatchHistory.h"

namespace bv {

ResultUI::ResultUI() {
    RegisterOperation("MainMenuButtonPressed", &ResultUI::MainMenuButtonPressed);
}

void ResultUI::SetShown(const Ref<SceneNode>& node, bool shown) {
    if (SceneNode* n = node.get()) n->SetActive(shown);
}

// The hiding goes by name, so the derived screen must have registered `hideOperation`, as WinUI
// does with "HideWinNotice".
void ResultUI::ShowNotice(const std::string& hideOperation) {
    SetShown(noticeUI, true);
    DelayedCall::Once(*this, hideOperation, kNoticeSeconds);
}

void ResultUI::HideNotice() { SetShown(noticeUI, false); }

void ResultUI::ClosePopups() {
    if (GameUI* ui = theGameUI.get()) ui->AllPopupCancelDisabled();
}

void ResultUI::PlayResultSound() {
    if (AudioManager* audio = theAudioManager.get()) audio->PlayWinLossSfx();
}

void ResultUI::CountResult(const std::string& playerSeedType, bool won, bool disconnected) {
    // A refusal returns before both steps, so the statistics and the history leave out the same
    // repeated result. With no match controller the check is skipped: the statistics still count,
    // but RecordMatch finds no grid and adds nothing.
    if (GameManager* manager = theGameManager.get(); manager && !manager->TakeResultCount()) return;
    UpdatePlayerStats();
    RecordMatch(playerSeedType, won, disconnected);
}

void ResultUI::RecordMatch(const std::string& playerSeedType, bool won, bool disconnected) {
    GameManager* manager = theGameManager.get();
    Grid* grid = manager ? manager->theGrid.get() : nullptr;
    Engine* e = engine();
    if (!e) e = Engine::Current();
    // A record is rebuilt from its moves alone, so a board whose moves do not reach back to the
    // start gives none.
    if (!grid || !e || !grid->MovesFromStart()) return;
    const std::string& type = GameAutoloader::GetInstance().gameType;
    MatchRecord r;
    r.date = MatchRecord::DateOf(e->device().UnixTime());
    if (type == "offline") {
        r.mode = "quick";
        r.opponent = manager->enemyDifficulty;
    } else if (type == "online") {
        r.mode = "online";
        if (GameUI* ui = theGameUI.get()) r.opponent = ui->OpponentPlateName();
    } else {
        return;
    }
    r.colour = playerSeedType;
    r.result = won ? "win" : "loss";
    // A result the other device reported comes with no scan of this board's own: the board
    // still tells why.
    BoardModel::EndReason why = grid->LastResult().reason;
    if (why == BoardModel::EndReason::none)
        why = grid->Model().ScanFor(ColourFromName(playerSeedType)).reason;
    // A disconnection outranks whatever the board says: a win then gives "left" and a loss "lost".
    // Otherwise the board's reason decides. With none, a quick win becomes "conceded", while an
    // online win or any loss reaches the last return and is not recorded, since no reason of the
    // notation fits it.
    if (disconnected)
        r.reason = won ? "left" : "lost";
    else if (why == BoardModel::EndReason::heightSix)
        r.reason = "six";
    else if (why == BoardModel::EndReason::noMove)
        r.reason = "nomove";
    else if (won && r.mode == "quick")
        r.reason = "conceded";  // the computer found no move it would make
    else
        return;
    for (const Grid::MoveEnds& m : grid->MovesOfMatch())
        r.moves.push_back({{m.fromX, m.fromY}, {m.toX, m.toY}});
    MatchHistory::Add(e->preferences(), e->log(), r);
}

// Loading must come first, because the increment works on the member fields and the save writes
// them back as totals. In WinUI, with 7 wins stored and the field still 0, the load makes it 7 and
// the save stores 8; without the load it would store 1.
void ResultUI::UpdatePlayerStats() {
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
    // Written even when no reason was found, so the line of an earlier match does not stay on the
    // screen.
    label->text = reason;
}

void ResultUI::MainMenuButtonPressed() {
    if (AudioManager* audio = theAudioManager.get()) audio->PlayButtonPressedSfx();
    if (GameManager* manager = theGameManager.get()) manager->ResetGameActivities();
}

void ResultUI::SetInstanceData(Ref<AudioManager> audioManager) { theAudioManager = audioManager; }

PreferenceStore* ResultUI::Preferences() const {
    Engine* e = engine();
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
