#include "layout/QuickPlayGameScreen.h"

#include <string>
#include <tuple>

#include "board/Grid.h"
#include "board/Player.h"
#include "bot/Bot.h"
#include "layout/Assets.h"
#include "layout/BoardLayout.h"
#include "layout/GameScreenWidgets.h"
#include "layout/MenuWidgets.h"
#include "match/GameManager.h"
#include "match/GameOverUI.h"
#include "match/GameUI.h"
#include "match/SelectSeedUI.h"
#include "match/WinUI.h"
#include "platform/Button.h"
#include "platform/Canvas.h"
#include "platform/Image.h"
#include "platform/Sprite.h"
#include "platform/TextLabel.h"

namespace bv {

using namespace game_widgets;

std::unique_ptr<SceneNode> BuildQuickPlayGameScreen(Engine& engine) {
    auto root = std::make_unique<SceneNode>("QuickPlayGameScreen");
    auto* manager = root->AddComponent<GameManager>();

    // World: the board sits in the game box, which the match moves up at the end.
    SceneNode* box = root->AddChild("GameBox");
    box->SetLocalPosition({0, 0.32f, 0});
    SceneNode* board = box->AddChild(BuildBoard<Grid>(engine));
    auto* grid = board->GetComponent<Grid>();
    grid->theGameManager = manager;

    auto* bot = root->AddChild("Bot")->AddComponent<Bot>();
    bot->theGrid = grid;
    bot->theGameManager = manager;
    auto* player = root->AddChild("Player")->AddComponent<Player>();

    // Interface.
    SceneNode* canvasNode = root->AddChild("GameCanvas");
    canvasNode->SetSize(kFull);
    auto* canvas = canvasNode->AddComponent<Canvas>();

    // In-game controls.
    SceneNode* controls = canvasNode->AddChild("InGameUI");
    controls->SetSize(kFull);
    auto* ui = controls->AddComponent<GameUI>();
    ui->theGameManager = manager;
    SceneNode* playerMarker = nullptr;
    SceneNode* enemyMarker = nullptr;
    AddControlBar(*controls, *ui, playerMarker, enemyMarker);
    ui->mainMenuPopupObject =
        AddPopup(*controls, "MainMenuPopup", "Leave this match for the main menu?", "Main menu",
                 *ui, "MainMenuConfirmedPressed");
    ui->rateUsPopupObject =
        AddPopup(*controls, "RateUsPopup", "Enjoying the game? Rate it in the store.", "Rate us",
                 *ui, "RateUsConfirmedPressed");
    ui->restartPopupObject =
        AddPopup(*controls, "RestartPopup", "Start this match again with a new colour choice?",
                 "Restart", *ui, "RestartConfirmedPressed");
    ui->backPopupObject =
        AddPopup(*controls, "BackPopup", "Leave this match and choose the difficulty again?",
                 "Back", *ui, "BackConfirmedPressed");
    ui->closePopupObject =
        AddPopup(*controls, "ClosePopup", "Close the game?", "Close", *ui, "CloseConfirmedPressed");
    // The controls show when a match is loaded.
    controls->SetActive(false);

    // Colour panel.
    SceneNode* panel = nullptr;
    SceneNode* selectNode = AddModal(*canvasNode, "SelectSeedUI", {460, 460}, &panel);
    auto* select = selectNode->AddComponent<SelectSeedUI>();
    select->theGameManager = manager;
    select->thePlayer = player;
    select->theGrid = grid;
    menu::AddLabel(*panel, "Title", "Choose your colour", {0, 180, 0}, {420, 60},
                   menu::kHeadingSize);
    menu::AddLabel(*panel, "Subtitle", "White moves first", {0, 135, 0}, {420, 40}, menu::kBodySize,
                   menu::kDimText);
    // Each colour button's third child is the marker the quick-play panel keeps hidden.
    for (auto [field, name, caption, colour, x, op] :
         {std::tuple{&select->whiteSeedButtonObject, "WhiteSeedButton", "White", kWhiteSeed,
                     -105.0f, "WhiteSeedButtonPressed"},
          std::tuple{&select->blackSeedButtonObject, "BlackSeedButton", "Black", kBlackSeed, 105.0f,
                     "BlackSeedButtonPressed"}}) {
        SceneNode* b = AddColourButton(*panel, name, caption, colour, {x, 0, 0}, *select, op);
        AddSpriteNode(*b, "ChosenMarker", assets::kCheck, menu::kLit, {65, 75, 0}, {36, 36})
            ->SetActive(false);
        *field = b;
    }
    menu::AddButton(*panel, "ConfirmSeedButton", "Play", {0, -170, 0}, select, "SubmitSeedType",
                    {300, 80}, kConfirm);
    selectNode->SetActive(false);

    // Win screen: the WinUI sits on the holder, which stays active so that its notice can show
    // while the panel is still hidden.
    SceneNode* winHolder = canvasNode->AddChild("WinUI");
    auto* win = winHolder->AddComponent<WinUI>();
    win->theGameManager = manager;
    win->theGameUI = ui;
    SceneNode* winPanel = nullptr;
    SceneNode* winScreen = AddModal(*winHolder, "WinPanel", {460, 520}, &winPanel);
    menu::AddLabel(*winPanel, "Title", "Victory", {0, 200, 0}, {420, 70}, menu::kTitleSize,
                   menu::kLit);
    win->successWinText = menu::AddLabel(*winPanel, "SuccessWinText", "You won the match!",
                                         {0, 140, 0}, {420, 40}, menu::kBodySize);
    win->disconnectWinText =
        menu::AddLabel(*winPanel, "DisconnectWinText", "You won: your opponent left the match.",
                       {0, 140, 0}, {420, 40}, menu::kBodySize);
    SceneNode *winTexts, *winImages, *winBlack, *winWhite;
    AddResultDetails(*winPanel, winTexts, winImages, winBlack, winWhite);
    win->seedTypeTextHolder = winTexts;
    win->seedImageHolder = winImages;
    win->blackSeedImage = winBlack;
    win->whiteSeedImage = winWhite;
    menu::AddButton(*winPanel, "MainMenuButton", "Main menu", {0, -190, 0}, win,
                    "MainMenuButtonPressed", {300, 80}, kConfirm);
    win->winPanelObject = AddSpriteNode(*winPanel, "WinPanelGlow", assets::kGlow, menu::kLit,
                                        {0, 200, 0}, {420, 120});
    winScreen->SetActive(false);
    win->noticeUI = AddNotice(*winHolder, "WinNotice", "You win!", kConfirm);

    // Loss screen, the same way.
    SceneNode* lossHolder = canvasNode->AddChild("GameOverUI");
    auto* loss = lossHolder->AddComponent<GameOverUI>();
    loss->theGameManager = manager;
    loss->theGameUI = ui;
    SceneNode* lossPanel = nullptr;
    SceneNode* lossScreen = AddModal(*lossHolder, "GameOverPanel", {460, 520}, &lossPanel);
    menu::AddLabel(*lossPanel, "Title", "Defeat", {0, 200, 0}, {420, 70}, menu::kTitleSize,
                   Color::Error());
    loss->hopeGameOverText =
        menu::AddLabel(*lossPanel, "HopeGameOverText", "Better luck in the next match.",
                       {0, 140, 0}, {420, 40}, menu::kBodySize);
    loss->disconnectGameOverTextUI =
        menu::AddLabel(*lossPanel, "DisconnectGameOverText", "You lost: the connection was lost.",
                       {0, 140, 0}, {420, 40}, menu::kBodySize);
    SceneNode *lossTexts, *lossImages, *lossBlack, *lossWhite;
    AddResultDetails(*lossPanel, lossTexts, lossImages, lossBlack, lossWhite);
    loss->seedTypeTextHolder = lossTexts;
    loss->seedImageHolder = lossImages;
    loss->blackSeedImage = lossBlack;
    loss->whiteSeedImage = lossWhite;
    menu::AddButton(*lossPanel, "MainMenuButton", "Main menu", {0, -190, 0}, loss,
                    "MainMenuButtonPressed", {300, 80}, kConfirm);
    loss->gameOverPanelObject = AddSpriteNode(*lossPanel, "GameOverPanelShade", assets::kGlow,
                                              Color::Error(), {0, 200, 0}, {420, 120});
    lossScreen->SetActive(false);
    loss->noticeUI = AddNotice(*lossHolder, "GameOverNotice", "You lose", Color::Error());

    manager->backgroundCanvas = canvas;
    manager->SelectSeedUIObject = selectNode;
    manager->InGameUIObject = controls;
    manager->WinUIObject = winScreen;
    manager->GameOverUIObject = lossScreen;
    manager->playerTurnHolderObject = playerMarker;
    manager->opponentTurnHolderObject = enemyMarker;
    manager->gameBoxObject = box;
    manager->playerBoardData = ui->playerBoardDataObject;
    manager->enemyBoardData = ui->enemyBoardDataObject;
    manager->thePlayer = player;
    manager->theBot = bot;
    manager->theGrid = grid;
    manager->theGameUI = ui;
    manager->theGameOverUI = loss;
    manager->theSelectSeedUI = select;
    manager->theWinUi = win;
    return root;
}

}  // namespace bv
