/*
 * Assembles a quick-play match as one node tree and links its parts to each other. The board,
 * computer opponent and player record come first, then the interface that refers to them, and the
 * manager's own references are filled in last, when the nodes they point to exist. Some of those
 * come from GameUI fields that the widget helpers set on the way, so the order of the calls
 * matters.
 */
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
#include "match/GameUI.h"
#include "match/SelectSeedUI.h"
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
    // The replay screen gives its box the same offset, so the board stands at the same height in
    // both; change the two together.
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
    FillScreen(*canvasNode);
    auto* canvas = canvasNode->AddComponent<Canvas>();

    // In-game controls.
    SceneNode* controls = canvasNode->AddChild("InGameUI");
    FillScreen(*controls);
    auto* ui = controls->AddComponent<GameUI>();
    ui->theGameManager = manager;
    // AddControlBar hands the two turn markers back through these; they stay null until it has
    // run, and the manager receives them at the end.
    SceneNode* playerMarker = nullptr;
    SceneNode* enemyMarker = nullptr;
    AddControlBar(*controls, *ui, playerMarker, enemyMarker);
    AddTouchNotice(*controls, *manager);
    // Each pop-up is bound to its confirm operation by name. The compiler does not check these
    // strings, so renaming an operation in GameUI means changing it here too.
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
    // The modal comes in two parts: selectNode is the whole overlay, which is shown and hidden,
    // while the labels and buttons go into the inner panel handed back here.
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
        // The marker is the third child only because AddColourButton has already added two;
        // another child put in before it would shift its index. The final assignment writes
        // through the tuple's member address, so the white pass sets whiteSeedButtonObject and the
        // black pass blackSeedButtonObject.
        SceneNode* b = AddColourButton(*panel, name, caption, colour, {x, 0, 0}, *select, op);
        AddSpriteNode(*b, "ChosenMarker", assets::kCheck, menu::kLit, {65, 75, 0}, {36, 36})
            ->SetActive(false);
        *field = b;
    }
    AddColourConfirmButton(*panel, *select, {0, -170, 0});
    selectNode->SetActive(false);

    // Result screens.
    AddResultScreens(*canvasNode, *manager, *ui);

    manager->backgroundCanvas = canvas;
    manager->SelectSeedUIObject = selectNode;
    manager->InGameUIObject = controls;
    manager->playerTurnHolderObject = playerMarker;
    manager->opponentTurnHolderObject = enemyMarker;
    manager->gameBoxObject = box;
    // Copied from the GameUI, so this must stay below the helper calls that fill its board data
    // fields.
    manager->playerBoardData = ui->playerBoardDataObject;
    manager->enemyBoardData = ui->enemyBoardDataObject;
    manager->thePlayer = player;
    manager->theBot = bot;
    manager->theGrid = grid;
    manager->theGameUI = ui;
    manager->theSelectSeedUI = select;
    return root;
}

}  // namespace bv
