/*
 * Builds the online lobby under an existing screen node and connects it to the network side. Each
 * step of the lobby (choice, random search, private match, hosting, joining) is a hidden holder
 * stacked in the same place, and the OnlineScreen component receives the holders and the parts
 * inside them that change. Buttons name their operations on that component. WireOnlinePlay then
 * links the menu, the lobby and the NetworkManager to one another and registers the online
 * templates. It finds the lobby through the menu's onlineScreenObject, so that must already refer
 * to the built screen when it runs.
 */
#include "layout/OnlineLobbyLayout.h"

#include <string>

#include "layout/Assets.h"
#include "layout/GameScreenWidgets.h"
#include "layout/MenuWidgets.h"
#include "layout/OnlineBoardLayout.h"
#include "layout/OnlineGameScreenLayout.h"
#include "online/NetworkManager.h"
#include "platform/Animator.h"
#include "platform/Image.h"
#include "platform/Placement.h"
#include "platform/Sprite.h"
#include "platform/TextInput.h"
#include "shell/AndroidShareText.h"
#include "shell/InternetConnectionChecker.h"
#include "shell/MenuScreen.h"
#include "shell/OnlineScreen.h"

namespace bv {

namespace {

// Makes the empty, hidden root of one lobby step. Upright, the holder sits 60 units below the
// screen's centre and its children's places count from there: a button at y 80 stands at 20 on the
// screen.
SceneNode* AddHolder(SceneNode& parent, const char* name) {
    SceneNode* h = parent.AddChild(name);
    h->SetSize({540, 700});
    h->SetLocalPosition({0, -60, 0});
    h->SetActive(false);
    // Wide, the holder is the whole screen: its parts name their own places in screen units.
    Placement::Set(*h, {}, menu::kWideFull);
    return h;
}

// Places of the wide lobby: under the screen's title on the left, the choices on the right.
constexpr float kL = menu::kWideLeftX;
constexpr float kR = menu::kWideRightX;

// Gives a node its wide position and returns the same node, so that a call can wrap the builder
// that makes it. The node must not be null. Where the size has to change as well, Placement::Set
// is called directly.
SceneNode* Wide(SceneNode* node, Vec3 position) {
    Placement::Set(*node, position);
    return node;
}

// A turning picture with the search animation.
SceneNode* AddSearchPicture(SceneNode& parent, const char* name, Vec3 at) {
    SceneNode* n = parent.AddChild(name);
    n->SetLocalPosition(at);
    n->SetSize({120, 120});
    n->AddComponent<Image>(menu::kLit, std::string(assets::kSpinner));
    n->AddComponent<Animator>()->AddAnimation("SearchHandleAnimation", 1.0f, true);
    return n;
}

// A button the lobby dims and lights by tinting its picture grey or white: its own colour is the
// picture's, so that a lit button is not a blank white box.
SceneNode* AddTintedButton(SceneNode& parent, const char* name, const char* caption, Vec3 at,
                           OnlineScreen& lobby, const char* operation) {
    SceneNode* b = menu::AddButton(parent, name, caption, at, &lobby, operation);
    auto* image = b->GetComponent<Image>();
    // The order matters: base must take the button's own colour before the tint replaces it, or
    // that colour is lost.
    image->base = image->color;
    image->color = Color::Active();
    return b;
}

SceneNode* AddCheck(SceneNode& parent, const char* name, Vec3 at) {
    SceneNode* n = parent.AddChild(name);
    n->SetLocalPosition(at);
    n->SetSize({48, 48});
    n->AddComponent<Image>(menu::kLit, std::string(assets::kCheck));
    n->SetActive(false);
    return n;
}

}  // namespace

// Adds the lobby's components and all its steps to the given screen. Every holder starts hidden,
// so nothing of a step shows until its holder is activated. The screen owns the nodes; the lobby's
// and the menu's fields only refer to them.
void BuildOnlineLobby(SceneNode& screen, MenuScreen& menu) {
    auto* lobby = screen.AddComponent<OnlineScreen>();
    screen.AddComponent<AndroidShareText>();
    lobby->theMenuScreen = &menu;

    // Choice between a random and a private match.
    SceneNode* select = AddHolder(screen, "SelectMatch");
    Wide(menu::AddButton(*select, "RandomMatchButton", "Random match", {0, 80, 0}, lobby,
                         "RandomMatchButtonPressed"),
         {kR, 60, 0});
    Wide(menu::AddButton(*select, "PrivateMatchButton", "Private match", {0, -40, 0}, lobby,
                         "PrivateMatchButtonPressed"),
         {kR, -60, 0});
    // What there is to say about the room service (another program on its port), below them.
    SceneNode* serviceNotice = Wide(menu::AddLabel(*select, "ServiceNotice", "", {0, -150, 0},
                                                   {480, 60}, menu::kBodySize, Color::Error()),
                                    {kR, -150, 0});
    // Starts empty and hidden; whoever shows it must also set its text.
    serviceNotice->SetActive(false);
    lobby->serviceNoticeObject = serviceNotice;
    lobby->selectMatchHolderObject = select;

    // Random search.
    SceneNode* random = AddHolder(screen, "RandomMatch");
    // Searching and found are two faces of the same step: the first starts active, the second
    // hidden. Cancel hangs on the holder and not on either panel, so switching between them leaves
    // it in place.
    SceneNode* searching = random->AddChild("SearchingPanel");
    menu::AddLabel(*searching, "Text", OnlineScreen::kSearchingText, {0, 160, 0}, {480, 60},
                   menu::kBodySize);
    lobby->screenHandleImageObject = AddSearchPicture(*searching, "SearchHandle", {0, 40, 0});
    SceneNode* found = random->AddChild("MatchFoundPanel");
    menu::AddLabel(*found, "Text", "Opponent found!", {0, 100, 0}, {480, 60}, menu::kHeadingSize,
                   menu::kLit);
    found->SetActive(false);
    // Only the panels get wide places, and their parts move with them: the search text at y 160
    // lands at 160 - 40 = 120, the picture at 40 - 40 = 0.
    Wide(searching, {kR, -40, 0});
    Wide(found, {kR, 0, 0});
    lobby->searchingPanel = searching;
    lobby->matchFoundPanel = found;
    lobby->cancelButton = menu::AddButton(*random, "CancelButton", "Cancel", {0, -200, 0}, lobby,
                                          "CancelRandomMatchScreenButtonPressed", menu::kButtonSize,
                                          menu::kBackButton);
    Wide(lobby->cancelButton.get(), {kR, -150, 0});
    lobby->randomMatchHolderObject = random;

    // Private: host or join.
    SceneNode* priv = AddHolder(screen, "PrivateMatch");
    Wide(menu::AddButton(*priv, "HostMatchButton", "Host a match", {0, 220, 0}, lobby,
                         "HostMatchButtonPressed"),
         {kR, 160, 0});
    // This button is 72 high where its neighbours are 84, so the wide steps are uneven to keep the
    // gaps even: Host ends at 160 - 42 = 118 and this one starts at 66 + 36 = 102, a gap of 16, as
    // between the buttons that follow.
    SceneNode* allow =
        Wide(menu::AddButton(*priv, "AllowWatchersButton", "Others may watch: off", {0, 130, 0},
                             lobby, "AllowWatchersTogglePressed", {360, 72}, menu::kBackButton),
             {kR, 66, 0});
    // The text object is the caption that AddButton puts first. It is built saying "off", so it is
    // right only while watching starts out disallowed.
    lobby->allowWatchersTextObject = allow->Child(0);
    Wide(menu::AddButton(*priv, "JoinMatchButton", "Join a match", {0, 20, 0}, lobby,
                         "JoinMatchButtonPressed"),
         {kR, -28, 0});
    Wide(menu::AddButton(*priv, "WatchMatchButton", "Watch a match", {0, -80, 0}, lobby,
                         "WatchMatchButtonPressed"),
         {kR, -128, 0});
    Wide(menu::AddButton(*priv, "CancelButton", "Cancel", {0, -200, 0}, lobby,
                         "CancelPrivateMatchScreenButtonPressed", menu::kButtonSize,
                         menu::kBackButton),
         {kL, -60, 0});
    lobby->privateMatchHolderObject = priv;

    // Hosting.
    SceneNode* host = AddHolder(screen, "HostMatch");
    // Wide: the code and Share on the left, the opponent, Start and Cancel on the right.
    Wide(menu::AddLabel(*host, "Caption", "Your match code", {0, 250, 0}, {480, 40},
                        menu::kBodySize, menu::kDimText),
         {kL, 110, 0});
    lobby->hostMatchHostCodeObject =
        game_widgets::OneLine(menu::AddLabel(*host, "HostCode", "", {0, 180, 0}, {500, 100}, 50));
    // The code needs a narrower box as well as a new place: 500 units centred on -240 would reach
    // -490, past the wide screen's edge at -480, while 440 ends at -460.
    Placement::Set(*lobby->hostMatchHostCodeObject.get(), {kL, 40, 0}, {440, 100});
    lobby->shareCodeButtonObject = Wide(AddTintedButton(*host, "ShareCodeButton", "Share code",
                                                        {0, 70, 0}, *lobby, "ShareMatchHostCode"),
                                        {kL, -80, 0});
    lobby->hostMatchOpponentNameTextObject =
        Wide(game_widgets::OneLine(
                 menu::AddLabel(*host, "OpponentName", "", {0, -40, 0}, {360, 110}, 55)),
             {kR, 130, 0});
    // The check stands just right of the name: wide, the 360-unit name ends at 220 + 180 = 400 and
    // the 48-unit check spans 416 to 464, inside the edge at 480.
    lobby->hostMatchOpponenntToggleCheckObject =
        Wide(AddCheck(*host, "OpponentCheck", {220, -40, 0}), {kR + 220, 130, 0});
    lobby->hostMatchStartMatchButton =
        Wide(AddTintedButton(*host, "StartMatchButton", "Start match", {0, -160, 0}, *lobby,
                             "StartHostedMatchButtonPressed"),
             {kR, 10, 0});
    Wide(
        menu::AddButton(*host, "CancelButton", "Cancel", {0, -260, 0}, lobby,
                        "CancelHostMatchScreenButtonPressed", menu::kButtonSize, menu::kBackButton),
        {kR, -110, 0});
    lobby->hostMatchHolderObject = host;

    // Joining: the code entry (its input the second child), the search (its animator three
    // levels down), the found details and the status line.
    SceneNode* join = AddHolder(screen, "JoinMatch");
    SceneNode* detail = join->AddChild("JoinMatchDetail");
    SceneNode* sorter = detail->AddChild("JoinMatchDetailSorter");
    menu::AddLabel(*sorter, "Caption", "Type the match code you were given", {0, 250, 0}, {480, 40},
                   menu::kBodySize, menu::kDimText);
    // The entry is a sibling of the detail node, not a part of it, so each can be shown or hidden
    // without the other. Keep the caption added before the field, or the field is no longer the
    // second child.
    SceneNode* input = join->AddChild("JoinMatchInputHolder");
    menu::AddLabel(*input, "Caption", "Match code", {0, 190, 0}, {480, 40}, menu::kBodySize);
    SceneNode* field = menu::AddPanel(*input, "CodeInput", {0, 120, 0}, {420, 80}, menu::kText);
    auto* text = field->AddComponent<TextInput>();
    text->placeholder = "e.g. ada1234";
    text->characterLimit = 24;
    menu::AddButton(*input, "StartJoinButton", "Join", {0, 10, 0}, lobby,
                    "StartJoinMatchButtonPressed");
    SceneNode* search = join->AddChild("JoinMatchSearchPanel");
    SceneNode* searchBox = search->AddChild("SearchBox");
    menu::AddLabel(*searchBox, "Text", "Looking for the match...", {0, 170, 0}, {480, 60},
                   menu::kBodySize);
    // This extra level counts: the path from the search panel to the animator is SearchBox,
    // PictureHolder, SearchHandle. The picture's pointer isn't kept here, unlike in the random
    // search.
    SceneNode* pictureHolder = searchBox->AddChild("PictureHolder");
    AddSearchPicture(*pictureHolder, "SearchHandle", {0, 60, 0});
    // With the search, the found details and the status hidden, and the sorter and input left
    // active, the holder first opens on the code entry.
    search->SetActive(false);
    SceneNode* foundJoin = detail->AddChild("JoinMatchFound");
    menu::AddLabel(*foundJoin, "Caption", "Joined match", {0, 250, 0}, {480, 40}, menu::kBodySize,
                   menu::kLit);
    lobby->joinedMatchCodeTextObject = game_widgets::OneLine(
        menu::AddLabel(*foundJoin, "JoinedCode", "", {0, 190, 0}, {480, 70}, 50));
    lobby->joinMatchOpponentNameTextObject = game_widgets::OneLine(
        menu::AddLabel(*foundJoin, "OpponentName", "", {0, 80, 0}, {360, 110}, 55));
    lobby->joinMatchOpponenntToggleCheckObject =
        AddCheck(*foundJoin, "OpponentCheck", {220, 80, 0});
    menu::AddLabel(*foundJoin, "Waiting", "Waiting for the host to start", {0, -20, 0}, {480, 40},
                   menu::kBodySize, menu::kDimText);
    foundJoin->SetActive(false);
    // The red status line sits on a plate darker than the screen, where red reads.
    SceneNode* status = game_widgets::AddPlatedLabel(*join, "JoinStatus", {0, -120, 0}, {320, 50},
                                                     menu::kBodySize, Color::Error());
    status->SetActive(false);
    Wide(menu::AddButton(*join, "CancelButton", "Cancel", {0, -260, 0}, lobby,
                         "CancelJoinMatchButtonPressed", menu::kButtonSize, menu::kBackButton),
         {kR, -190, 0});
    // Wide: the code entry (or what was found) on the left, the search and the status on the
    // right. Their parts keep their places within them.
    Wide(detail, {kL, -110, 0});
    // Detail and input share one wide place, so their parts keep their upright spacing: the
    // captions at 250 and 190 land at 140 and 80, the field at 120 lands at 10.
    Wide(input, {kL, -110, 0});
    Wide(search, {kR, -20, 0});
    Wide(status, {kR, -110, 0});
    lobby->joinMatchDetailObject = detail;
    lobby->joinMatchDetailSorterObject = sorter;
    lobby->joinMatchInputHolderObject = input;
    lobby->joinMatchSearchPanelObject = search;
    lobby->joinMatchFoundObject = foundJoin;
    lobby->joinMatchStatusTextObject = status;
    lobby->joinMatchHolderObject = join;

    // The connectivity notice, on top of the sub-screens.
    SceneNode* notice =
        menu::AddPanel(screen, "NoInternetNotice", {0, -380, 0}, {480, 90}, Color::Error());
    menu::AddLabel(*notice, "Text", "No internet connection", {}, {460, 80}, menu::kBodySize);
    Placement::Set(*notice, {kL, -215, 0}, {440, 90});
    // The label shrinks with its panel; its upright width of 460 would stick out of the wide 440.
    Placement::Set(*notice->Child(0), {}, {420, 80});
    // The checker lives on the notice itself, and the lobby and the menu both get this same
    // instance.
    auto* checker = notice->AddComponent<InternetConnectionChecker>();
    notice->SetActive(false);
    lobby->internetChecker = checker;
    menu.theInternetConnectionChecker = checker;
    Wide(game_widgets::AddConnectionIndicator(screen, {0, -455, 0}), {kR, -252, 0});
}

// Connects online play once the menu's screens exist. The network node gets the NetworkManager,
// the menu and the manager point at each other, and so do the lobby and the manager.
void WireOnlinePlay(Engine& engine, MenuScreen& menu, SceneNode& networkNode) {
    auto* net = networkNode.AddComponent<NetworkManager>();
    net->theMenuScreen = &menu;
    menu.theNetworkManager = net;
    // These are template names, not nodes: they must equal the names that RegisterOnlineTemplates
    // registers below, which is why both sides use the same constants.
    menu.multiplayerScreen = std::string(kOnlineGameScreenTemplate);
    menu.multiplayerBoardObject = std::string(kOnlineBoardTemplate);
    // With no online screen, or one without an OnlineScreen component, the lobby links are skipped
    // silently, while the menu's links and the templates are still set up.
    if (SceneNode* lobbyNode = menu.onlineScreenObject.get())
        if (auto* lobby = lobbyNode->GetComponent<OnlineScreen>()) {
            lobby->theNetworkManager = net;
            net->theOnlineScreen = lobby;
        }
    RegisterOnlineTemplates(engine);
}

}  // namespace bv
