#pragma once
// The win screen: a short notice first, then the panel with the caption, the human's colour,
// the win sound and a button back to the main menu. Each shown win is counted into the
// statistics (played and won), once per match.

#include <string>

#include "match/ResultUI.h"

namespace bv {

class WinUI : public ResultUI {
  public:
    WinUI();
    ~WinUI() override = default;

    Ref<SceneNode> winPanelObject;
    Ref<SceneNode> disconnectWinText;
    Ref<SceneNode> successWinText;
    float matchesWon = 0;

    void ShowWinNotice();
    void HideWinNotice();
    void SetWinner(const std::string& playerSeedType);
    void SetDisconnectWinner(const std::string& playerSeedType);
    void LoadStatsData() override;
    void IncrementStatsData() override;
    void SaveStatsData() override;

    // The first time the screen becomes active, its notice, captions and panel start hidden.
    void OnShow() override;

  private:
    bool shownOnce_ = false;
};

}  // namespace bv
