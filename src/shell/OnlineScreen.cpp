/*
 * Runs the online lobby, where one of five panels shows at a time and button handlers move between
 * them. A handler that needs the network first passes the connection gate, then switches the
 * panel, resets its widgets and asks the network manager to create, find or join a room. The
 * outcome comes back through separate methods that repaint labels and buttons, some of them after
 * a short delayed call. Those methods share the current panel, the match code, the found flag and
 * the watch flag, so these must be set before a request goes out. References to scene nodes and
 * services are checked before use, and a missing one skips its step.
 */
#include "shell/OnlineScreen.h"

#include "online/NetworkManager.h"
#include "online/RoomLink.h"
#include "platform/Animator.h"
#include "platform/Button.h"
#include "platform/DelayedCall.h"
#include "platform/Engine.h"
#include "platform/Image.h"
#include "platform/RoomService.h"
#include "platform/TextInput.h"
#include "platform/TextLabel.h"
#include "shell/AndroidShareText.h"
#include "shell/GameAutoloader.h"
#include "shell/InternetConnectionChecker.h"
#include "shell/MenuScreen.h"

namespace bv {

namespace {

// An empty reference is skipped, so callers can pass optional nodes without checking them first.
void Show(const Ref<SceneNode>& node, bool shown) {
    if (SceneNode* n = node.get()) n->SetActive(shown);
}

TextLabel* LabelOf(SceneNode* n) { return n ? n->GetComponent<TextLabel>() : nullptr; }

// A size of 0 keeps the label's present font size, but the colour is written on every call.
// Leaving the colour out therefore clears an earlier error: the host code label goes from size 40
// in the error colour back to 50 in the active one when hosting starts again.
void SetLabel(const Ref<SceneNode>& node, const std::string& text, float size = 0,
              Color color = Color::Active()) {
    if (TextLabel* l = LabelOf(node.get())) {
        l->text = text;
        if (size > 0) l->fontSize = size;
        l->color = color;
    }
}

// Dims (inactive, grey) or lights (white, interactive) a button and its first child's text.
void LightButton(const Ref<SceneNode>& node, bool lit) {
    SceneNode* b = node.get();
    if (!b) return;
    const Color c = lit ? Color::Active() : Color::Inactive();
    if (auto* button = b->GetComponent<Button>()) button->interactable = lit;
    if (auto* image = b->GetComponent<Image>()) image->color = c;
    if (TextLabel* l = LabelOf(b->Child(0))) l->color = c;
}

Animator* AnimatorOf(SceneNode* n) { return n ? n->GetComponent<Animator>() : nullptr; }

// The search animator three levels below the join search panel.
Animator* JoinSearchAnimator(const Ref<SceneNode>& panel) {
    // The path is child 0, then child 1, then child 0, with a null check at each step. Reordering
    // those children in the scene would make the search animation stop playing without any error.
    SceneNode* a = panel.get() ? panel->Child(0) : nullptr;
    SceneNode* b = a ? a->Child(1) : nullptr;
    return AnimatorOf(b ? b->Child(0) : nullptr);
}

}  // namespace

// Ties each name to its method. The delayed calls further down name their target by one of these
// strings, so a renamed method needs its string changed in both places.
OnlineScreen::OnlineScreen() {
    RegisterOperation("ResetToSelectMatchScreen", &OnlineScreen::ResetToSelectMatchScreen);
    RegisterOperation("RandomMatchButtonPressed", &OnlineScreen::RandomMatchButtonPressed);
    RegisterOperation("WatchMatchButtonPressed", &OnlineScreen::WatchMatchButtonPressed);
    RegisterOperation("AllowWatchersTogglePressed", &OnlineScreen::AllowWatchersTogglePressed);
    RegisterOperation("PrivateMatchButtonPressed", &OnlineScreen::PrivateMatchButtonPressed);
    RegisterOperation("HostMatchButtonPressed", &OnlineScreen::HostMatchButtonPressed);
    RegisterOperation("JoinMatchButtonPressed", &OnlineScreen::JoinMatchButtonPressed);
    RegisterOperation("CancelPrivateMatchScreenButtonPressed",
                      &OnlineScreen::CancelPrivateMatchScreenButtonPressed);
    RegisterOperation("CancelRandomMatchScreenButtonPressed",
                      &OnlineScreen::CancelRandomMatchScreenButtonPressed);
    RegisterOperation("ShareMatchHostCode", &OnlineScreen::ShareMatchHostCode);
    RegisterOperation("StartHostedMatchButtonPressed",
                      &OnlineScreen::StartHostedMatchButtonPressed);
    RegisterOperation("CancelHostMatchScreenButtonPressed",
                      &OnlineScreen::CancelHostMatchScreenButtonPressed);
    RegisterOperation("StartJoinMatchButtonPressed", &OnlineScreen::StartJoinMatchButtonPressed);
    RegisterOperation("CancelJoinMatchButtonPressed", &OnlineScreen::CancelJoinMatchButtonPressed);
    RegisterOperation("MatchCreatedSuccessfully", &OnlineScreen::MatchCreatedSuccessfully);
    RegisterOperation("OpponentJoinedHostedMatchSuccessfully",
                      &OnlineScreen::OpponentJoinedHostedMatchSuccessfully);
    RegisterOperation("JoinMatchCantFindHostMatch", &OnlineScreen::JoinMatchCantFindHostMatch);
    RegisterOperation("CastMatchFound", &OnlineScreen::CastMatchFound);
    RegisterOperation("DisableCancelButton", &OnlineScreen::DisableCancelButton);
    RegisterOperation("ReassignOpponentName", &OnlineScreen::ReassignOpponentName);
    RegisterOperation("HideJoinMatchTextStatusObject",
                      &OnlineScreen::HideJoinMatchTextStatusObject);
    RegisterOperation("ReassignJoinOpponentName", &OnlineScreen::ReassignJoinOpponentName);
}

const char* OnlineScreen::ScreenName(allPossibleScreen screen) {
    switch (screen) {
        case allPossibleScreen::selectMatch:
            return "selectMatch";
        case allPossibleScreen::privateMatch:
            return "privateMatch";
        case allPossibleScreen::randomMatch:
            return "randomMatch";
        case allPossibleScreen::hostMatch:
            return "hostMatch";
        case allPossibleScreen::joinMatch:
            return "joinMatch";
    }
    // Reached only for a value outside the listed enumerators. With no default case, compilers
    // that check switches can still warn when a new screen is left out.
    return "";
}

// Returns true when the network may be used, and also when no checker is set. On false the
// no-internet notice has already been raised, so callers just return, before they have changed the
// panel or any state.
bool OnlineScreen::Gate() {
    InternetConnectionChecker* checker = internetChecker.get();
    if (!checker || checker->ReturnHasInternet()) return true;
    checker->EnableNoInternetAccess();
    return false;
}

void OnlineScreen::ShowScreen(allPossibleScreen screen) {
    // Stored first because MatchActiveScreen reads it to choose the panel.
    currentScreen = screen;
    MatchActiveScreen();
}

// A new panel has to be added here as well as to the switch in MatchActiveScreen, or it would stay
// visible beneath the next one.
void OnlineScreen::DisableAllScreens() {
    Show(selectMatchHolderObject, false);
    Show(randomMatchHolderObject, false);
    Show(privateMatchHolderObject, false);
    Show(hostMatchHolderObject, false);
    Show(joinMatchHolderObject, false);
}

void OnlineScreen::MatchActiveScreen() {
    DisableAllScreens();
    switch (currentScreen) {
        case allPossibleScreen::selectMatch:
            Show(selectMatchHolderObject, true);
            break;
        case allPossibleScreen::privateMatch:
            Show(privateMatchHolderObject, true);
            break;
        case allPossibleScreen::randomMatch:
            Show(randomMatchHolderObject, true);
            break;
        case allPossibleScreen::hostMatch:
            Show(hostMatchHolderObject, true);
            break;
        case allPossibleScreen::joinMatch:
            Show(joinMatchHolderObject, true);
            break;
    }
}

// Each showing starts again at the match choice, whichever panel was open before.
void OnlineScreen::OnShow() { ResetToSelectMatchScreen(); }

void OnlineScreen::ResetToSelectMatchScreen() {
    if (InternetConnectionChecker* checker = internetChecker.get())
        checker->RepeatCheckForInternet();
    // Back in the lobby, the joiner's screen forgets the last match: its code, its found panel
    // and the opponent's name.
    SetJoinMatchScreenUiDefault();
    ShowScreen(allPossibleScreen::selectMatch);
    const NetworkManager* net = theNetworkManager.get();
    // A missing manager counts as having no notice. The text is read anew on each reset, and the
    // line is hidden when it is empty.
    const std::string notice = net ? net->serviceNotice : "";
    SetLabel(serviceNoticeObject, notice, 0, Color::Error());
    if (SceneNode* line = serviceNoticeObject.get()) line->SetActive(!notice.empty());
}

void OnlineScreen::OnHide() {
    if (Animator* a = AnimatorOf(screenHandleImageObject.get())) a->StopPlayback();
    // Forgets the found match along with the animation, so the flag does not outlive this visit to
    // the lobby.
    matchFound = false;
}

void OnlineScreen::PrivateMatchButtonPressed() {
    if (!Gate()) return;
    ShowScreen(allPossibleScreen::privateMatch);
}

void OnlineScreen::RandomMatchButtonPressed() {
    if (!Gate()) return;
    ShowScreen(allPossibleScreen::randomMatch);
    LoadRandomOnlineMatch();
}

void OnlineScreen::HostMatchButtonPressed() {
    if (!Gate()) return;
    // The panel must change before the setup: HostMatchCreationFailed ignores reports unless the
    // host panel is current, so a failure reported during setup would be lost in the other order.
    ShowScreen(allPossibleScreen::hostMatch);
    SetHostMatchScreenToDefault();
}

void OnlineScreen::JoinMatchButtonPressed() {
    if (!Gate()) return;
    // Joining and watching share one panel. This flag alone decides which request
    // StartJoinMatchButtonPressed sends, so both entry buttons have to set it.
    watchMode = false;
    ShowScreen(allPossibleScreen::joinMatch);
    SetJoinMatchScreenUiDefault();
}

void OnlineScreen::WatchMatchButtonPressed() {
    if (!Gate()) return;
    watchMode = true;
    ShowScreen(allPossibleScreen::joinMatch);
    SetJoinMatchScreenUiDefault();
}

void OnlineScreen::AllowWatchersTogglePressed() {
    NetworkManager* net = theNetworkManager.get();
    if (!net) return;
    // The choice is kept in the network manager, not here; the label only mirrors it.
    net->allowWatchers = !net->allowWatchers;
    SetLabel(allowWatchersTextObject,
             net->allowWatchers ? "Others may watch: on" : "Others may watch: off");
}

void OnlineScreen::WatchMatchFailed(std::int16_t code) {
    // Must come first: it restores the code entry, writes "Match Not Found" and starts the timer
    // that hides the line. The two known codes then replace that text, while other codes keep it.
    JoinMatchCantFindHostMatch();
    if (code == room_error::kWatchingOff)
        SetLabel(joinMatchStatusTextObject, "This match cannot be watched", 0, Color::Error());
    else if (code == room_error::kRoomFull)
        SetLabel(joinMatchStatusTextObject, "Too many watch this match", 0, Color::Error());
}

// No disconnect here, since opening the private panel starts no request.
void OnlineScreen::CancelPrivateMatchScreenButtonPressed() {
    ShowScreen(allPossibleScreen::selectMatch);
}

void OnlineScreen::CancelRandomMatchScreenButtonPressed() {
    ShowScreen(allPossibleScreen::selectMatch);
    if (NetworkManager* net = theNetworkManager.get()) net->DisconnectConnection();
    if (MenuScreen* menu = theMenuScreen.get()) menu->RemoveGame();
}

void OnlineScreen::CancelHostMatchScreenButtonPressed() {
    // Leaving the panel before disconnecting means that a creation failure or expiry reported from
    // here on is ignored, because both handlers check for the host panel.
    ShowScreen(allPossibleScreen::privateMatch);
    if (NetworkManager* net = theNetworkManager.get()) net->DisconnectConnection();
    if (MenuScreen* menu = theMenuScreen.get()) menu->RemoveGame();
}

void OnlineScreen::CancelJoinMatchButtonPressed() {
    SetJoinMatchScreenUiDefault();
    ShowScreen(allPossibleScreen::privateMatch);
    if (NetworkManager* net = theNetworkManager.get()) net->DisconnectConnection();
    if (MenuScreen* menu = theMenuScreen.get()) menu->RemoveGame();
}

void OnlineScreen::LoadRandomOnlineMatch() {
    Show(searchingPanel, false);
    Show(matchFoundPanel, false);
    Show(cancelButton, true);
    // Must be false before the next call, which would otherwise go straight to the found panel
    // without searching.
    matchFound = false;
    MatchRandomMatchConnectionScreen();
}

// Runs in two passes. With the flag false it shows the search and asks for a match; CastMatchFound
// later sets the flag and calls it again, which skips the request and shows the found panel.
void OnlineScreen::MatchRandomMatchConnectionScreen() {
    if (!matchFound) {
        Show(searchingPanel, true);
        Show(matchFoundPanel, false);
        Show(cancelButton, true);
        if (Animator* a = AnimatorOf(screenHandleImageObject.get()))
            a->Play("SearchHandleAnimation");
        if (NetworkManager* net = theNetworkManager.get()) net->CreateRandomMatch();
        // Tested again because the request may have set the flag through CastMatchFound before
        // returning. If it is still false, the search panel stays up and the later call finishes
        // the job.
        if (!matchFound) return;
    }
    Show(searchingPanel, false);
    Show(matchFoundPanel, true);
    DisableCancelButton();
    if (Animator* a = AnimatorOf(screenHandleImageObject.get())) a->StopPlayback();
}

void OnlineScreen::CastMatchFound() {
    // Set before the call, which would otherwise start a second search.
    matchFound = true;
    MatchRandomMatchConnectionScreen();
}

// Cancel disappears only once the room is full; until then the player can still back out.
void OnlineScreen::DisableCancelButton() {
    if (NetworkManager* net = theNetworkManager.get(); net && net->IsRoomFull())
        Show(cancelButton, false);
}

void OnlineScreen::SetHostMatchScreenToDefault() {
    matchCode = "";
    // Each new hosting starts with its full number of tries; redraws after a taken code go
    // straight to GenerateHostMatchCode and keep counting.
    hostCodeAttempts_ = 0;
    LightButton(shareCodeButtonObject, false);
    SetLabel(hostMatchHostCodeObject, "Generating Match Code...", 50);
    SetHostMatchOpponentDetailsToDefault();
    // Comes last so that a result reported at once is not painted over by the defaults above.
    GenerateHostMatchCode();
}

void OnlineScreen::SetHostMatchOpponentDetailsToDefault() {
    SetLabel(hostMatchOpponentNameTextObject, "Waiting For Opponent", 55);
    Show(hostMatchOpponenntToggleCheckObject, false);
    LightButton(hostMatchStartMatchButton, false);
}

// Builds the code from the player's name and four random digits, then requests the room. For a
// player called Ann, draws of 0, 4, 2 and 7 give "Ann0427". Drawing digit by digit keeps leading
// zeros, and each name has 10,000 possible codes.
void OnlineScreen::GenerateHostMatchCode() {
    Engine* e = engine();
    if (!e) return;
    ++hostCodeAttempts_;
    matchCode = GameAutoloader::GetInstance().playerName();
    for (int i = 0; i < 4; ++i) matchCode += static_cast<char>('0' + e->random().IntBelow(10));
    if (NetworkManager* net = theNetworkManager.get()) net->CreateHostMatch(matchCode);
}

void OnlineScreen::HostMatchCreationFailed(std::int16_t code, const std::string& message) {
    if (currentScreen != allPossibleScreen::hostMatch) return;
    // The count already includes the code that just failed, so at most kMaxHostCodeAttempts codes
    // are tried in one hosting. With a limit of 3, failures at counts 1 and 2 draw again and the
    // failure at 3 falls through to the message.
    if (code == room_error::kNameTaken && hostCodeAttempts_ < kMaxHostCodeAttempts) {
        Log("Match code " + matchCode + " is taken; drawing another");
        GenerateHostMatchCode();
        return;
    }
    matchCode = "";
    // A taken name at this point means the tries are used up; other errors land here at once, with
    // the service's own message.
    const std::string why = code == room_error::kNameTaken
                                ? "Every match code tried is in use"
                                : "Could not create the match: " + message;
    SetLabel(hostMatchHostCodeObject, why + "\nPress cancel and try again", 40, Color::Error());
    if (NetworkManager* net = theNetworkManager.get()) net->DisconnectConnection();
}

void OnlineScreen::HostedMatchExpired() {
    if (currentScreen != allPossibleScreen::hostMatch) return;
    matchCode = "";
    // The code was on offer until now, so sharing is switched off together with clearing it.
    LightButton(shareCodeButtonObject, false);
    SetLabel(hostMatchHostCodeObject,
             "Nobody joined in time: this match code has expired\nPress cancel to host again", 40,
             Color::Error());
    if (NetworkManager* net = theNetworkManager.get()) net->DisconnectConnection();
}

// Sharing lights up only here, once the room exists under the code. Writing the label also
// restores the active colour.
void OnlineScreen::MatchCreatedSuccessfully() {
    SetLabel(hostMatchHostCodeObject, matchCode, 65);
    LightButton(shareCodeButtonObject, true);
}

void OnlineScreen::OpponentJoinedHostedMatchSuccessfully() {
    DelayedCall::Once(*this, "ReassignOpponentName", 0.5);
}

// Gives an empty string when the service, the player or the name property is missing, or when the
// property holds something other than a string. The cast is there because engine() is called from
// a const method.
std::string OnlineScreen::PlayerNameOf(int actorNumber) const {
    RoomService* rooms = RoomsOf(const_cast<OnlineScreen*>(this)->engine());
    const RoomPlayer* p = rooms ? rooms->FindPlayer(actorNumber) : nullptr;
    const PropertyValue* v = p ? p->Find(NAME) : nullptr;
    const std::string* s = v ? std::get_if<std::string>(v) : nullptr;
    return s ? *s : "";
}

void OnlineScreen::ReassignOpponentName() {
    // The opponent may have left again within the half second; then the screen keeps waiting.
    RoomService* rooms = RoomsOf(engine());
    if (!rooms || !rooms->FindPlayer(2)) {
        SetHostMatchOpponentDetailsToDefault();
        return;
    }
    SetLabel(hostMatchOpponentNameTextObject, "Opponent: \n" + PlayerNameOf(2), 45);
    Show(hostMatchOpponenntToggleCheckObject, true);
    // The start button is lit only here, after the opponent was found in the room; the default
    // details grey it again.
    LightButton(hostMatchStartMatchButton, true);
}

void OnlineScreen::ShareMatchHostCode() {
    if (SceneNode* n = node())
        if (auto* share = n->GetComponent<AndroidShareText>()) share->shareCodeTexts(matchCode);
}

void OnlineScreen::StartHostedMatchButtonPressed() {
    if (!Gate()) {
        // Unlike the other gated buttons, this one has a hosted room open, so losing the network
        // also gives that room up.
        if (NetworkManager* net = theNetworkManager.get()) net->DisconnectConnection();
        return;
    }
    if (NetworkManager* net = theNetworkManager.get()) net->LoadCurrentMultiplayerGame();
}

void OnlineScreen::StopSearchAnimation(const Ref<SceneNode>& holder) {
    if (Animator* a = JoinSearchAnimator(holder)) a->StopPlayback();
}

// Leaves the current panel and the watch flag alone, so it can run before or after ShowScreen and
// does not undo the choice between joining and watching.
void OnlineScreen::SetJoinMatchScreenUiDefault() {
    matchCode = "";
    Show(joinMatchSearchPanelObject, false);
    StopSearchAnimation(joinMatchSearchPanelObject);
    Show(joinMatchInputHolderObject, true);
    if (SceneNode* holder = joinMatchInputHolderObject.get())
        if (SceneNode* field = holder->Child(1))
            if (auto* input = field->GetComponent<TextInput>()) input->SetText("");
    Show(joinMatchDetailObject, true);
    Show(joinMatchDetailSorterObject, true);
    HideJoinMatchTextStatusObject();
    Show(joinMatchFoundObject, false);
    SetLabel(joinMatchOpponentNameTextObject, "Waiting For Opponent", 55);
    Show(joinMatchOpponenntToggleCheckObject, false);
}

void OnlineScreen::StartJoinMatchButtonPressed() {
    matchCode = "";
    if (SceneNode* holder = joinMatchInputHolderObject.get())
        if (SceneNode* field = holder->Child(1))
            if (auto* input = field->GetComponent<TextInput>()) matchCode = input->text();
    Show(joinMatchSearchPanelObject, true);
    if (Animator* a = JoinSearchAnimator(joinMatchSearchPanelObject))
        a->Play("SearchHandleAnimation");
    Show(joinMatchInputHolderObject, false);
    if (NetworkManager* net = theNetworkManager.get()) {
        if (watchMode)
            net->CreateWatchMatch(matchCode);
        else
            net->CreateJoinMatch(matchCode);
    }
    HideJoinMatchTextStatusObject();
}

// Follows the same path as a player pressing join, typing the code and pressing start, so the
// gate, the reset and the cleared watch flag apply here too.
void OnlineScreen::JoinMatchWithCode(const std::string& code) {
    JoinMatchButtonPressed();
    if (currentScreen != allPossibleScreen::joinMatch) return;  // no network: the notice says so
    SceneNode* holder = joinMatchInputHolderObject.get();
    SceneNode* field = holder ? holder->Child(1) : nullptr;
    TextInput* input = field ? field->GetComponent<TextInput>() : nullptr;
    if (!input) return;
    input->Type(code);  // as typed: the field's own limits apply
    // Reads the code back from the field, so what is sent is what the field accepted.
    StartJoinMatchButtonPressed();
}

void OnlineScreen::JoinMatchFoundMatch(const std::string& code) {
    // The search is over: its line and picture would lie over the code and the opponent.
    Show(joinMatchSearchPanelObject, false);
    if (Animator* a = JoinSearchAnimator(joinMatchSearchPanelObject)) a->StopPlayback();
    Show(joinMatchDetailObject, true);
    Show(joinMatchDetailSorterObject, false);
    Show(joinMatchFoundObject, true);
    Show(joinMatchOpponenntToggleCheckObject, true);
    SetLabel(joinedMatchCodeTextObject, code);
    // The name label keeps its waiting text until this call looks the host up half a second later.
    DelayedCall::Once(*this, "ReassignJoinOpponentName", 0.5);
}

void OnlineScreen::ReassignJoinOpponentName() {
    RoomService* rooms = RoomsOf(engine());
    if (!rooms || !rooms->FindPlayer(1)) return;  // the host has gone; matchmaking resets the lobby
    SetLabel(joinMatchOpponentNameTextObject, "Opponent: \n" + PlayerNameOf(1), 45);
}

// Swaps only the line of text inside the search panel, found by its node name; the panel's
// visibility and the search itself are untouched. Passing false brings the searching text back.
void OnlineScreen::ShowServiceUnreachable(bool unreachable) {
    SceneNode* panel = searchingPanel.get();
    SceneNode* line = panel ? panel->Find("Text") : nullptr;
    if (auto* text = line ? line->GetComponent<TextLabel>() : nullptr)
        text->text = unreachable ? kNoServiceText : kSearchingText;
}

void OnlineScreen::JoinMatchCantFindHostMatch() {
    matchCode = "";
    Show(joinMatchSearchPanelObject, false);
    StopSearchAnimation(joinMatchSearchPanelObject);
    // The entry returns with its typed text still in place, unlike after a full reset, so a
    // mistyped code can be corrected.
    Show(joinMatchInputHolderObject, true);
    Show(joinMatchStatusTextObject, true);
    SetLabel(joinMatchStatusTextObject, "Match Not Found", 0, Color::Error());
    DelayedCall::Once(*this, "HideJoinMatchTextStatusObject", 3);
}

void OnlineScreen::HideJoinMatchTextStatusObject() { Show(joinMatchStatusTextObject, false); }

}  // namespace bv
