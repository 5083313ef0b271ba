#include "layout/GameScreenWidgets.h"

#include <vector>

#include "layout/Assets.h"
#include "layout/MenuWidgets.h"
#include "match/GameManager.h"
#include "match/GameOverUI.h"
#include "match/GameUI.h"
#include "match/SelectSeedUI.h"
#include "match/TouchNotice.h"
#include "match/WinUI.h"
#include "online/ConnectionIndicator.h"
#include "platform/Button.h"
#include "platform/DeviceServices.h"
#include "platform/Engine.h"
#include "platform/Image.h"
#include "platform/Placement.h"
#include "platform/Sprite.h"
#include "platform/TextLabel.h"

namespace bv::game_widgets {

namespace {
// Heights on a result panel: the colour sentence, and the colour picture under it.
constexpr float kResultSentenceY = 70;
constexpr float kResultPictureY = -40;
// The loss screen's reds: light on the dark panel, dark under the notice's white text.
constexpr Color kLossTitle{1.0f, 0.5f, 0.47f, 1};
constexpr Color kLossNotice{0.66f, 0.1f, 0.1f, 1};
}  // namespace

void FillScreen(SceneNode& node) {
    node.SetSize(kFull);
    Placement::Set(node, {}, menu::kWideFull);
}

SceneNode* AddSpriteNode(SceneNode& parent, std::string name, std::string_view picture, Color color,
                         Vec3 position, Vec2 size) {
    SceneNode* n = parent.AddChild(std::move(name));
    n->SetLocalPosition(position);
    n->SetSize(size);
    n->AddComponent<Sprite>(std::string(picture), color);
    return n;
}

SceneNode* AddSmallButton(SceneNode& parent, std::string name, std::string caption, Vec3 position,
                          Component* target, std::string operation, Vec2 size, Color color) {
    SceneNode* b = menu::AddButton(parent, std::move(name), std::move(caption), position, target,
                                   std::move(operation), size, color);
    if (auto* text = b->Child(0)->GetComponent<TextLabel>()) text->fontSize = 26;
    return b;
}

SceneNode* AddModal(SceneNode& parent, std::string name, Vec2 panelSize, SceneNode** panel) {
    SceneNode* modal = parent.AddChild(std::move(name));
    FillScreen(*modal);
    modal->AddComponent<Image>(kDim)->blocksTouches = true;
    *panel = menu::AddPanel(*modal, "Panel", {}, panelSize, menu::kPanel);
    return modal;
}

SceneNode* AddConnectionIndicator(SceneNode& parent, Vec3 position) {
    SceneNode* line = menu::AddLabel(parent, "ConnectionIndicator", "", position, {200, 36}, 22);
    line->AddComponent<ConnectionIndicator>()->statusText = line->GetComponent<TextLabel>();
    return line;
}

SceneNode* AddTwoButtonPopup(SceneNode& parent, std::string name, std::string question,
                             std::string confirmCaption, Component& target, std::string confirm,
                             std::string cancelCaption, std::string cancel, SceneNode** holder,
                             SceneNode** panelOut) {
    SceneNode* panel = nullptr;
    SceneNode* popup = AddModal(parent, std::move(name), {440, 320}, &panel);
    menu::AddLabel(*panel, "Question", std::move(question), {0, 70, 0}, {400, 120},
                   menu::kBodySize);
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

SceneNode* AddPopup(SceneNode& parent, std::string name, std::string question,
                    std::string confirmCaption, GameUI& ui, std::string confirm) {
    return AddTwoButtonPopup(parent, std::move(name), std::move(question),
                             std::move(confirmCaption), ui, std::move(confirm), "Cancel",
                             "AllPopupCancelDisabled");
}

SceneNode* AddNamePlate(SceneNode& parent, std::string name, Vec3 position, bool nameFirst) {
    // Darker than the panels, so that the name of the side not on turn, dimmed grey, still reads.
    SceneNode* plate =
        menu::AddPanel(parent, std::move(name), position, {250, 66}, {0.04f, 0.05f, 0.07f, 1});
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
    SceneNode* marker =
        AddSpriteNode(parent, std::move(name), assets::kRounded, menu::kLit, position, {250, 34});
    menu::AddLabel(*marker, "Caption", "On turn", {}, {230, 34}, 24, menu::kBackground);
    marker->SetActive(false);
    return marker;
}

void AddTouchNotice(SceneNode& controls, GameManager& manager) {
    // In the band between the board's lower edge and the hint and seeds buttons.
    SceneNode* pill = AddSpriteNode(controls, "TouchNotice", assets::kRounded, menu::kPanel,
                                    {0, -269, 0}, {500, 40});
    auto* notice = pill->AddComponent<TouchNotice>();
    notice->lineTextObject = menu::AddLabel(*pill, "TouchNoticeText", "", {}, {480, 40}, 24);
    Placement::Set(*pill, {kSideX, -102, 0}, {kSideWidth, 40});
    Placement::Set(*notice->lineTextObject, {}, {kSideWidth - 20, 40});
    pill->SetActive(false);
    manager.theTouchNotice = notice;
}

void AddControlBar(SceneNode& controls, GameUI& ui, SceneNode*& playerMarker,
                   SceneNode*& enemyMarker) {
    ui.whiteSeedUIImage = {std::string(assets::kCircle), kWhiteSeed};
    ui.blackSeedUIImage = {std::string(assets::kCircle), kBlackSeed};
    SceneNode* topBar = controls.AddChild("TopBar");
    topBar->SetLocalPosition({0, 440, 0});
    // Rate and Close only where the device has a store page and lets the app close itself;
    // fewer buttons are wider and taller, and further apart, for a finger on a small screen.
    struct TopButton {
        const char* name;
        const char* caption;
        const char* operation;
    };
    std::vector<TopButton> buttons{{"MainMenuButton", "Menu", "MainMenuButtonPressed"}};
    Engine* engine = Engine::Current();
    const bool rate = !engine || engine->device().HasStorePage();
    const bool close = !engine || engine->device().CanQuit();
    if (rate) buttons.push_back({"RateUsButton", "Rate", "RateUsButtonPressed"});
    buttons.push_back({"RestartButton", "Restart", "RestartButtonPressed"});
    buttons.push_back({"BackButton", "Back", "BackButtonPressed"});
    if (close) buttons.push_back({"CloseButton", "Close", "CloseButtonPressed"});
    // Five buttons take smaller captions to keep the same gaps.
    const bool full = buttons.size() == 5;
    const float n = static_cast<float>(buttons.size());
    constexpr float kSpan = 500;
    const float gap = full ? 20.0f : 24.0f;
    const float width = (kSpan - (n - 1) * gap) / n;
    const Vec2 top{width, 72};
    std::vector<SceneNode*> made;
    for (size_t i = 0; i < buttons.size(); ++i) {
        const float x = (static_cast<float>(i) - (n - 1) / 2) * (width + gap);
        made.push_back(AddSmallButton(*topBar, buttons[i].name, buttons[i].caption, {x, 0, 0}, &ui,
                                      buttons[i].operation, top));
        if (full)
            if (auto* caption = made.back()->Child(0)->GetComponent<TextLabel>())
                caption->fontSize = 22;
    }
    // The plates and the turn's pills between the top bar (down to 404) and the board's frame
    // (from 283 down): a pill over the board's top row would hide it.
    ui.playerBoardDataObject = AddNamePlate(controls, "PlayerBoardData", {-135, 365, 0}, true);
    ui.enemyBoardDataObject = AddNamePlate(controls, "EnemyBoardData", {135, 365, 0}, false);
    playerMarker = AddTurnMarker(controls, "PlayerTurnHolder", {-135, 311, 0});
    enemyMarker = AddTurnMarker(controls, "OpponentTurnHolder", {135, 311, 0});
    std::vector<SceneNode*> bottom{
        AddSmallButton(controls, "HintButton", "Hint", {-110, -330, 0}, &ui, "HintsButtonPressed",
                       {190, 72}, menu::kButton),
        AddSmallButton(controls, "SeedsButton", "Seeds", {110, -330, 0}, &ui, "SeedsButtonPressed",
                       {190, 72}, menu::kButton)};

    // Wide: the column beside the board, top down: the match's own controls (Menu, Restart,
    // Back) in one row, both name plates each over its turn marker, the lines of the match, and
    // a bottom row of Hint and Seeds, joined by Rate and Close where the device has them.
    constexpr float kTopY = 229, kBottomY = -198, kRowGap = 16;
    Placement::Set(*topBar, {kSideX, kTopY, 0});
    std::vector<SceneNode*> topRow;
    for (SceneNode* b : made) {
        const bool device = b->name() == "RateUsButton" || b->name() == "CloseButton";
        (device ? bottom : topRow).push_back(b);
    }
    // Rate and Close stay in the top bar's node; their places are given from it.
    auto row = [topBar](const std::vector<SceneNode*>& nodes, float y) {
        const float count = static_cast<float>(nodes.size());
        const float w = (kSideWidth - (count - 1) * kRowGap) / count;
        for (size_t i = 0; i < nodes.size(); ++i) {
            const float x = kSideX + (static_cast<float>(i) - (count - 1) / 2) * (w + kRowGap);
            const Vec3 origin = nodes[i]->parent() == topBar ? Vec3{kSideX, kTopY, 0} : Vec3{};
            Placement::Set(*nodes[i], {x - origin.x, y - origin.y, 0}, {w, 72});
            if (SceneNode* caption = nodes[i]->Child(0)) Placement::Set(*caption, {}, {w, 72});
        }
    };
    row(topRow, kTopY);
    row(bottom, kBottomY);
    Placement::Set(*ui.playerBoardDataObject, {kSideX, 150, 0});
    Placement::Set(*playerMarker, {kSideX, 93, 0});
    Placement::Set(*ui.enemyBoardDataObject, {kSideX, 33, 0});
    Placement::Set(*enemyMarker, {kSideX, -24, 0});
}

SceneNode* OneLine(SceneNode* label) {
    if (auto* text = label->GetComponent<TextLabel>()) text->wrap = false;
    return label;
}

SceneNode* AddPlatedLabel(SceneNode& parent, std::string name, Vec3 position, Vec2 size,
                          float fontSize, Color color) {
    SceneNode* n = parent.AddChild(std::move(name));
    n->SetLocalPosition(position);
    n->SetSize(size);
    // The plate first: a node's pictures and texts are drawn in the order they were added.
    n->AddComponent<Image>(Color{0.02f, 0.02f, 0.03f, 1}, std::string(assets::kRounded))
        ->cornerRadius = 12;
    n->AddComponent<TextLabel>("", fontSize, color)->wrap = true;
    return n;
}

SceneNode* AddColourConfirmButton(SceneNode& panel, SelectSeedUI& select, Vec3 position) {
    SceneNode* b = menu::AddButton(panel, "ConfirmSeedButton", "Play", position, &select,
                                   "SubmitSeedType", {300, 80}, Color::Active());
    b->GetComponent<Image>()->base = kConfirm;
    select.confirmButtonObject = b;
    return b;
}

SceneNode* AddColourButton(SceneNode& parent, std::string name, std::string caption, Color seed,
                           Vec3 position, SelectSeedUI& panel, std::string operation) {
    SceneNode* b = AddSpriteNode(parent, std::move(name), assets::kRounded, Color::Inactive(),
                                 position, {180, 200});
    b->AddComponent<Button>(&panel, std::move(operation));
    // The panel tints its first child white (and grey when taken), so that child is a ring
    // around the seed, and the seed in its own colour is the ring's child.
    // Kept clear of the band at the top, where the online panel says a colour is taken.
    SceneNode* ring =
        AddSpriteNode(*b, "SeedPicture", assets::kRing, Color::Active(), {0, 18, 0}, {96, 96});
    AddSpriteNode(*ring, "Seed", assets::kCircle, seed, {}, {85, 85});
    // The panel turns the caption's text white and the chosen button's background white too,
    // so the caption sits on a dark pill of its own to stay readable on either.
    SceneNode* label = b->AddChild("Caption");
    label->SetLocalPosition({0, -65, 0});
    label->SetSize({130, 44});
    label->AddComponent<Image>(menu::kBackground, std::string(assets::kRounded));
    label->AddComponent<TextLabel>(std::move(caption), 28, Color::Active());
    return b;
}

namespace {

// What tells the win screen from the loss screen, and where its own nodes go: the first caption
// is the ordinary result's, the second the one by disconnection.
struct ResultLooks {
    const char* panel;
    const char* title;
    Color titleColour;
    const char* captionNames[2];
    const char* captions[2];
    Ref<SceneNode>* captionFields[2];
    const char* panelMark;
    Ref<SceneNode>* panelMarkField;
    const char* notice;
    const char* noticeText;
    Color noticeColour;
};

// The colour sentence and picture of a result panel. The sentence goes to two labels: the first
// is its drop shadow, the second the sentence itself on top, so that it reads once. The colour
// picture sits under the sentence in a lit ring on a light disc (a black seed on the dark panel
// would vanish otherwise); the ring is the pictures' holder, which the screens show on a result
// by disconnection only.
void AddResultDetails(SceneNode& panel, ResultUI& screen) {
    SceneNode* textHolder = panel.AddChild("SeedTypeTextHolder");
    textHolder->SetLocalPosition({0, kResultSentenceY, 0});
    menu::AddLabel(*textHolder, "SeedTypeTextShadow", "", {2, -2, 0}, {420, 44}, 32,
                   {0, 0, 0, 0.55f});
    menu::AddLabel(*textHolder, "SeedTypeText", "", {}, {420, 44}, 32, menu::kText);
    SceneNode* holder = AddSpriteNode(panel, "SeedImageHolder", assets::kRing, menu::kLit,
                                      {0, kResultPictureY, 0}, {124, 124});
    AddSpriteNode(*holder, "SeedPlate", assets::kCircle, {0.6f, 0.62f, 0.66f, 1}, {}, {104, 104});
    SceneNode* black =
        AddSpriteNode(*holder, "BlackSeedImage", assets::kCircle, kBlackSeed, {}, {84, 84});
    SceneNode* white =
        AddSpriteNode(*holder, "WhiteSeedImage", assets::kCircle, kWhiteSeed, {}, {84, 84});
    black->SetActive(false);
    white->SetActive(false);
    holder->SetActive(false);
    screen.seedTypeTextHolder = textHolder;
    screen.blackSeedImage = black;
    screen.whiteSeedImage = white;
    screen.seedImageHolder = holder;
}

SceneNode* AddNotice(SceneNode& parent, std::string name, std::string text, Color color) {
    SceneNode* notice = menu::AddPanel(parent, std::move(name), {0, 0, 0}, {420, 120}, color);
    menu::AddLabel(*notice, "Text", std::move(text), {}, {400, 100}, menu::kHeadingSize);
    return notice;
}

// One result screen on the node of its component: the panel over a dimmed board, hidden, with
// its title, the two captions, the colour details, the main-menu button and the panel's mark;
// then the notice. The holder stays active so that the notice can show while the panel is still
// hidden. Returns the dimmed layer with the panel, which the match controller shows.
SceneNode* AddResultScreen(ResultUI& screen, const ResultLooks& looks, GameManager& manager,
                           GameUI& ui) {
    screen.theGameManager = &manager;
    screen.theGameUI = &ui;
    SceneNode& holder = *screen.node();
    SceneNode* panel = nullptr;
    SceneNode* layer = AddModal(holder, looks.panel, {460, 520}, &panel);
    menu::AddLabel(*panel, "Title", looks.title, {0, 200, 0}, {420, 70}, menu::kTitleSize,
                   looks.titleColour);
    for (int i = 0; i < 2; ++i)
        *looks.captionFields[i] = menu::AddLabel(*panel, looks.captionNames[i], looks.captions[i],
                                                 {0, 130, 0}, {420, 64}, menu::kBodySize);
    AddResultDetails(*panel, screen);
    screen.reasonText = menu::AddLabel(*panel, "ReasonText", "", {0, -122, 0}, {420, 36},
                                       menu::kBodySize, menu::kDimText);
    menu::AddButton(*panel, "MainMenuButton", "Main menu", {0, -190, 0}, &screen,
                    "MainMenuButtonPressed", {300, 80}, kConfirm);
    *looks.panelMarkField = AddSpriteNode(*panel, looks.panelMark, assets::kGlow, looks.titleColour,
                                          {0, 200, 0}, {420, 120});
    layer->SetActive(false);
    screen.noticeUI = AddNotice(holder, looks.notice, looks.noticeText, looks.noticeColour);
    return layer;
}

}  // namespace

void AddResultScreens(SceneNode& canvas, GameManager& manager, GameUI& ui) {
    auto* win = canvas.AddChild("WinUI")->AddComponent<WinUI>();
    manager.WinUIObject =
        AddResultScreen(*win,
                        {"WinPanel",
                         "Victory",
                         menu::kLit,
                         {"SuccessWinText", "DisconnectWinText"},
                         {"You won the match!", "You won: your opponent left the match."},
                         {&win->successWinText, &win->disconnectWinText},
                         "WinPanelGlow",
                         &win->winPanelObject,
                         "WinNotice",
                         "You win!",
                         kConfirm},
                        manager, ui);
    manager.theWinUi = win;

    auto* loss = canvas.AddChild("GameOverUI")->AddComponent<GameOverUI>();
    manager.GameOverUIObject =
        AddResultScreen(*loss,
                        {"GameOverPanel",
                         "Defeat",
                         kLossTitle,
                         {"HopeGameOverText", "DisconnectGameOverText"},
                         {"Better luck in the next match.", "You lost: the connection was lost."},
                         {&loss->hopeGameOverText, &loss->disconnectGameOverTextUI},
                         "GameOverPanelShade",
                         &loss->gameOverPanelObject,
                         "GameOverNotice",
                         "You lose",
                         kLossNotice},
                        manager, ui);
    manager.theGameOverUI = loss;
}

}  // namespace bv::game_widgets
