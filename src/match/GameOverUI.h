#pragma once
// The loss screen: a short notice first, then the panel with the caption, the human's colour,
// the loss sound and a button back to the main menu. Each shown loss is counted into the
// played matches, once per match.

#include <string>

#include "platform/Component.h"
#include "platform/Ref.h"

namespace bv {

class AudioManager;
class GameManager;
class GameUI;
class SceneNode;

class GameOverUI : public Component {
  public:
    static constexpr double kNoticeSeconds = 1.0;

    GameOverUI();
    ~GameOverUI() override = default;

    Ref<SceneNode> noticeUI;
    Ref<SceneNode> gameOverPanelObject;
    Ref<SceneNode> seedTypeTextHolder;  // its first two children are text labels
    Ref<SceneNode> seedImageHolder;
    Ref<SceneNode> blackSeedImage;
    Ref<SceneNode> whiteSeedImage;
    Ref<SceneNode> hopeGameOverText;
    Ref<SceneNode> disconnectGameOverTextUI;
    Ref<GameManager> theGameManager;
    Ref<GameUI> theGameUI;
    Ref<AudioManager> theAudioManager;
    float matchesPlayed = 0;

    void ShowGameOverNoticeUI();
    void HideGameOverNotice();
    void SetGameOver(const std::string& playerSeedType);
    void SetDisconnectGameOver(const std::string& playerSeedType);
    void MainMenuButtonPressed();
    void LoadStatsData();
    void IncrementStatsData();
    void SaveStatsData();
    void UpdatePlayerStats();
    void SetInstanceData(Ref<AudioManager> audioManager);

    // The first time the screen becomes active, its notice and panel start hidden.
    void OnShow() override;

  private:
    void SetSeedSentence(const std::string& playerSeedType);
    void CountLoss();
    bool shownOnce_ = false;
};

}  // namespace bv
