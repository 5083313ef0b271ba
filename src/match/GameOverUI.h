#pragma once
// The loss screen: a short notice first, then the panel with the caption, the human's colour,
// the loss sound and a button back to the main menu. Each shown loss is counted into the
// played matches, once per match.

#include <string>

#include "match/ResultUI.h"

namespace bv {

class GameOverUI : public ResultUI {
  public:
    GameOverUI();
    ~GameOverUI() override = default;

    Ref<SceneNode> gameOverPanelObject;
    Ref<SceneNode> hopeGameOverText;
    Ref<SceneNode> disconnectGameOverTextUI;

    void ShowGameOverNoticeUI();
    void HideGameOverNotice();
    void SetGameOver(const std::string& playerSeedType);
    void SetDisconnectGameOver(const std::string& playerSeedType);
    void LoadStatsData() override;
    void IncrementStatsData() override;
    void SaveStatsData() override;

    // The first time the screen becomes active, its notice and panel start hidden.
    void OnShow() override;

  private:
    bool shownOnce_ = false;
};

}  // namespace bv
