#pragma once
// The colour panel before every match: a white and a black button mark the choice, the confirm
// button stores it, builds the board and starts the match.

#include <string>

#include "platform/Component.h"
#include "platform/Ref.h"

namespace bv {

class AudioManager;
class GameManager;
class Grid;
class NetworkManager;
class Player;
class SceneNode;

class SelectSeedUI : public Component {
  public:
    SelectSeedUI();
    ~SelectSeedUI() override = default;

    std::string playerSelectedSeed;  // "white", "black" or "" for none
    // Each colour button: a background Sprite and a Button, and children in order: a sprite, a
    // text label and a marker the quick-play panel keeps hidden.
    Ref<SceneNode> whiteSeedButtonObject;
    Ref<SceneNode> blackSeedButtonObject;
    // The confirm button (an Image and a Button): dimmed while no colour is chosen, so that a
    // confirm that would do nothing looks it.
    Ref<SceneNode> confirmButtonObject;
    Ref<GameManager> theGameManager;
    Ref<AudioManager> theAudioManager;
    Ref<Player> thePlayer;
    Ref<Grid> theGrid;
    Ref<NetworkManager> theNetworkManager;

    virtual void WhiteSeedButtonPressed();
    virtual void BlackSeedButtonPressed();
    virtual void SubmitSeedType();
    void ResetSeedButtonColor();
    void SetGridProperties();
    void SetSelectingSeed();
    void SetInstanceData(Ref<AudioManager> audioManager, Ref<NetworkManager> networkManager);

    // The first time the panel shows, both buttons start unchosen.
    void OnShow() override;

  protected:
    // Dims the confirm button while no colour is chosen, lights it once one is; call after
    // each change of `playerSelectedSeed`.
    void ShowWhetherChosen();

  private:
    void ResetButton(SceneNode* button);
    bool shownOnce_ = false;
};

}  // namespace bv
