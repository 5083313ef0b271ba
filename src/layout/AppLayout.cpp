/*
 * Builds the node tree the app starts with and hands back the menu that runs it. The game, replay
 * and watch screens are only registered as builders by name, and the menu gets the same names to
 * ask for them by. The other screens are built at once, and the tree joins the engine's root only
 * when it is complete and wired.
 */
#include "layout/AppLayout.h"

#include "layout/AudioManagerLayout.h"
#include "layout/BoardLayout.h"
#include "layout/DisconnectedNoticeLayout.h"
#include "layout/HistoryScreenLayout.h"
#include "layout/LoadingScreenLayout.h"
#include "layout/MainMenuLayout.h"
#include "layout/MenuWidgets.h"
#include "layout/OnlineLobbyLayout.h"
#include "layout/OnlineScreenLayout.h"
#include "layout/QuickPlayGameScreen.h"
#include "layout/QuickPlayScreenLayout.h"
#include "layout/ReplayScreenLayout.h"
#include "layout/RulesScreenLayout.h"
#include "layout/SettingsScreenLayout.h"
#include "layout/StatsScreenLayout.h"
#include "layout/WatchScreenLayout.h"
#include "platform/Camera.h"
#include "platform/Canvas.h"
#include "platform/Placement.h"
#include "shell/AudioManager.h"
#include "shell/MenuScreen.h"

namespace bv {

MenuScreen& BuildApp(Engine& engine) {
    Engine::Scope scope(engine);
    engine.RegisterTemplate(kQuickPlayGameScreenTemplate,
                            [](Engine& e) { return BuildQuickPlayGameScreen(e); });
    engine.RegisterTemplate(kReplayScreenTemplate, [](Engine& e) { return BuildReplayScreen(e); });
    engine.RegisterTemplate(kWatchScreenTemplate, [](Engine& e) { return BuildWatchScreen(e); });

    auto screens = std::make_unique<SceneNode>(kScreenRootName);

    SceneNode* cameraNode = screens->AddChild(kCameraNodeName);
    auto* camera = cameraNode->AddComponent<Camera>();
    camera->orthographicSize = kSuggestedOrthographicSize;

    SceneNode* audioNode = screens->AddChild(BuildAudioManager());
    AudioManager* audio = audioNode->GetComponent<AudioManager>();

    SceneNode* network = screens->AddChild(kNetworkManagerNodeName);
    network->SetTag(kNetworkManagerTag);

    auto menuRoot = std::make_unique<SceneNode>(kMenuRootName);
    menuRoot->SetSize({540, 960});
    Placement::Set(*menuRoot, {}, menu::kWideFull);
    menuRoot->AddComponent<Canvas>();
    // Held apart from the tree for now: the builders below need the menu, yet its node must be
    // added after theirs. Moving the owning pointer later leaves the node where it is, so `menu`
    // stays valid.
    auto menuNode = std::make_unique<SceneNode>(kMenuScreenNodeName);
    auto* menu = menuNode->AddComponent<MenuScreen>();
    menu->singleplayerScreen = kQuickPlayGameScreenTemplate;
    menu->replayScreen = kReplayScreenTemplate;
    menu->watchScreen = kWatchScreenTemplate;
    menu->theAudioManager = audio;
    menu->mainCamera = camera;

    // The entries come before the menu's own node, so that their start-up steps run before the
    // menu's first one hides them (the settings screen applies the stored sound levels then).
    std::unique_ptr<SceneNode> entries[] = {
        BuildLoadingScreen(*menuNode, audio),
        BuildMainMenuScreen(*menu),
        BuildQuickPlayScreen(*menu),
        BuildOnlineScreen(*menu),
        BuildStatsScreen(*menu),
        BuildRulesScreen(*menu),
        BuildSettingsScreen(*menu, engine.audio()),
        BuildDisconnectedNotice(),
        BuildHistoryScreen(*menu),
    };
    // The list takes the array's order, so the loading screen is entry 0 and the main menu entry
    // 1. The tree owns each node; the list refers to it.
    for (auto& entry : entries)
        menu->allMenuScreensObject.emplace_back(menuRoot->AddChild(std::move(entry)));
    menuRoot->AddChild(std::move(menuNode));
    screens->AddChild(std::move(menuRoot));

    // Comes after the screens are built and listed, and before the move below empties `screens`.
    WireOnlinePlay(engine, *menu, *network);
    engine.root().AddChild(std::move(screens));
    // The tree under the engine's root owns the menu, so the reference lasts no longer than its
    // node there.
    return *menu;
}

}  // namespace bv
