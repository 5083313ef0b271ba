#include "layout/OnlineGameScreenLayout.h"

#include <string>
#include <tuple>

#include "board/Player.h"
#include "bot/Bot.h"
#include "layout/Assets.h"
#include "layout/GameScreenWidgets.h"
#include "layout/MenuWidgets.h"
#include "layout/OnlineBoardLayout.h"
#include "online/InGameInternetChecker.h"
#include "online/MultiplayerGameManager.h"
#include "online/MultiplayerGameUI.h"
#include "online/MultiplayerSelectSeedUI.h"
#include "online/OpponentConnectionLine.h"
#include "online/WatcherCountLine.h"
#include "platform/Animator.h"
#include "platform/BoxTouchArea.h"
#include "platform/Button.h"
#include "platform/Canvas.h"
#include "platform/Image.h"
#include "platform/Placement.h"
#include "platform/Sprite.h"
#include "platform/TextLabel.h"

namespace bv {

using namespace game_widgets;

std::unique_ptr<SceneNode> BuildOnlineGameScreen(Engine& /*engine*/) {
    auto root = std::make_unique<SceneNode>(std::string(kOnlineGameScreenTemplate));
    root->SetTag("multiplayerGameManager");
    auto* manager = root->AddComponent<MultiplayerGameManager>();

    auto* bot = root->AddChild("Bot")->AddComponent<Bot>();
    bot->theGameManager = manager;
    auto* player = root->AddChild("Player")->AddComponent<Player>();

    SceneNode* canvasNode = root->AddChild("GameCanvas");
    FillScreen(*canvasNode);
    auto* canvas = canvasNode->AddComponent<Canvas>();

    // Controls.
    SceneNode* controls = canvasNode->AddChild("InGameUI");
    FillScreen(*controls);
    auto* ui = controls->AddComponent<MultiplayerGameUI>();
    ui->theGameManager = manager;
    SceneNode* playerMarker = nullptr;
    SceneNode* enemyMarker = nullptr;
    AddControlBar(*controls, *ui, playerMarker, enemyMarker);
    AddTouchNotice(*controls, *manager);
    // Under the pop-ups, whose backdrop dims it; when wide it shares its row with the turn's
    // last seconds, which come long after it has gone, below the touch notice's.
    SceneNode* colourNotice =
        menu::AddLabel(*controls, "ColourNoticeText", "", {0, -385, 0}, {500, 28}, 22, menu::kLit);
    Placement::Set(*colourNotice, {kSideX, -142, 0}, {kSideWidth, 28});
    colourNotice->SetActive(false);
    manager->colourNoticeTextObject = colourNotice;
    ui->mainMenuPopupObject = AddPopup(*controls, "MainMenuPopup",
                                       "Leave this match for the main menu? Your opponent wins.",
                                       "Main menu", *ui, "MainMenuConfirmedPressed");
    ui->rateUsPopupObject =
        AddPopup(*controls, "RateUsPopup", "Enjoying the game? Rate it in the store.", "Rate us",
                 *ui, "RateUsConfirmedPressed");
    ui->backPopupObject =
        AddPopup(*controls, "BackPopup", "Leave this match for the main menu? Your opponent wins.",
                 "Back", *ui, "BackConfirmedPressed");
    ui->closePopupObject =
        AddPopup(*controls, "ClosePopup", "Close the game?", "Close", *ui, "CloseConfirmedPressed");
    SceneNode *restartButtons = nullptr, *restartPanel = nullptr;
    ui->restartPopupObject = AddTwoButtonPopup(
        *controls, "RestartPopup", "Ask your opponent to start again with a new colour choice?",
        "Restart", *ui, "RestartConfirmedPressed", "Cancel", "AllPopupCancelDisabled",
        &restartButtons, &restartPanel);
    ui->restartPopUpButtonHolderObject = restartButtons;
    // The restart texts turn red, and red reads only on a plate darker than the panel.
    SceneNode* waiting = OneLine(AddPlatedLabel(*restartPanel, "WaitingForPlayerText", {0, -70, 0},
                                                {400, 90}, menu::kBodySize, menu::kText));
    waiting->SetActive(false);
    ui->restartWaitingForPlayerTextObject = waiting;
    SceneNode *requestButtons = nullptr, *requestPanel = nullptr;
    ui->restartRequestPopUpObject = AddTwoButtonPopup(
        *controls, "RestartRequestPopup", "Your opponent asks to start the match again.", "Accept",
        *ui, "RestartRequestConfirmedPressed", "Decline", "RestartRequestDeclinePressed",
        &requestButtons, &requestPanel);
    ui->restartRequestButtonHolderObject = requestButtons;
    SceneNode* state = OneLine(AddPlatedLabel(*requestPanel, "RequestStateText", {0, -70, 0},
                                              {400, 60}, menu::kHeadingSize, menu::kText));
    state->SetActive(false);
    ui->restartRequestStateTextObject = state;
    controls->SetActive(false);

    // Colour panel.
    SceneNode* panel = nullptr;
    // Upright, a column: the heading, both colours, Play (or the wait) and the way out; wide,
    // the colours on the left and Play and the way out on the right.
    SceneNode* selectNode = AddModal(*canvasNode, "SelectSeedUI", {460, 600}, &panel);
    Placement::Set(*panel, {}, {800, 440});
    auto* select = selectNode->AddComponent<MultiplayerSelectSeedUI>();
    select->theGameManager = manager;
    select->thePlayer = player;
    Placement::Set(*menu::AddLabel(*panel, "Title", "Choose your colour", {0, 225, 0}, {420, 60},
                                   menu::kHeadingSize),
                   {0, 175, 0});
    Placement::Set(*menu::AddLabel(*panel, "Subtitle", "The room's creator moves first",
                                   {0, 180, 0}, {420, 40}, menu::kBodySize, menu::kDimText),
                   {0, 130, 0});
    // Each colour button's third child is the marker shown when the opponent has taken it.
    for (auto [field, name, caption, colour, x, op] :
         {std::tuple{&select->whiteSeedButtonObject, "WhiteSeedButton", "White", kWhiteSeed,
                     -105.0f, "WhiteSeedButtonPressed"},
          std::tuple{&select->blackSeedButtonObject, "BlackSeedButton", "Black", kBlackSeed, 105.0f,
                     "BlackSeedButtonPressed"}}) {
        SceneNode* b = AddColourButton(*panel, name, caption, colour, {x, 35, 0}, *select, op);
        Placement::Set(*b, {x - 170, -25, 0});
        menu::AddLabel(*b, "TakenMarker", "Taken", {0, 84, 0}, {170, 30}, 22, Color::Error())
            ->SetActive(false);
        *field = b;
    }
    Placement::Set(*AddColourConfirmButton(*panel, *select, {0, -125, 0}), {220, 10, 0});
    SceneNode* waitNotice =
        menu::AddLabel(*panel, "WaitingForOpponentText", "Waiting for your opponent...",
                       {0, -125, 0}, {420, 60}, menu::kBodySize, menu::kLit);
    Placement::Set(*waitNotice, {220, 10, 0}, {340, 60});
    waitNotice->SetActive(false);
    select->waitingForOpponentTextObject = waitNotice;
    // The panel covers the in-game controls: its own way out of the match, which Escape
    // reaches too, for an opponent who never chooses.
    Placement::Set(*menu::AddButton(*panel, "BackButton", "Main menu", {0, -222, 0}, ui,
                                    "MainMenuConfirmedPressed", {300, 72}, kCancel),
                   {220, -90, 0});
    selectNode->SetActive(false);

    // Result screens.
    AddResultScreens(*canvasNode, *manager, *ui);

    // Watchdog: the reconnect panel (button, then the indicator shown while attempting) and the
    // opponent panel.
    SceneNode* watchNode = canvasNode->AddChild("InGameInternetChecker");
    auto* checker = watchNode->AddComponent<InGameInternetChecker>();
    checker->theGameUI = ui;
    checker->theGameManager = manager;
    SceneNode* reconnectPanel = nullptr;
    SceneNode* reconnect = AddModal(*watchNode, "ReconnectUI", {440, 400}, &reconnectPanel);
    checker->reconnectTitleText = menu::AddLabel(*reconnectPanel, "Text", "Connection lost",
                                                 {0, 120, 0}, {400, 60}, menu::kHeadingSize)
                                      ->GetComponent<TextLabel>();
    SceneNode* holder = reconnectPanel->AddChild("ReconnectButtonHolder");
    holder->SetLocalPosition({0, 20, 0});
    SceneNode* reconnectButton = menu::AddButton(*holder, "ReconnectButton", "Reconnect", {},
                                                 checker, "ReconnectButtonPressed", {300, 80});
    checker->reconnectButtonCaption = reconnectButton->Find("Caption")->GetComponent<TextLabel>();
    SceneNode* indicator =
        OneLine(menu::AddLabel(*holder, "ReconnectingIndicator", "Reconnecting...", {}, {300, 80},
                               menu::kHeadingSize, menu::kLit));
    indicator->AddComponent<Animator>()->AddAnimation("Spin", 1.0f, true);
    indicator->SetActive(false);
    SceneNode* countdown = menu::AddLabel(*reconnectPanel, "ReconnectCountdown", "", {0, -50, 0},
                                          {400, 40}, menu::kBodySize, menu::kDimText);
    // The way out of the panel, which covers the in-game controls; Escape reaches it too.
    menu::AddButton(*reconnectPanel, "BackButton", "Main menu", {0, -130, 0}, checker,
                    "LeaveMatchPressed", {300, 72}, kCancel);
    countdown->SetActive(false);
    checker->reconnectCountdownText = countdown->GetComponent<TextLabel>();
    // A touch on the board while the connection is down lands here, and is seen to be refused.
    reconnect->AddComponent<BoxTouchArea>(checker, "TouchWhileReconnecting");
    reconnect->SetActive(false);
    checker->reconnectUIObject = reconnect;
    checker->reconnectButtonHolderObject = holder;
    SceneNode* opponentPanel = nullptr;
    SceneNode* opponentAway =
        AddModal(*watchNode, "OpponentTryingToReconnectUI", {440, 300}, &opponentPanel);
    checker->opponentPanelText =
        menu::AddLabel(*opponentPanel, "Text", "Your opponent is trying to reconnect...",
                       {0, 50, 0}, {400, 120}, menu::kBodySize)
            ->GetComponent<TextLabel>();
    menu::AddButton(*opponentPanel, "BackButton", "Main menu", {0, -90, 0}, checker,
                    "LeaveMatchPressed", {300, 72}, kCancel);
    opponentAway->SetActive(false);
    checker->opponentTryingToReconnectUIObject = opponentAway;
    // Above the panels, so that it is seen while one of them is up.
    Placement::Set(*AddConnectionIndicator(*canvasNode, {0, -455, 0}), {kSideX - 100, -252, 0});
    // The last seconds of the turn under way.
    SceneNode* turnCountdown = menu::AddLabel(*canvasNode, "TurnCountdownText", "", {0, -385, 0},
                                              {500, 28}, 22, menu::kLit);
    Placement::Set(*turnCountdown, {kSideX, -142, 0}, {kSideWidth, 28});
    turnCountdown->SetActive(false);
    checker->turnCountdownText = turnCountdown->GetComponent<TextLabel>();

    // The opponent's dropped connection, under the buttons below the board, apart from the
    // lines above it (who moves first, the turn's last seconds), which may show with it; on a
    // dark plate, where red reads.
    auto* away = canvasNode->AddChild("OpponentConnection")->AddComponent<OpponentConnectionLine>();
    away->lineTextObject = AddPlatedLabel(*away->node(), "OpponentDisconnectedText", {0, -413, 0},
                                          {500, 30}, 22, Color::Error());
    Placement::Set(*away->lineTextObject, {kSideX, -62, 0}, {kSideWidth, 30});
    away->lineTextObject->SetActive(false);
    manager->theOpponentConnectionLine = away;

    // How many watch the match, in the bottom corner beside the connection line.
    auto* watching = canvasNode->AddChild("WatcherCount")->AddComponent<WatcherCountLine>();
    watching->lineText = menu::AddLabel(*watching->node(), "WatcherCountText", "", {195, -455, 0},
                                        {150, 34}, 20, menu::kDimText, TextLabel::Align::Right)
                             ->GetComponent<TextLabel>();
    Placement::Set(*watching->lineText.get()->node(), {kSideX + 135, -252, 0});

    manager->backgroundCanvas = canvas;
    manager->SelectSeedUIObject = selectNode;
    manager->InGameUIObject = controls;
    manager->playerTurnHolderObject = playerMarker;
    manager->opponentTurnHolderObject = enemyMarker;
    manager->playerBoardData = ui->playerBoardDataObject;
    manager->enemyBoardData = ui->enemyBoardDataObject;
    manager->thePlayer = player;
    manager->theBot = bot;
    manager->theGameUI = ui;
    manager->theSelectSeedUI = select;
    manager->theInGameInternetChecker = checker;

    root->SetActive(false);
    return root;
}

// Has to run on both devices before a match, because the room service builds the board on the
// other device by its template name.
void RegisterOnlineTemplates(Engine& engine) {
    engine.RegisterTemplate(std::string(kOnlineGameScreenTemplate), BuildOnlineGameScreen);
    RegisterOnlineBoard(engine);
}

}  // namespace bv
