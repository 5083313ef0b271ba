#pragma once
// The win screen: a short notice first, then the panel with the caption, the human's colour,
// the win sound and a button back to the main menu. Each shown win is counted into the
// statistics (played and won), once per match.

#include <string>

#include "platform/Component.h"
#include "platform/Ref.h"

namespace bv {

class AudioManager;
class GameManager;
class GameUI;
class SceneNode;

class WinUI : public Component {
  public:
    static constexpr double kNoticeSeconds = 1.0;

    WinUI();
    ~WinUI() override = default;

    Ref<SceneNode> noticeUI;
    Ref<SceneNode> winPanelObject;
    Ref<SceneNode> disconnectWinText;
    Ref<SceneNode> successWinText;
    Ref<SceneNode> seedTypeTextHolder;  // its first two children are text labels
    Ref<SceneNode> seedImageHolder;
    Ref<SceneNode> blackSeedImage;
    Ref<SceneNode> whiteSeedImage;
    Ref<GameManager> theGameManager;
    Ref<AudioManager> theAudioManager;
    Ref<GameUI> theGameUI;
    float matchesWon = 0;
    float matchesPlayed = 0;

    void ShowWinNotice();
    void HideWinNotice();
    void SetWinner(const std::string& playerSeedType);
    void SetDisconnectWinner(const std::string& playerSeedType);
    void MainMenuButtonPressed();
    void LoadStatsData();
    void IncrementStatsData();
    void SaveStatsData();
    void UpdatePlayerStats();
    void SetInstanceData(Ref<AudioManager> audioManager);

    // The first time the screen becomes active, its notice, captions and panel start hidden.
    void OnShow() override;

  private:
    void SetSeedSentence(const std::string& playerSeedType);
    void CountWin();
    bool shownOnce_ = false;
};

}  // namespace bv
