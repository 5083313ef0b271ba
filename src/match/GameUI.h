#pragma once
// The controls over the board during a match: the two name plates, the hint and seeds buttons,
// and five buttons (main menu, rate us, restart, back, close) that each ask for a confirmation
// in a pop-up before they act. At most one pop-up is open at a time.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Component.h"
#include "platform/Ref.h"
#include "platform/Types.h"

namespace bv {

class AudioManager;
class GameManager;
class SceneNode;

// The store page of the app: the rate-us confirmation opens kStorePageUriPrefix followed by
// the package identifier.
inline constexpr std::string_view kStorePackageIdentifier = "com.brimvale.game";
inline constexpr std::string_view kStorePageUriPrefix = "market://details?id=";

class GameUI : public Component {
  public:
    enum class allPossiblePopup : int32_t {
        idle = 0,
        restart = 1,
        rateUs = 2,
        mainMenu = 3,
        close = 4,
        back = 5,
    };

    // A colour picture for a name plate: the picture's name and its tint.
    struct SeedPicture {
        std::string picture;
        Color color;
    };

    GameUI();
    ~GameUI() override = default;

    Ref<GameManager> theGameManager;
    Ref<SceneNode> playerBoardDataObject;  // child 0: name text, child 1: colour sprite
    Ref<SceneNode> enemyBoardDataObject;   // child 0: colour sprite, child 1: name text
    Ref<AudioManager> theAudioManager;
    SeedPicture whiteSeedUIImage;
    SeedPicture blackSeedUIImage;
    Ref<SceneNode> restartPopupObject;
    Ref<SceneNode> rateUsPopupObject;
    Ref<SceneNode> mainMenuPopupObject;
    Ref<SceneNode> closePopupObject;
    Ref<SceneNode> backPopupObject;
    allPossiblePopup currentPopup = allPossiblePopup::idle;

    // The on-enable hook: every time the controls show, no pop-up is open.
    void OnShow() override;

    void MainMenuButtonPressed();
    void RateUsButtonPressed();
    virtual void RestartButtonPressed();
    void BackButtonPressed();
    void CloseButtonPressed();
    void HintsButtonPressed();
    void SeedsButtonPressed();

    void MainMenuPopup();
    void RateUsPopup();
    void RestartPopup();
    void BackPopup();
    void ClosePopup();

    virtual void MainMenuConfirmedPressed();
    void RateUsConfirmedPressed();
    virtual void RestartConfirmedPressed();
    virtual void BackConfirmedPressed();
    void CloseConfirmedPressed();

    void DisablePopUpsOnLoad();
    void AllPopupCancelDisabled();
    void SetBoardUIData(const std::string& playerSeedType);
    void SetPlayerNameUI();
    void EnableSelf();
    void DisableSelf();
    void SetInstanceData(Ref<AudioManager> audioManager);
    // The name on the opponent's plate: kept after the opponent has left the room.
    std::string OpponentPlateName() const;

  protected:
    // A pop-up opener may act: a playing state, no pop-up open, interaction allowed.
    bool PopupGateOpen() const;
    void PlayButtonSound();
    // The other player's "name" property in the current room, or "" without one.
    std::string OpponentName() const;

  private:
    void OpenPopup(const Ref<SceneNode>& popup, allPossiblePopup which);
};

}  // namespace bv
