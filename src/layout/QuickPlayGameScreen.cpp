#include "layout/QuickPlayGameScreen.h"

#include <string>

#include "board/Grid.h"
#include "board/Player.h"
#include "bot/Bot.h"
#include "layout/Assets.h"
#include "layout/BoardLayout.h"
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

namespace {

constexpr Color kWhiteSeed{0.97f, 0.96f, 0.92f, 1};
constexpr Color kBlackSeed{0.13f, 0.13f, 0.15f, 1};
constexpr Color kDim{0, 0, 0, 0.6f};
constexpr Color kConfirm{0.27f, 0.45f, 0.36f, 1};
constexpr Color kCancel{0.3f, 0.32f, 0.38f, 1};
constexpr Vec2 kFull{540, 960};
// Heights on a result panel: the colour sentence, and the colour picture under it.
constexpr float kResultSentenceY = 70;
constexpr float kResultPictureY = -40;

SceneNode* AddSpriteNode(SceneNode& parent, std::string name, std::string_view picture,
                         Color color, Vec3 position, Vec2 size) {
    SceneNode* n = parent.AddChild(std::move(name));
    n->SetLocalPosition(position);
    n->SetSize(size);
    n->AddComponent<Sprite>(std::string(picture), color);
    return n;
}

SceneNode* AddSmallButton(SceneNode& parent, std::string name, std::string caption,
                          Vec3 position, Component* target, std::string operation,
                          Vec2 size = {96, 56}, Color color = menu::kBackButton) {
    SceneNode* b = menu::AddButton(parent, std::move(name), std::move(caption), position, target,
                                   std::move(operation), size, color);
    if (auto* text = b->Child(0)->GetComponent<TextLabel>()) text->fontSize = 20;
    return b;
}

// A full-screen dimmed layer that keeps touches from the board, with a panel on it.
SceneNode* AddModal(SceneNode& parent, std::string name, Vec2 panelSize, SceneNode** panel) {
    SceneNode* modal = parent.AddChild(std::move(name));
    modal->SetSize(kFull);
    modal->AddComponent<Image>(kDim)->blocksTouches = true;
    *panel = menu::AddPanel(*modal, "Panel", {}, panelSize, menu::kPanel);
    return modal;
}

// A confirmation pop-up: a question, a confirm button bound to `confirm` on the controls and a
// cancel button that closes it.
SceneNode* AddPopup(SceneNode& parent, std::string name, std::string question,
                    std::string confirmCaption, GameUI& ui, std::string confirm) {
    SceneNode* panel = nullptr;
    SceneNode* popup = AddModal(parent, std::move(name), {440, 300}, &panel);
    menu::AddLabel(*panel, "Question", std::move(question), {0, 60, 0}, {400, 120},
                   menu::kBodySize);
    menu::AddButton(*panel, "ConfirmButton", std::move(confirmCaption), {-105, -80, 0}, &ui,
                    std::move(confirm), {190, 72}, kConfirm);
    menu::AddButton(*panel, "CancelButton", "Cancel", {105, -80, 0}, &ui,
                    "AllPopupCancelDisabled", {190, 72}, kCancel);
    popup->SetActive(false);
    return popup;
}

// A name plate. The human's: name text first, colour sprite second; the opponent's: the
// other way round, so that each sprite sits at the outer edge.
SceneNode* AddNamePlate(SceneNode& parent, std::string name, Vec3 position, bool nameFirst) {
    SceneNode* plate = menu::AddPanel(parent, std::move(name), position, {250, 70}, menu::kPanel);
    auto addName = [&] {
        menu::AddLabel(*plate, "NameText", "", {nameFirst ? 20.0f : -20.0f, 0, 0}, {190, 60}, 26);
    };
    auto addSprite = [&] {
        AddSpriteNode(*plate, "SeedSprite", assets::kCircle, kWhiteSeed,
                      {nameFirst ? -95.0f : 95.0f, 0, 0}, {44, 44});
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
    SceneNode* marker = AddSpriteNode(parent, std::move(name), assets::kGlow, menu::kLit, position,
                                      {250, 24});
    menu::AddLabel(*marker, "Caption", "On turn", {}, {250, 24}, 18, menu::kBackground);
    marker->SetActive(false);
    return marker;
}

// A colour button of the colour panel: background sprite and button; children: the seed
// picture, the caption and the marker the quick-play panel keeps hidden.
SceneNode* AddColourButton(SceneNode& parent, std::string name, std::string caption, Color seed,
                           Vec3 position, SelectSeedUI& panel, std::string operation) {
    SceneNode* b = AddSpriteNode(parent, std::move(name), assets::kRounded, Color::Inactive(),
                                 position, {180, 200});
    b->AddComponent<Button>(&panel, std::move(operation));
    AddSpriteNode(*b, "SeedPicture", assets::kCircle, seed, {0, 25, 0}, {100, 100});
    menu::AddLabel(*b, "Caption", std::move(caption), {0, -65, 0}, {170, 40}, 28,
                   menu::kBackground);
    AddSpriteNode(*b, "ChosenMarker", assets::kCheck, menu::kLit, {65, 75, 0}, {36, 36})
        ->SetActive(false);
    return b;
}

// The colour sentence and picture of a result panel. The sentence goes to two labels: the first
// is its drop shadow, the second the sentence itself on top, so that it reads once. The colour
// picture sits under the sentence on a light disc (a black seed on the dark panel would vanish
// otherwise) and shows on every result. The picture holder the screens show only on results by
// disconnection (and online) is a lit ring around that picture, not the picture's parent: the
// human's colour is worth showing on every result. Returns the holders and pictures through the
// out parameters.
void AddResultDetails(SceneNode& panel, SceneNode*& textHolder, SceneNode*& imageHolder,
                      SceneNode*& black, SceneNode*& white) {
    textHolder = panel.AddChild("SeedTypeTextHolder");
    textHolder->SetLocalPosition({0, kResultSentenceY, 0});
    menu::AddLabel(*textHolder, "SeedTypeTextShadow", "", {2, -2, 0}, {420, 44}, 32,
                   {0, 0, 0, 0.55f});
    menu::AddLabel(*textHolder, "SeedTypeText", "", {}, {420, 44}, 32, menu::kText);
    const Vec3 picture{0, kResultPictureY - kResultSentenceY, 0};
    AddSpriteNode(*textHolder, "SeedPlate", assets::kCircle, {0.6f, 0.62f, 0.66f, 1}, picture,
                  {104, 104});
    black = AddSpriteNode(*textHolder, "BlackSeedImage", assets::kCircle, kBlackSeed, picture,
                          {84, 84});
    white = AddSpriteNode(*textHolder, "WhiteSeedImage", assets::kCircle, kWhiteSeed, picture,
                          {84, 84});
    black->SetActive(false);
    white->SetActive(false);
    imageHolder = AddSpriteNode(panel, "SeedImageHolder", assets::kRing, menu::kLit,
                                {0, kResultPictureY, 0}, {124, 124});
}

SceneNode* AddNotice(SceneNode& parent, std::string name, std::string text, Color color) {
    SceneNode* notice = menu::AddPanel(parent, std::move(name), {0, 0, 0}, {420, 120}, color);
    menu::AddLabel(*notice, "Text", std::move(text), {}, {400, 100}, menu::kHeadingSize);
    return notice;
}

}  // namespace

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
    AddSmallButton(*controls, "HintButton", "Hint", {-110, -330, 0}, ui, "HintsButtonPressed",
                   {190, 72}, menu::kButton);
    AddSmallButton(*controls, "SeedsButton", "Seeds", {110, -330, 0}, ui, "SeedsButtonPressed",
                   {190, 72}, menu::kButton);
    ui->playerBoardDataObject = playerPlate;
    ui->enemyBoardDataObject = enemyPlate;
    ui->mainMenuPopupObject = AddPopup(*controls, "MainMenuPopup",
                                       "Leave this match for the main menu?", "Main menu", *ui,
                                       "MainMenuConfirmedPressed");
    ui->rateUsPopupObject = AddPopup(*controls, "RateUsPopup",
                                     "Enjoying the game? Rate it in the store.", "Rate us", *ui,
                                     "RateUsConfirmedPressed");
    ui->restartPopupObject = AddPopup(*controls, "RestartPopup",
                                      "Start this match again with a new colour choice?",
                                      "Restart", *ui, "RestartConfirmedPressed");
    ui->backPopupObject = AddPopup(*controls, "BackPopup",
                                   "Leave this match and choose the difficulty again?", "Back",
                                   *ui, "BackConfirmedPressed");
    ui->closePopupObject = AddPopup(*controls, "ClosePopup", "Close the game?", "Close", *ui,
                                    "CloseConfirmedPressed");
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
    menu::AddLabel(*panel, "Subtitle", "White moves first", {0, 135, 0}, {420, 40},
                   menu::kBodySize, menu::kDimText);
    select->whiteSeedButtonObject = AddColourButton(*panel, "WhiteSeedButton", "White", kWhiteSeed,
                                                    {-105, 0, 0}, *select, "WhiteSeedButtonPressed");
    select->blackSeedButtonObject = AddColourButton(*panel, "BlackSeedButton", "Black", kBlackSeed,
                                                    {105, 0, 0}, *select, "BlackSeedButtonPressed");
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
    win->disconnectWinText = menu::AddLabel(*winPanel, "DisconnectWinText",
                                            "You won: your opponent left the match.",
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
    loss->hopeGameOverText = menu::AddLabel(*lossPanel, "HopeGameOverText",
                                            "Better luck in the next match.", {0, 140, 0},
                                            {420, 40}, menu::kBodySize);
    loss->disconnectGameOverTextUI = menu::AddLabel(*lossPanel, "DisconnectGameOverText",
                                                    "You lost: the connection was lost.",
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
    manager->playerBoardData = playerPlate;
    manager->enemyBoardData = enemyPlate;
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
