#pragma once
// The online lobby: leads the player into a two-player room by a random match, by hosting a
// private match under a generated code (which can be shared), or by joining one with a typed
// code. It drives NetworkManager and is driven back by it; every step that needs the network
// first asks the connectivity check.
//
// A generated code that is already the name of a room is replaced by a new one, up to
// kMaxHostCodeAttempts codes in all; after that the code line says why there is no code.

#include <cstdint>
#include <string>

#include "platform/Component.h"
#include "platform/Ref.h"

namespace bv {

class InternetConnectionChecker;
class MenuScreen;
class NetworkManager;
class SceneNode;

class OnlineScreen : public Component {
  public:
    enum class allPossibleScreen : int32_t {
        selectMatch = 0,
        privateMatch = 1,
        randomMatch = 2,
        hostMatch = 3,
        joinMatch = 4,
    };
    static constexpr const char* NAME = "name";
    static constexpr int kMaxHostCodeAttempts = 5;

    OnlineScreen();

    Ref<MenuScreen> theMenuScreen;
    Ref<SceneNode> screenHandleImageObject;
    bool matchFound = false;
    std::string matchCode;
    Ref<InternetConnectionChecker> internetChecker;
    Ref<SceneNode> searchingPanel;
    Ref<SceneNode> matchFoundPanel;
    Ref<SceneNode> cancelButton;
    Ref<NetworkManager> theNetworkManager;
    Ref<SceneNode> selectMatchHolderObject;
    // The select screen's line with NetworkManager::serviceNotice, shown when it says something.
    Ref<SceneNode> serviceNoticeObject;
    Ref<SceneNode> randomMatchHolderObject;
    Ref<SceneNode> privateMatchHolderObject;
    Ref<SceneNode> shareCodeButtonObject;
    Ref<SceneNode> hostMatchHolderObject;
    Ref<SceneNode> hostMatchHostCodeObject;
    Ref<SceneNode> hostMatchOpponentNameTextObject;
    Ref<SceneNode> hostMatchOpponenntToggleCheckObject;
    Ref<SceneNode> hostMatchStartMatchButton;
    Ref<SceneNode> joinMatchHolderObject;
    Ref<SceneNode> joinMatchDetailObject;
    Ref<SceneNode> joinMatchDetailSorterObject;
    Ref<SceneNode> joinMatchInputHolderObject;
    Ref<SceneNode> joinMatchSearchPanelObject;
    Ref<SceneNode> joinMatchStatusTextObject;
    Ref<SceneNode> joinMatchFoundObject;
    Ref<SceneNode> joinedMatchCodeTextObject;
    Ref<SceneNode> joinMatchOpponentNameTextObject;
    Ref<SceneNode> joinMatchOpponenntToggleCheckObject;
    allPossibleScreen currentScreen = allPossibleScreen::selectMatch;
    // The private panel's switch "Others may watch": its caption.
    Ref<SceneNode> allowWatchersTextObject;
    // The code entry serves a watch instead of a join.
    bool watchMode = false;

    static const char* ScreenName(allPossibleScreen screen);

    void OnShow() override;
    void OnHide() override;
    void ResetToSelectMatchScreen();
    void RandomMatchButtonPressed();
    void PrivateMatchButtonPressed();
    void HostMatchButtonPressed();
    void JoinMatchButtonPressed();
    void WatchMatchButtonPressed();
    void AllowWatchersTogglePressed();
    // The service refused the watch: no such match, watching not allowed, or too many watchers.
    void WatchMatchFailed(std::int16_t code);
    void CancelPrivateMatchScreenButtonPressed();
    void CancelRandomMatchScreenButtonPressed();
    void ShareMatchHostCode();
    void StartHostedMatchButtonPressed();
    void CancelHostMatchScreenButtonPressed();
    void StartJoinMatchButtonPressed();
    // The join screen with `code` typed in, and the join started, as a match link asks.
    void JoinMatchWithCode(const std::string& code);
    void CancelJoinMatchButtonPressed();
    void MatchCreatedSuccessfully();
    void OpponentJoinedHostedMatchSuccessfully();
    void JoinMatchFoundMatch(const std::string& code);
    void JoinMatchCantFindHostMatch();
    // The random search's line: the room service does not answer (and is asked again), or
    // the search is under way.
    void ShowServiceUnreachable(bool unreachable);
    static constexpr const char* kSearchingText = "Searching for an opponent...";
    static constexpr const char* kNoServiceText =
        "The room server does not answer. Trying again...";
    void CastMatchFound();
    void DisableCancelButton();
    // The service could not create the hosted room.
    void HostMatchCreationFailed(std::int16_t code, const std::string& message);
    // The service closed the hosted room because nobody joined it in time: the code is dead.
    void HostedMatchExpired();

    void DisableAllScreens();
    void MatchActiveScreen();
    void LoadRandomOnlineMatch();
    void MatchRandomMatchConnectionScreen();
    void SetHostMatchScreenToDefault();
    void SetHostMatchOpponentDetailsToDefault();
    void GenerateHostMatchCode();
    void ReassignOpponentName();
    void SetJoinMatchScreenUiDefault();
    void HideJoinMatchTextStatusObject();
    void ReassignJoinOpponentName();

  private:
    bool Gate();
    void ShowScreen(allPossibleScreen screen);
    std::string PlayerNameOf(int actorNumber) const;
    void StopSearchAnimation(const Ref<SceneNode>& holder);

    int hostCodeAttempts_ = 0;
};

}  // namespace bv
