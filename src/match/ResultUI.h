#pragma once
// What the win and loss screens have in common: the short notice, the sentence and picture of
// the human's colour, the result sound, the statistics count and the button back to the main
// menu. Each screen adds its captions and what it counts.

#include <string>
#include <string_view>

#include "platform/Component.h"
#include "platform/Ref.h"

namespace bv {

class AudioManager;
class GameManager;
class GameUI;
class PreferenceStore;
class SceneNode;

class ResultUI : public Component {
  public:
    static constexpr double kNoticeSeconds = 1.0;

    ~ResultUI() override = default;

    Ref<SceneNode> noticeUI;
    Ref<SceneNode> seedTypeTextHolder;  // its first two children are text labels
    Ref<SceneNode> seedImageHolder;
    Ref<SceneNode> blackSeedImage;
    Ref<SceneNode> whiteSeedImage;
    Ref<SceneNode> reasonText;  // a text label: the line saying why the match ended
    Ref<GameManager> theGameManager;
    Ref<AudioManager> theAudioManager;
    Ref<GameUI> theGameUI;
    float matchesPlayed = 0;

    void MainMenuButtonPressed();
    void SetInstanceData(Ref<AudioManager> audioManager);

    virtual void LoadStatsData() = 0;
    virtual void IncrementStatsData() = 0;
    virtual void SaveStatsData() = 0;
    void UpdatePlayerStats();

  protected:
    ResultUI();

    // Shows the notice and hides it again after kNoticeSeconds through `hideOperation`.
    void ShowNotice(const std::string& hideOperation);
    void HideNotice();
    void ClosePopups();
    void PlayResultSound();
    // Counts the result once per match (each call counts without a match controller), and
    // keeps the match in the history.
    void CountResult(const std::string& playerSeedType, bool won, bool disconnected);
    // Adds the match just finished to the history.
    void RecordMatch(const std::string& playerSeedType, bool won, bool disconnected);
    // Shows the picture of "black" or "white", hides the other, and writes "With the <colour>
    // seed" into the first two labels of `seedTypeTextHolder`. Any other colour changes nothing.
    void ShowColour(const std::string& playerSeedType);
    // Writes why the match ended into `reasonText`: the board's reason, or `disconnection` for a
    // result by disconnection (when given).
    void ShowReason(const std::string& playerSeedType, const char* disconnection = nullptr);

    static void SetShown(const Ref<SceneNode>& node, bool shown);
    // The preference store of this component's engine (or the running one); null outside one.
    PreferenceStore* Preferences() const;
    // Reads a statistic, or takes an absent one as 0 and stores that 0.
    static float LoadStatistic(PreferenceStore& store, std::string_view key);
};

}  // namespace bv
