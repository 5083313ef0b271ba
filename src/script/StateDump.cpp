/*
 * Describes the running headless app as one JSON object. Take() finds the menu in the scene tree,
 * reaches the match controller, the board and the replay screen through it, and has a helper build
 * the part for each. A missing object gives null, an empty value or an absent field, so a dump can
 * be taken on any screen. Vibrations, opened links and shares are reported as what came since the
 * previous dump: Take() moves their counters forward, so two dumps in a row can differ though the
 * app did nothing between them.
 */
#include "script/StateDump.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <variant>

#include "board/Grid.h"
#include "board/Highlighter.h"
#include "board/Player.h"
#include "board/Seed.h"
#include "bot/Bot.h"
#include "hosts/headless/HeadlessHost.h"
#include "match/GameManager.h"
#include "match/GameOverUI.h"
#include "match/GameUI.h"
#include "match/TouchNotice.h"
#include "match/WinUI.h"
#include "platform/Button.h"
#include "platform/DrawOrder.h"
#include "platform/PreferenceStore.h"
#include "platform/SoundSource.h"
#include "platform/TextLabel.h"
#include "shell/AudioManager.h"
#include "shell/GameAutoloader.h"
#include "shell/MatchHistory.h"
#include "shell/MenuScreen.h"
#include "shell/PreferenceKeys.h"
#include "shell/ReplayScreen.h"

namespace bv {

using Json = nlohmann::ordered_json;

namespace {

// The switch has no default label, which lets a compiler that warns about unhandled enum values
// point at a state added later without a name here.
const char* GameStateName(GameManager::allGameStates state) {
    switch (state) {
        case GameManager::allGameStates::idle:
            return "idle";
        case GameManager::allGameStates::seedSelection:
            return "seedSelection";
        case GameManager::allGameStates::playerPlaying:
            return "playerPlaying";
        case GameManager::allGameStates::enemyPlaying:
            return "enemyPlaying";
        case GameManager::allGameStates::gameOver:
            return "gameOver";
        case GameManager::allGameStates::win:
            return "win";
    }
    // Only a value outside the cases above gets here; without this line the function would end
    // without returning a string.
    return "unknown";
}

const char* PopupName(GameUI::allPossiblePopup popup) {
    switch (popup) {
        case GameUI::allPossiblePopup::idle:
            return "idle";
        case GameUI::allPossiblePopup::restart:
            return "restart";
        case GameUI::allPossiblePopup::rateUs:
            return "rateUs";
        case GameUI::allPossiblePopup::mainMenu:
            return "mainMenu";
        case GameUI::allPossiblePopup::close:
            return "close";
        case GameUI::allPossiblePopup::back:
            return "back";
    }
    return "unknown";
}

// Asks whether the node is active within the tree, while MarkOn() below asks only for the node's
// own switch. An empty reference counts as not shown in both.
bool Shown(const Ref<SceneNode>& node) { return node && node->ActiveInTree(); }
bool MarkOn(const Ref<SceneNode>& node) { return node && node->activeSelf(); }

template <class T>
T* OnParentOf(const Ref<SceneNode>& node) {
    // Game() uses this for a result panel whose controller pointer is not set, so a null here only
    // means that there is no fallback either.
    if (!node || !node->parent()) return nullptr;
    return node->parent()->GetComponent<T>();
}

// Null at either step comes back as null, and the callers here test for it before using the
// controller.
GameManager* ManagerOf(MenuScreen* menu) {
    if (!menu || !menu->gameManagerObject) return nullptr;
    return menu->gameManagerObject->GetComponent<GameManager>();
}

ReplayScreen* ReplayOf(MenuScreen* menu) {
    if (!menu || !menu->replayScreenObject) return nullptr;
    return menu->replayScreenObject->GetComponent<ReplayScreen>();
}

// Tries three places in a fixed order: the controller's own pointer, then the subtree of the game
// object, then the tag. The first board found wins, so the controller's choice goes before any
// other board in the scene.
Grid* GridOf(MenuScreen* menu) {
    GameManager* manager = ManagerOf(menu);
    if (!manager) return nullptr;
    if (manager->theGrid) return manager->theGrid.get();
    // The colour panel hands the board to the controller only on the first confirm.
    auto grids = menu->gameManagerObject->GetComponentsInSubtree<Grid>();
    if (!grids.empty()) return grids.front();
    // The online board is a room object beside the game screen, found by its tag.
    SceneNode* shared = menu->engine() ? menu->engine()->FindWithTag("multiplayerGrid") : nullptr;
    return shared ? shared->GetComponent<Grid>() : nullptr;
}

}  // namespace

StateDump::StateDump(HeadlessHost& host) : host_(host) {}

// Searches from the root on each call instead of keeping a pointer, so a menu that was rebuilt
// between two dumps is still found. With several menus the first one counts.
MenuScreen* StateDump::FindMenu() const {
    auto menus = host_.engine().root().GetComponentsInSubtree<MenuScreen>();
    return menus.empty() ? nullptr : menus.front();
}

Json StateDump::Take() {
    Engine& engine = host_.engine();
    // Stays open until the function returns, so the lookups below, GetInstance() among them, run
    // inside it.
    Engine::Scope scope(engine);
    MenuScreen* menu = FindMenu();
    GameAutoloader& values = GameAutoloader::GetInstance();

    // An ordered_json keeps its keys in the order of insertion, so the order of the assignments
    // below is the order of the fields in the text; moving a line moves its field.
    Json out;
    // Milliseconds are enough, and keep the frame clock's float sums out of the text.
    out["time"] = std::round(engine.time() * 1000.0) / 1000.0;
    out["screenState"] =
        menu ? Json(std::string(MenuScreen::StateName(menu->screenState))) : Json();
    out["gameType"] = values.gameType;
    out["playerName"] = values.playerName();
    out["computerDifficulty"] = values.computerDifficulty;
    out["game"] = Game(menu);
    // Board() returns null when there is no grid, and contains() answers false on null. The fields
    // below are therefore written in either case.
    Json board = Board(menu);
    out["board"] = board.contains("board") ? board["board"] : Json();
    // Without a board these lists become empty arrays rather than null, so a reader can loop over
    // them without a test.
    for (const char* list : {"current", "targets", "dangers", "hints", "prepared"})
        out[list] = board.contains(list) ? board[list] : Json::array();
    out["lastMove"] = board.contains("lastMove") ? board["lastMove"] : Json();
    // The line on the board that says why a touch did nothing, while it shows.
    GameManager* manager = ManagerOf(menu);
    TouchNotice* notice = manager ? manager->theTouchNotice.get() : nullptr;
    out["touchNotice"] = notice ? notice->Shown() : std::string();

    Json entry;
    if (menu)
        for (size_t i = 0; i < menu->allMenuScreensObject.size(); ++i)
            if (Shown(menu->allMenuScreensObject[i])) {
                // The index is zero-based and belongs to the first shown entry; it stays null when
                // none is shown.
                entry = i;
                break;
            }
    out["menuEntry"] = entry;
    // What a press could reach now: the operations of the shown, interactable buttons, bottom
    // to top, each once.
    Json buttons = Json::array();
    // The search before each insertion keeps the first place of an operation: buttons bound to A,
    // B and A, from bottom to top, give A, B.
    for (SceneNode* n : DrawOrder(engine))
        for (const auto& c : n->components())
            if (auto* button = dynamic_cast<Button*>(c.get()); button && button->CanPress())
                for (const Binding& b : button->onPress)
                    if (std::find(buttons.begin(), buttons.end(), b.operation) == buttons.end())
                        buttons.push_back(b.operation);
    out["buttons"] = buttons;
    out["prefs"] = Preferences(host_.engine().preferences());
    // The history has a field of its own, newest first, and only once there is one.
    const PreferenceStore& store = host_.engine().preferences();
    std::vector<MatchRecord> matches = MatchHistory::Read(store);
    if (!matches.empty()) {
        Json history = Json::array();
        // Records are held oldest first, so walking backwards puts the newest on top.
        for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
            Json match = Match(*it);
            // Only the number of moves is added; the moves themselves stay out of the dump.
            match["moves"] = it->moves.size();
            history.push_back(match);
        }
        out["history"] = history;
    }
    const std::vector<std::string> aside = MatchHistory::SetAside(store);
    // Gives how many entries were set aside, not their text, and leaves the field out when there
    // are none.
    if (!aside.empty()) out["historySetAside"] = aside.size();
    if (ReplayScreen* replay = ReplayOf(menu)) out["replay"] = Replay(*replay);
    Json mixer = Json::object();
    for (const char* parameter : {"MusicVolume", "SfxVolume"}) {
        float decibels = 0;
        // A parameter the mixer cannot report is left out, so that the initial 0 is not mistaken
        // for a real level.
        if (host_.audio().GetMixerFloat(parameter, decibels)) mixer[parameter] = decibels;
    }
    out["mixer"] = mixer;
    out["canVibrate"] = values.canVibrate;

    Json log = Json::array();
    for (const DebugLog::Line& line : engine.log().Take())
        log.push_back(line.error ? "error: " + line.text : line.text);
    out["log"] = log;
    out["sounds"] = Sounds();
    out["music"] = host_.audio().looping().count("musicObject") > 0;
    const int vibrations = host_.device().vibrations;
    // The host counts the total, so the difference is what is new: with 5 counted and 3 already
    // seen this prints 2, and the next dump prints 0 if nothing more happened.
    out["vibrations"] = vibrations - vibrationsSeen_;
    vibrationsSeen_ = vibrations;
    Json uris = Json::array();
    const auto& opened = host_.device().urisOpened;
    // Starts at the first link not yet reported. Unlike "shared", the "uris" field is written even
    // when it is empty.
    for (size_t i = urisSeen_; i < opened.size(); ++i) uris.push_back(opened[i]);
    urisSeen_ = opened.size();
    out["uris"] = uris;
    // What went to the share sheet since the previous dump, only when something did.
    const auto& shares = host_.device().shares;
    if (sharesSeen_ < shares.size()) {
        Json shared = Json::array();
        for (size_t i = sharesSeen_; i < shares.size(); ++i)
            shared.push_back({{"subject", shares[i].subject}, {"body", shares[i].body}});
        out["shared"] = shared;
    }
    // Stands outside the condition so the counter follows the list's size on every dump.
    sharesSeen_ = shares.size();
    return out;
}

Json StateDump::Game(MenuScreen* menu) {
    GameManager* manager = ManagerOf(menu);
    if (!manager) return Json();
    Json game;
    game["gameState"] = GameStateName(manager->gameState);
    game["playerSeedType"] = manager->thePlayer ? Json(manager->thePlayer->playerSeedType) : Json();
    game["enemySeedType"] = manager->theBot ? Json(manager->theBot->enemySeedType) : Json();
    game["canInteractWithSeed"] = manager->canInteractWithSeed;
    GameUI* ui = manager->theGameUI.get();
    game["currentPopup"] = ui ? Json(PopupName(ui->currentPopup)) : Json();

    // The controller's pointer may be empty while the panel node exists; the component is then
    // looked for on the panel's parent. Both can fail, which is why win and loss are tested again
    // before use below.
    WinUI* win =
        manager->theWinUi ? manager->theWinUi.get() : OnParentOf<WinUI>(manager->WinUIObject);
    GameOverUI* loss = manager->theGameOverUI ? manager->theGameOverUI.get()
                                              : OnParentOf<GameOverUI>(manager->GameOverUIObject);
    // Why the match ended, as the shown result panel says it.
    std::string reason;
    // The win panel is asked first, so it decides if both are shown. The casts give the branches
    // one common type, and a null win or loss stays null, which leaves the reason empty.
    ResultUI* result = Shown(manager->WinUIObject)        ? static_cast<ResultUI*>(win)
                       : Shown(manager->GameOverUIObject) ? static_cast<ResultUI*>(loss)
                                                          : nullptr;
    if (SceneNode* n = result ? result->reasonText.get() : nullptr)
        if (auto* label = n->GetComponent<TextLabel>()) reason = label->text;
    game["resultReason"] = reason;
    Json shown;
    shown["SelectSeedUIObject"] = Shown(manager->SelectSeedUIObject);
    shown["WinUIObject"] = Shown(manager->WinUIObject);
    shown["GameOverUIObject"] = Shown(manager->GameOverUIObject);
    shown["winNotice"] = win && Shown(win->noticeUI);
    shown["gameOverNotice"] = loss && Shown(loss->noticeUI);
    shown["playerTurnHolderObject"] = Shown(manager->playerTurnHolderObject);
    shown["opponentTurnHolderObject"] = Shown(manager->opponentTurnHolderObject);
    shown["restartPopupObject"] = ui && Shown(ui->restartPopupObject);
    shown["rateUsPopupObject"] = ui && Shown(ui->rateUsPopupObject);
    shown["mainMenuPopupObject"] = ui && Shown(ui->mainMenuPopupObject);
    shown["closePopupObject"] = ui && Shown(ui->closePopupObject);
    shown["backPopupObject"] = ui && Shown(ui->backPopupObject);
    game["shown"] = shown;
    return game;
}

Json StateDump::Board(MenuScreen* menu) {
    Json out;
    Grid* grid = GridOf(menu);
    if (!grid) return out;

    bool anySeed = false;
    Json columns = Json::array();
    // Read once before the loops, so all cells come from the same position.
    const BoardModel position = grid->Model();
    for (int x = 0; x < Grid::kPoints; ++x) {
        Json column = Json::array();
        for (int y = 0; y < Grid::kPoints; ++y) {
            const BoardModel::Stack& stack = position.At(x, y);
            if (stack.empty()) {
                // An empty point still takes its place as null, so indexes match coordinates:
                // board[2][3] is the point with x 2 and y 3.
                column.push_back(nullptr);
                continue;
            }
            anySeed = true;
            Json entry;
            entry["type"] = std::string(ColourName(stack.colour));
            entry["height"] = stack.height;
            column.push_back(entry);
        }
        columns.push_back(column);
    }
    // A board without a single stack is left out, and Take() then prints null, the same as for no
    // board at all.
    if (anySeed) out["board"] = columns;

    Json current = Json::array(), targets = Json::array(), dangers = Json::array(),
         hints = Json::array(), prepared = Json::array();
    for (int x = 0; x < Grid::kPoints; ++x)
        for (int y = 0; y < Grid::kPoints; ++y) {
            const Ref<SceneNode>& node = grid->highlighterGrid[x][y];
            Highlighter* cell = node ? node->GetComponent<Highlighter>() : nullptr;
            // A point without a node or highlighter is skipped, so it appears in none of the five
            // lists.
            if (!cell) continue;
            const Json point = Json::array({x, y});
            if (MarkOn(cell->currentHighlightObject)) current.push_back(point);
            if (MarkOn(cell->targetHighlightObject)) targets.push_back(point);
            if (MarkOn(cell->dangerHighlighObject)) dangers.push_back(point);
            if (MarkOn(cell->hintHighlighterObject)) hints.push_back(point);
            // This one is a flag of the highlighter itself, not a mark node that is switched on.
            if (cell->prepareToMoveSeed) prepared.push_back(point);
        }
    out["current"] = current;
    out["targets"] = targets;
    out["dangers"] = dangers;
    out["hints"] = hints;
    out["prepared"] = prepared;
    // A list of pairs that each start with a string becomes a JSON object, so a move from (1,2) to
    // (1,3) prints as {"from":[1,2],"to":[1,3]}. Without a last move the key is absent.
    if (const auto& move = grid->LastMove())
        out["lastMove"] = {{"from", Json::array({move->fromX, move->fromY})},
                           {"to", Json::array({move->toX, move->toY})}};
    return out;
}

// Splits the diagram at line breaks: "ab\ncd\n" gives "ab" and "cd", with no empty row for the
// final break, while a blank line in the middle is kept as an empty row.
Json StateDump::DiagramRows(const BoardModel& position) {
    Json rows = Json::array();
    const std::string diagram = position.Diagram();
    std::size_t at = 0;
    while (at < diagram.size()) {
        std::size_t end = diagram.find('\n', at);
        // Needed when the last row has no line break: npos + 1 wraps to 0, and the loop would
        // start again from the first row without end.
        if (end == std::string::npos) end = diagram.size();
        rows.push_back(diagram.substr(at, end - at));
        at = end + 1;
    }
    return rows;
}

Json StateDump::Match(const MatchRecord& r) {
    return {{"date", r.date},     {"mode", r.mode},     {"opponent", r.opponent},
            {"colour", r.colour}, {"result", r.result}, {"reason", r.reason}};
}

Json StateDump::Replay(const ReplayScreen& replay) {
    Json out;
    // A label that is not set reads as empty text, so the title, move and turn fields are always
    // strings.
    auto text = [](const Ref<TextLabel>& label) { return label ? label->text : std::string(); };
    out["title"] = text(replay.titleText);
    out["step"] = replay.Step();
    out["steps"] = replay.Steps();
    out["playing"] = replay.Playing();
    out["move"] = text(replay.moveText);
    out["turn"] = text(replay.turnText);
    Json last;
    if (Grid* grid = replay.theGrid.get()) {
        if (const auto& move = grid->LastMove())
            last = {{"from", Json::array({move->fromX, move->fromY})},
                    {"to", Json::array({move->toX, move->toY})}};
        // The board is written here as rows of text, unlike the columns of objects that Board()
        // makes for a match.
        out["board"] = DiagramRows(grid->Model());
    }
    out["lastMove"] = last;
    return out;
}

Json StateDump::Preferences(const PreferenceStore& store) {
    // Starts as an object so that a store with nothing to print gives {} and not null.
    Json prefs = Json::object();
    for (const auto& entry : store.All()) {
        // The history has a field of its own; the mark of a live match and its seat are the
        // game's bookkeeping, seen in what they lead to at the next launch (and the seat's
        // secret is never printed).
        if (entry.first == prefs::kMatchHistory || entry.first == prefs::kMatchHistorySetAside ||
            entry.first.rfind(prefs::kLiveOnlineMatch, 0) == 0 ||
            entry.first == prefs::kLiveOnlineSlot)
            continue;
        // Each value keeps its own JSON type. The lambda is compiled for every type the store's
        // variant can hold, so a type added there must convert to JSON.
        std::visit([&](const auto& v) { prefs[entry.first] = v; }, entry.second);
    }
    return prefs;
}

Json StateDump::Sounds() {
    // The recording audio knows the played sources by node name; report each by the sound
    // cue field it belongs to, which is what a reader of a script looks for.
    std::map<std::string, std::string> fieldOf;
    auto managers = host_.engine().root().GetComponentsInSubtree<AudioManager>();
    if (!managers.empty()) {
        AudioManager& audio = *managers.front();
        // A cue field added to AudioManager needs a row here; until then its sound is reported
        // under the node's name.
        const std::pair<const char*, const Ref<SoundSource>*> fields[] = {
            {"buttonSfxObject", &audio.buttonSfxObject},
            {"musicObject", &audio.musicObject},
            {"seedDroppedSfxObject", &audio.seedDroppedSfxObject},
            {"seedPickedSfxObject", &audio.seedPickedSfxObject},
            {"winLossSfxObject", &audio.winLossSfxObject},
            {"selectSeedSfxObject", &audio.selectSeedSfxObject},
            {"changePlayStateSfxObject", &audio.changePlayStateSfxObject},
            {"seedCantMoveSfxObject", &audio.seedCantMoveSfxObject},
            {"lastInputSfxObject", &audio.lastInputSfxObject},
        };
        // Fields without a source or node are passed over. If two nodes share a name, the later
        // row of the table gives the name that is printed.
        for (const auto& [field, source] : fields)
            if (*source && (*source)->node()) fieldOf[(*source)->node()->name()] = field;
    }
    Json sounds = Json::array();
    for (const std::string& played : host_.audio().TakePlayed()) {
        auto it = fieldOf.find(played);
        // Order and repeats are kept, so a cue played twice is listed twice. A source that matches
        // no field is printed by its node name rather than dropped.
        sounds.push_back(it == fieldOf.end() ? played : it->second);
    }
    return sounds;
}

}  // namespace bv
