#include "layout/OnlineGameScreenLayout.h"

#include <string>

#include "board/Player.h"
#include "bot/Bot.h"
#include "layout/Assets.h"
#include "layout/MenuWidgets.h"
#include "layout/OnlineBoardLayout.h"
#include "match/GameOverUI.h"
#include "match/WinUI.h"
#include "online/InGameInternetChecker.h"
#include "online/MultiplayerGameManager.h"
#include "online/MultiplayerGameUI.h"
#include "online/MultiplayerSelectSeedUI.h"
#include "platform/Animator.h"
#include "platform/Button.h"
#include "platform/Canvas.h"
#include "platform/Image.h"
#include "platform/Sprite.h"
#include "platform/TextLabel.h"

namespace bv {

namespace {

constexpr Color kWhiteSeed{0.97f, 0.96f, 0.92f, 1};
constexpr Color kBlackSeed{0.13f, 0.13f, 0.15f, 1};
constexpr Color kDim{0, 0, 0, 0.6f};
constexpr Color kConfirm{0.27f, 0.45f, 0.36f, 1};
constexpr Color kCancel{0.3f, 0.32f, 0.38f, 1};
constexpr Vec2 kFull{540, 960};

SceneNode* AddSpriteNode(SceneNode& parent, std::string name, std::string_view picture, Color color,
                         Vec3 position, Vec2 size) {
    SceneNode* n = parent.AddChild(std::move(name));
    n->SetLocalPosition(position);
    n->SetSize(size);
    n->AddComponent<Sprite>(std::string(picture), color);
    return n;
}

SceneNode* AddSmallButton(SceneNode& parent, std::string name, std::string caption, Vec3 position,
                          Component* target, std::string operation, Vec2 size = {96, 56},
                          Color color = menu::kBackButton) {
    SceneNode* b = menu::AddButton(parent, std::move(name), std::move(caption), position, target,
                                   std::move(operation), size, color);
    if (auto* text = b->Child(0)->GetComponent<TextLabel>()) text->fontSize = 20;
    return b;
}

SceneNode* AddModal(SceneNode& parent, std::string name, Vec2 panelSize, SceneNode** panel) {
    SceneNode* modal = parent.AddChild(std::move(name));
    modal->SetSize(kFull);
    modal->AddComponent<Image>(kDim)->blocksTouches = true;
    *panel = menu::AddPanel(*modal, "Panel", {}, panelSize, menu::kPanel);
    return modal;
}

// A question with two buttons under one holder node; returns the pop-up, and the holder and
// the panel through the out parameters.
SceneNode* AddTwoButtonPopup(SceneNode& parent, std::string name, std::string question,
                             std::string confirmCaption, Component& target, std::string confirm,
                             std::string cancelCaption, std::string cancel, SceneNode** holder,
                             SceneNode** panelOut) {
    SceneNode* panel = nullptr;
    SceneNode* popup = AddModal(parent, std::move(name), {440, 320}, &panel);
    menu::AddLabel(*panel, "Question", std::move(question), {0, 70, 0}, {400, 120}, menu::kBodySize);
    SceneNode* buttons = panel->AddChild("ButtonHolder");
    buttons->SetLocalPosition({0, -85, 0});
    menu::AddButton(*buttons, "ConfirmButton", std::move(confirmCaption), {-105, 0, 0}, &target,
                    std::move(confirm), {190, 72}, kConfirm);
    menu::AddButton(*buttons, "CancelButton", std::move(cancelCaption), {105, 0, 0}, &target,
                    std::move(cancel), {190, 72}, kCancel);
    popup->SetActive(false);
    if (holder) *holder = buttons;
    if (panelOut) *panelOut = panel;
    return popup;
}

SceneNode* AddPopup(SceneNode& parent, std::string name, std::string question, std::string caption,
                    GameUI& ui, std::string confirm) {
    return AddTwoButtonPopup(parent, std::move(name), std::move(question), std::move(caption), ui,
                             std::move(confirm), "Cancel", "AllPopupCancelDisabled", nullptr, nullptr);
}

SceneNode* AddNamePlate(SceneNode& parent, std::string name, Vec3 position, bool nameFirst) {
    SceneNode* plate = menu::AddPanel(parent, std::move(name), position, {250, 70}, menu::kPanel);
    auto addName = [&] {
        menu::AddLabel(*plate, "NameText", "", {nameFirst ? 20.0f : -20.0f, 0, 0}, {190, 60}, 26);
    };
    auto addSprite = [&] {
        AddSpriteNode(*plate, "SeedSprite", assets::kCircle, kWhiteSeed, {nameFirst ? -95.0f : 95.0f, 0, 0},
                      {44, 44});
    };
    if (nameFirst) {
        addName();
        addSprite();
    } else {
        addSprite();
        addName();
    }
    return plate;
}

SceneNode* AddTurnMarker(SceneNode& parent, std::string name, Vec3 position) {
    SceneNode* marker = AddSpriteNode(parent, std::move(name), assets::kGlow, menu::kLit, position, {250, 24});
    menu::AddLabel(*marker, "Caption", "On turn", {}, {250, 24}, 18, menu::kBackground);
    marker->SetActive(false);
    return marker;
}

// Children in order: the seed picture, the caption, the marker shown when the opponent has
// taken the colour.
SceneNode* AddColourButton(SceneNode& parent, std::string name, std::string caption, Color seed,
                           Vec3 position, SelectSeedUI& panel, std::string operation) {
    SceneNode* b = AddSpriteNode(parent, std::move(name), assets::kRounded, Color::Inactive(), position,
                                 {180, 200});
    b->AddComponent<Button>(&panel, std::move(operation));
    AddSpriteNode(*b, "SeedPicture", assets::kCircle, seed, {0, 25, 0}, {100, 100});
    menu::AddLabel(*b, "Caption", std::move(caption), {0, -65, 0}, {170, 40}, 28, menu::kBackground);
    SceneNode* taken = menu::AddLabel(*b, "TakenMarker", "Taken", {0, 75, 0}, {170, 34}, 22, Color::Error());
    taken->SetActive(false);
    return b;
}

void AddResultDetails(SceneNode& panel, SceneNode*& textHolder, SceneNode*& imageHolder, SceneNode*& black,
                      SceneNode*& white) {
    textHolder = panel.AddChild("SeedTypeTextHolder");
    textHolder->SetLocalPosition({0, -10, 0});
    menu::AddLabel(*textHolder, "SeedTypeText", "", {0, 0, 0}, {420, 40}, 30);
    menu::AddLabel(*textHolder, "SeedTypeSubText", "", {0, -36, 0}, {420, 30}, 20, menu::kDimText);
    imageHolder = panel.AddChild("SeedImageHolder");
    imageHolder->SetLocalPosition({0, 80, 0});
    black = AddSpriteNode(*imageHolder, "BlackSeedImage", assets::kCircle, kBlackSeed, {}, {80, 80});
    white = AddSpriteNode(*imageHolder, "WhiteSeedImage", assets::kCircle, kWhiteSeed, {}, {80, 80});
}

SceneNode* AddNotice(SceneNode& parent, std::string name, std::string text, Color color) {
    SceneNode* notice = menu::AddPanel(parent, std::move(name), {0, 0, 0}, {420, 120}, color);
    menu::AddLabel(*notice, "Text", std::move(text), {}, {400, 100}, menu::kHeadingSize);
    return notice;
}

}  // namespace

std::unique_ptr<SceneNode> BuildOnlineGameScreen(Engine& /*engine*/) {
    auto root = std::make_unique<SceneNode>(std::string(kOnlineGameScreenTemplate));
    root->SetTag("multiplayerGameManager");
    auto* manager = root->AddComponent<MultiplayerGameManager>();

    auto* bot = root->AddChild("Bot")->AddComponent<Bot>();
    bot->theGameManager = manager;
    auto* player = root->AddChild("Player")->AddComponent<Player>();

    SceneNode* canvasNode = root->AddChild("GameCanvas");
    canvasNode->SetSize(kFull);
    auto* canvas = canvasNode->AddComponent<Canvas>();

    // Controls.
    SceneNode* controls = canvasNode->AddChild("InGameUI");
    controls->SetSize(kFull);
    auto* ui = controls->AddComponent<MultiplayerGameUI>();
    ui->theGameManager = manager;
    ui->whiteSeedUIImage = {std::string(assets::kCircle), kWhiteSeed};
    ui->blackSeedUIImage = {std::string(assets::kCircle), kBlackSeed};
    SceneNode* topBar = controls->AddChild("TopBar");
    topBar->SetLocalPosition({0, 440, 0});
    AddSmallButton(*topBar, "MainMenuButton", "Menu", {-212, 0, 0}, ui, "MainMenuButtonPressed");
    AddSmallButton(*topBar, "RateUsButton", "Rate", {-106, 0, 0}, ui, "RateUsButtonPressed");
    AddSmallButton(*topBar, "RestartButton", "Restart", {0, 0, 0}, ui, "RestartButtonPressed");
    AddSmallButton(*topBar, "BackButton", "Back", {106, 0, 0}, ui, "BackButtonPressed");
    AddSmallButton(*topBar, "CloseButton", "Close", {212, 0, 0}, ui, "CloseButtonPressed");
    SceneNode* playerPlate = AddNamePlate(*controls, "PlayerBoardData", {-135, 345, 0}, true);
    SceneNode* enemyPlate = AddNamePlate(*controls, "EnemyBoardData", {135, 345, 0}, false);
    SceneNode* playerMarker = AddTurnMarker(*controls, "PlayerTurnHolder", {-135, 298, 0});
    SceneNode* enemyMarker = AddTurnMarker(*controls, "OpponentTurnHolder", {135, 298, 0});
    AddSmallButton(*controls, "HintButton", "Hint", {-110, -330, 0}, ui, "HintsButtonPressed", {190, 72},
                   menu::kButton);
    AddSmallButton(*controls, "SeedsButton", "Seeds", {110, -330, 0}, ui, "SeedsButtonPressed", {190, 72},
                   menu::kButton);
    ui->playerBoardDataObject = playerPlate;
    ui->enemyBoardDataObject = enemyPlate;
    ui->mainMenuPopupObject = AddPopup(*controls, "MainMenuPopup",
                                       "Leave this match for the main menu? Your opponent wins.",
                                       "Main menu", *ui, "MainMenuConfirmedPressed");
    ui->rateUsPopupObject = AddPopup(*controls, "RateUsPopup", "Enjoying the game? Rate it in the store.",
                                     "Rate us", *ui, "RateUsConfirmedPressed");
    ui->backPopupObject = AddPopup(*controls, "BackPopup",
                                   "Leave this match for the main menu? Your opponent wins.", "Back", *ui,
                                   "BackConfirmedPressed");
    ui->closePopupObject = AddPopup(*controls, "ClosePopup", "Close the game?", "Close", *ui,
                                    "CloseConfirmedPressed");
    SceneNode *restartButtons = nullptr, *restartPanel = nullptr;
    ui->restartPopupObject = AddTwoButtonPopup(*controls, "RestartPopup",
                                               "Ask your opponent to start again with a new colour choice?",
                                               "Restart", *ui, "RestartConfirmedPressed", "Cancel",
                                               "AllPopupCancelDisabled", &restartButtons, &restartPanel);
    ui->restartPopUpButtonHolderObject = restartButtons;
    SceneNode* waiting = menu::AddLabel(*restartPanel, "WaitingForPlayerText", "", {0, -70, 0}, {400, 90},
                                        menu::kBodySize);
    waiting->SetActive(false);
    ui->restartWaitingForPlayerTextObject = waiting;
    SceneNode *requestButtons = nullptr, *requestPanel = nullptr;
    ui->restartRequestPopUpObject = AddTwoButtonPopup(
        *controls, "RestartRequestPopup", "Your opponent asks to start the match again.", "Accept", *ui,
        "RestartRequestConfirmedPressed", "Decline", "RestartRequestDeclinePressed", &requestButtons,
        &requestPanel);
    ui->restartRequestButtonHolderObject = requestButtons;
    SceneNode* state = menu::AddLabel(*requestPanel, "RequestStateText", "", {0, -70, 0}, {400, 60},
                                      menu::kHeadingSize);
    state->SetActive(false);
    ui->restartRequestStateTextObject = state;
    controls->SetActive(false);

    // Colour panel.
    SceneNode* panel = nullptr;
    SceneNode* selectNode = AddModal(*canvasNode, "SelectSeedUI", {460, 480}, &panel);
    auto* select = selectNode->AddComponent<MultiplayerSelectSeedUI>();
    select->theGameManager = manager;
    select->thePlayer = player;
    menu::AddLabel(*panel, "Title", "Choose your colour", {0, 190, 0}, {420, 60}, menu::kHeadingSize);
    menu::AddLabel(*panel, "Subtitle", "The room's creator moves first", {0, 145, 0}, {420, 40},
                   menu::kBodySize, menu::kDimText);
    select->whiteSeedButtonObject = AddColourButton(*panel, "WhiteSeedButton", "White", kWhiteSeed,
                                                    {-105, 10, 0}, *select, "WhiteSeedButtonPressed");
    select->blackSeedButtonObject = AddColourButton(*panel, "BlackSeedButton", "Black", kBlackSeed,
                                                    {105, 10, 0}, *select, "BlackSeedButtonPressed");
    select->confirmButtonObject = menu::AddButton(*panel, "ConfirmSeedButton", "Play", {0, -170, 0}, select,
                                                  "SubmitSeedType", {300, 80}, kConfirm);
    SceneNode* waitNotice = menu::AddLabel(*panel, "WaitingForOpponentText", "Waiting for your opponent...",
                                           {0, -170, 0}, {420, 60}, menu::kBodySize, menu::kLit);
    waitNotice->SetActive(false);
    select->waitingForOpponentTextObject = waitNotice;
    selectNode->SetActive(false);

    // Win screen.
    SceneNode* winHolder = canvasNode->AddChild("WinUI");
    auto* win = winHolder->AddComponent<WinUI>();
    win->theGameManager = manager;
    win->theGameUI = ui;
    SceneNode* winPanel = nullptr;
    SceneNode* winScreen = AddModal(*winHolder, "WinPanel", {460, 520}, &winPanel);
    menu::AddLabel(*winPanel, "Title", "Victory", {0, 200, 0}, {420, 70}, menu::kTitleSize, menu::kLit);
    win->successWinText = menu::AddLabel(*winPanel, "SuccessWinText", "You won the match!", {0, 140, 0},
                                         {420, 40}, menu::kBodySize);
    win->disconnectWinText = menu::AddLabel(*winPanel, "DisconnectWinText",
                                            "You won: your opponent left the match.", {0, 140, 0}, {420, 40},
                                            menu::kBodySize);
    SceneNode *winTexts, *winImages, *winBlack, *winWhite;
    AddResultDetails(*winPanel, winTexts, winImages, winBlack, winWhite);
    win->seedTypeTextHolder = winTexts;
    win->seedImageHolder = winImages;
    win->blackSeedImage = winBlack;
    win->whiteSeedImage = winWhite;
    menu::AddButton(*winPanel, "MainMenuButton", "Main menu", {0, -190, 0}, win, "MainMenuButtonPressed",
                    {300, 80}, kConfirm);
    win->winPanelObject = AddSpriteNode(*winPanel, "WinPanelGlow", assets::kGlow, menu::kLit, {0, 200, 0},
                                        {420, 120});
    winScreen->SetActive(false);
    win->noticeUI = AddNotice(*winHolder, "WinNotice", "You win!", kConfirm);

    // Loss screen.
    SceneNode* lossHolder = canvasNode->AddChild("GameOverUI");
    auto* loss = lossHolder->AddComponent<GameOverUI>();
    loss->theGameManager = manager;
    loss->theGameUI = ui;
    SceneNode* lossPanel = nullptr;
    SceneNode* lossScreen = AddModal(*lossHolder, "GameOverPanel", {460, 520}, &lossPanel);
    menu::AddLabel(*lossPanel, "Title", "Defeat", {0, 200, 0}, {420, 70}, menu::kTitleSize, Color::Error());
    loss->hopeGameOverText = menu::AddLabel(*lossPanel, "HopeGameOverText", "Better luck in the next match.",
                                            {0, 140, 0}, {420, 40}, menu::kBodySize);
    loss->disconnectGameOverTextUI = menu::AddLabel(*lossPanel, "DisconnectGameOverText",
                                                    "You lost: the connection was lost.", {0, 140, 0},
                                                    {420, 40}, menu::kBodySize);
    SceneNode *lossTexts, *lossImages, *lossBlack, *lossWhite;
    AddResultDetails(*lossPanel, lossTexts, lossImages, lossBlack, lossWhite);
    loss->seedTypeTextHolder = lossTexts;
    loss->seedImageHolder = lossImages;
    loss->blackSeedImage = lossBlack;
    loss->whiteSeedImage = lossWhite;
    menu::AddButton(*lossPanel, "MainMenuButton", "Main menu", {0, -190, 0}, loss, "MainMenuButtonPressed",
                    {300, 80}, kConfirm);
    loss->gameOverPanelObject = AddSpriteNode(*lossPanel, "GameOverPanelShade", assets::kGlow, Color::Error(),
                                              {0, 200, 0}, {420, 120});
    lossScreen->SetActive(false);
    loss->noticeUI = AddNotice(*lossHolder, "GameOverNotice", "You lose", Color::Error());

    // Watchdog: the reconnect panel (button, then the indicator shown while attempting) and the
    // opponent panel.
    SceneNode* watchNode = canvasNode->AddChild("InGameInternetChecker");
    auto* checker = watchNode->AddComponent<InGameInternetChecker>();
    checker->theGameUI = ui;
    checker->theGameManager = manager;
    SceneNode* reconnectPanel = nullptr;
    SceneNode* reconnect = AddModal(*watchNode, "ReconnectUI", {440, 320}, &reconnectPanel);
    menu::AddLabel(*reconnectPanel, "Text", "Connection lost", {0, 80, 0}, {400, 60}, menu::kHeadingSize);
    SceneNode* holder = reconnectPanel->AddChild("ReconnectButtonHolder");
    holder->SetLocalPosition({0, -60, 0});
    menu::AddButton(*holder, "ReconnectButton", "Reconnect", {}, checker, "ReconnectButtonPressed", {300, 80});
    SceneNode* indicator = menu::AddLabel(*holder, "ReconnectingIndicator", "Reconnecting...", {}, {300, 80},
                                          menu::kHeadingSize, menu::kLit);
    indicator->AddComponent<Animator>()->AddAnimation("Spin", 1.0f, true);
    indicator->SetActive(false);
    reconnect->SetActive(false);
    checker->reconnectUIObject = reconnect;
    checker->reconnectButtonHolderObject = holder;
    SceneNode* opponentPanel = nullptr;
    SceneNode* opponentAway = AddModal(*watchNode, "OpponentTryingToReconnectUI", {440, 240}, &opponentPanel);
    menu::AddLabel(*opponentPanel, "Text", "Your opponent is trying to reconnect...", {}, {400, 120},
                   menu::kBodySize);
    opponentAway->SetActive(false);
    checker->opponentTryingToReconnectUIObject = opponentAway;

    manager->backgroundCanvas = canvas;
    manager->SelectSeedUIObject = selectNode;
    manager->InGameUIObject = controls;
    manager->WinUIObject = winScreen;
    manager->GameOverUIObject = lossScreen;
    manager->playerTurnHolderObject = playerMarker;
    manager->opponentTurnHolderObject = enemyMarker;
    manager->playerBoardData = playerPlate;
    manager->enemyBoardData = enemyPlate;
    manager->thePlayer = player;
    manager->theBot = bot;
    manager->theGameUI = ui;
    manager->theGameOverUI = loss;
    manager->theSelectSeedUI = select;
    manager->theWinUi = win;
    manager->theInGameInternetChecker = checker;

    root->SetActive(false);
    return root;
}

void RegisterOnlineTemplates(Engine& engine) {
    engine.RegisterTemplate(std::string(kOnlineGameScreenTemplate), BuildOnlineGameScreen);
    RegisterOnlineBoard(engine);
}

}  // namespace bv
