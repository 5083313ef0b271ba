#include "hosts/web/WebPage.h"

#include <SDL.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <nlohmann/json.hpp>
#include <vector>

#include "hosts/sdl/PointerInput.h"
#include "hosts/sdl/SceneRenderer.h"
#include "hosts/sdl/SdlHost.h"
#include "hosts/sdl/TouchTargets.h"
#include "hosts/web/WebDevice.h"
#include "hosts/web/WebPreferenceStore.h"
#include "hosts/web/WebShare.h"
#include "layout/AppLayout.h"
#include "online/MultiplayerGameManager.h"
#include "online/NetworkManager.h"
#include "platform/Engine.h"
#include "platform/TextInput.h"
#include "platform/TextLabel.h"
#include "script/OnlineStateDump.h"
#include "script/StateDump.h"
#include "shell/MatchLink.h"
#include "shell/MenuScreen.h"
#include "shell/ReplayScreen.h"

namespace bv {

namespace {

constexpr const char* kPreferencesKey = "brimvale.preferences";

// Shows or hides the page's text field, with the game field's text in it and named after what
// the game asks for (its placeholder); keeps it focused while shown (a touch on the canvas
// takes the focus away).
// clang-format off
EM_JS(void, PageKeyboard, (int shown, const char* text, const char* label), {
    const field = document.getElementById("keyboard");
    if (!field) return;
    if (shown) {
        const value = UTF8ToString(text);
        if (field.value !== value) field.value = value;
        const name = UTF8ToString(label) || "Text";
        if (field.getAttribute("aria-label") !== name) field.setAttribute("aria-label", name);
        if (document.activeElement !== field) field.focus({preventScroll : true});
    } else if (document.activeElement === field) {
        field.blur();
    }
});
// clang-format on

// Appends lines to the page's live region, which a screen reader reads out; it keeps the last
// few, so that a reader that comes late still finds them.
// clang-format off
EM_JS(void, PageSay, (const char* text), {
    const live = document.getElementById("live");
    if (!live) return;
    for (const line of UTF8ToString(text).split("\n")) {
        const item = document.createElement("p");
        item.textContent = line;
        live.appendChild(item);
    }
    while (live.childElementCount > 6) live.firstElementChild.remove();
});
// clang-format on

// The page's "#join=CODE" or "#replay=..." fragment, malloc'ed, taken off the address so that
// a reload does not join or open it again; null when the address carries none.
// clang-format off
EM_JS(char*, PageTakeJoinLink, (), {
    const fragment = window.location.hash;
    if (!fragment.startsWith("#join=") && !fragment.startsWith("#replay=")) return 0;
    window.history.replaceState(null, "", window.location.pathname + window.location.search);
    const size = lengthBytesUTF8(fragment) + 1;
    const out = _malloc(size);
    stringToUTF8(fragment, out, size);
    return out;
});

EM_JS(int, PageHidden, (), { return document.hidden ? 1 : 0; });

EM_JS(void, PageTitle, (const char* title), { document.title = UTF8ToString(title); });

// The frame just drawn changed these areas of the canvas, `count` of them as x, y, w, h: the
// page shows them (index.html).
EM_JS(void, PageDrawn, (const int* areas, int count), {
    if (!Module.showDrawn) return;
    for (let i = 0; i < count; ++i) {
        const at = (areas >> 2) + 4 * i;
        Module.showDrawn(HEAP32[at], HEAP32[at + 1], HEAP32[at + 2], HEAP32[at + 3]);
    }
});
// clang-format on

// Frames of a hidden page, from a timer: often enough for the connection's heartbeat and the
// game's clock (browsers run a hidden page's timers about once a second at most).
constexpr int kHiddenFrameMs = 250;

bool OwnTurnOnline(Engine& engine) {
    SceneNode* screen = engine.FindWithTag("multiplayerGameManager");
    auto* manager = screen ? screen->GetComponent<MultiplayerGameManager>() : nullptr;
    SceneNode* n = engine.FindWithTag("networkManager");
    auto* net = n ? n->GetComponent<NetworkManager>() : nullptr;
    return manager && net && net->multiplayerMatchStarted && !net->multiplayerMatchEnded &&
           manager->gameState == GameManager::allGameStates::playerPlaying;
}

}  // namespace

WebPage::WebPage(const std::string& roomServer) {
    SdlHost::Options options;
    options.makeDevice = [] { return std::make_unique<WebDevice>(); };
    options.makeShare = [] { return std::make_unique<WebShare>(); };
    options.makePreferences = [](DebugLog& log) {
        return std::make_unique<WebPreferenceStore>(kPreferencesKey, log);
    };
    options.pacedByCaller = true;
    options.clipsBetweenFrames = true;  // no threads in the page
    // The page asks for a GL context that keeps its drawing buffer (index.html): a frame then
    // redraws only what changed, which is what a software rasteriser can keep up with on a
    // phone's high-density canvas.
    options.keepsPixels = [] {
        return EM_ASM_INT({
                   if (typeof GLctx == "undefined" || !GLctx) return 0;
                   const kept = GLctx.getContextAttributes();
                   return kept && kept.preserveDrawingBuffer ? 1 : 0;
               }) != 0;
    };
    options.logEcho = &std::cerr;  // the browser's console
    host_ = std::make_unique<SdlHost>(std::move(options));
    if (!host_->ok()) return;
    // Each frame keeps where its texts went, for the state's "texts".
    host_->scene().SetRecording(true);
    Engine& engine = host_->engine();
    Engine::Scope scope(engine);
    engine.SetRooms(&rooms_);
    menu_ = &BuildApp(engine);
    menu_->theNetworkManager->serviceSettings.address = roomServer;
    engine.log().Log("Online play goes through the room service at " + roomServer);
    if (char* fragment = PageTakeJoinLink()) {
        const std::string link(fragment);
        std::free(fragment);
        if (link.rfind("#replay=", 0) == 0) {
            // A shared replay opens once the menu shows (after the name entry on a first visit).
            engine.log().Log("A replay link opens its match");
            menu_->pendingReplay = link;
        } else {
            JoinFromLink(link);
        }
    }
}

void WebPage::JoinFromLink(const std::string& link) {
    if (!ok()) return;
    Engine& engine = host_->engine();
    Engine::Scope scope(engine);
    const std::string code = MatchLink::CodeOf(link);
    if (code.empty()) {
        engine.log().Log("The page's link carries no match code: " + link);
        return;
    }
    engine.log().Log("A match link asks to join " + code);
    menu_->JoinMatchFromLink(code);
}

// The engine holds a plain pointer to rooms_, so it is detached here, before any member is
// destroyed.
WebPage::~WebPage() {
    if (host_) {
        Engine::Scope scope(host_->engine());
        host_->engine().SetRooms(nullptr);
    }
}

bool WebPage::ok() const { return host_ && host_->ok(); }

const std::string& WebPage::error() const { return host_->error(); }

void WebPage::Frame() {
    if (!ok()) return;
    // Browser zoom changes the device pixels of a CSS pixel.
    SceneRenderer::SetLargestScale(static_cast<float>(emscripten_get_device_pixel_ratio()));
    FollowVisibility();
    host_->RunFrame();
    if (host_->lastFrame().drawn) {
        std::vector<int> areas;
        for (const SDL_Rect& r : host_->scene().drawnAreas())
            areas.insert(areas.end(), {r.x, r.y, r.w, r.h});
        if (!areas.empty()) PageDrawn(areas.data(), static_cast<int>(areas.size() / 4));
    }
    FollowKeyboard();
    FollowLiveRegion();
    if (!firstFrameDone_) {
        firstFrameDone_ = true;
        // When the first picture was drawn, on the page's clock, for the measurements.
        EM_ASM({ Module.firstFrameMs = performance.now(); });
    }
}

void WebPage::FollowVisibility() {
    const bool hidden = PageHidden() != 0;
    if (hidden != hidden_) {
        hidden_ = hidden;
        if (hidden)
            emscripten_set_main_loop_timing(EM_TIMING_SETTIMEOUT, kHiddenFrameMs);
        else
            emscripten_set_main_loop_timing(EM_TIMING_RAF, 1);
        // The window host hears of it as of a window hidden or shown again.
        SDL_Event event{};
        event.type = SDL_WINDOWEVENT;
        event.window.event = hidden ? SDL_WINDOWEVENT_HIDDEN : SDL_WINDOWEVENT_SHOWN;
        SDL_PushEvent(&event);
    }
    Engine& engine = host_->engine();
    Engine::Scope scope(engine);
    const bool yourTurn = hidden && OwnTurnOnline(engine);
    if (yourTurn == yourTurnTitle_) return;
    yourTurnTitle_ = yourTurn;
    PageTitle(yourTurn ? "Your turn · Brimvale" : "Brimvale");
}

void WebPage::FollowKeyboard() {
    Engine::Scope scope(host_->engine());
    TextInput* field = PointerInput::FocusedInput(host_->engine());
    if (!field && !keyboardShown_) return;
    keyboardShown_ = field != nullptr;
    PageKeyboard(keyboardShown_ ? 1 : 0, field ? field->text().c_str() : "",
                 field ? field->placeholder.c_str() : "");
}

namespace {
// What a button says: its caption, the first text under it; the back control, an arrow, is
// "Back".
std::string CaptionOf(SceneNode& node) {
    std::string caption;
    node.Walk([&](SceneNode& n) {
        if (!caption.empty()) return;
        if (auto* label = n.GetComponent<TextLabel>(); label && n.ActiveInTree())
            caption = label->text;
    });
    if (caption.empty() && node.name() == "BackButton") caption = "Back";
    return caption;
}
}  // namespace

void WebPage::FollowLiveRegion() {
    Engine::Scope scope(host_->engine());
    const auto game = StateDump::Game(menu_);
    const auto board = StateDump::Board(menu_);
    std::string focus;
    if (SceneNode* focused = host_->focus().focused()) {
        const std::string colour = game.is_object() && game.contains("playerSeedType") &&
                                           game["playerSeedType"].is_string()
                                       ? game["playerSeedType"].get<std::string>()
                                       : std::string();
        focus = LiveRegion::FocusLine(focused->name(), CaptionOf(*focused), board, colour);
    }
    const std::string said =
        live_.Follow(std::string(MenuScreen::StateName(menu_->screenState)), game, board, focus);
    if (!said.empty()) PageSay(said.c_str());
}

// Replays the page's edit as typing on the focused game field, and returns what that field then
// holds. From "ab", "abcd" types "cd", "a" erases once, and "axb" clears the field and types it
// all again. With no field focused the text comes back unchanged.
std::string WebPage::FieldChanged(const std::string& text) {
    Engine& engine = host_->engine();
    Engine::Scope scope(engine);
    TextInput* field = PointerInput::FocusedInput(engine);
    if (!field) return text;
    const std::string& now = field->text();
    if (text.size() >= now.size() && text.compare(0, now.size(), now) == 0) {
        field->Type(std::string_view(text).substr(now.size()));  // typed on
    } else if (now.compare(0, text.size(), text) == 0) {
        while (field->text().size() > text.size()) field->Backspace();  // erased from the end
    } else {
        field->SetText("");  // changed in the middle: typed anew, within the limit
        field->Type(text);
    }
    // Read back from the field, as it may have accepted less than the page sent.
    return field->text();
}

// Keys other than these two are ignored.
void WebPage::FieldKey(const std::string& key) {
    Engine& engine = host_->engine();
    Engine::Scope scope(engine);
    if (key == "Enter")
        PointerInput::Submit(engine);
    else if (key == "Escape")
        PointerInput::PressBack(engine);
}

std::string WebPage::State() {
    if (!ok()) return "{}";
    Engine& engine = host_->engine();
    Engine::Scope scope(engine);
    int w = 1, h = 1;
    SDL_GetRendererOutputSize(host_->renderer(), &w, &h);
    nlohmann::ordered_json state;
    state["screenState"] = MenuScreen::StateName(menu_->screenState);
    state["game"] = StateDump::Game(menu_);
    state["board"] = StateDump::Board(menu_);
    if (SceneNode* open = menu_->replayScreenObject.get())
        if (auto* replay = open->GetComponent<ReplayScreen>())
            state["replay"] = StateDump::Replay(*replay);
    state["online"] = OnlineState(engine);
    state["preferences"] = StateDump::Preferences(engine.preferences());
    TextInput* field = PointerInput::FocusedInput(engine);
    state["field"] = field ? nlohmann::ordered_json(field->text()) : nlohmann::ordered_json();
    state["shared"] = host_->share().lastShared();
    state["output"] = {w, h};
    state["targets"] = TouchTarget::Json(TouchTarget::Shown(engine, w, h));
    // Each line of text the last frame drew, with its box in the output's pixels, the button it
    // belongs to (its name; empty for none), and whether it is on the interface (not on the
    // board in the world).
    nlohmann::ordered_json texts = nlohmann::ordered_json::array();
    for (const SceneRenderer::Placed& p : host_->scene().placed())
        if (!p.text.empty())
            texts.push_back({{"text", p.text},
                             {"box", {p.box.x, p.box.y, p.box.w, p.box.h}},
                             {"button", p.button},
                             {"interface", p.onInterface}});
    state["texts"] = std::move(texts);
    SceneNode* focused = host_->focus().focused();
    state["focus"] = focused ? nlohmann::ordered_json(focused->name()) : nlohmann::ordered_json();
    return state.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace bv
