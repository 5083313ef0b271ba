#pragma once
// The whole app on a headless host, for tests of the menu screens as a player meets them.

#include <memory>
#include <string>

#include "hosts/headless/HeadlessHost.h"
#include "layout/AppLayout.h"
#include "platform/MemoryPreferenceStore.h"
#include "platform/TextLabel.h"
#include "shell/GameAutoloader.h"
#include "shell/MenuScreen.h"

namespace bv::testing {

struct AppFixture {
    HeadlessHost host;
    MenuScreen* menu = nullptr;

    // `prepare` fills the store before the app is built, as an earlier run would have.
    template <class Prepare>
    explicit AppFixture(Prepare&& prepare) {
        prepare(host.engine().preferences());
        menu = &BuildApp(host.engine());
    }
    AppFixture() : AppFixture([](PreferenceStore&) {}) {}

    PreferenceStore& store() { return host.engine().preferences(); }
    GameAutoloader& values() {
        Engine::Scope scope(host.engine());
        return GameAutoloader::GetInstance();
    }
    // The index of the one menu entry shown, -1 for none, -2 when several are.
    int ShownEntry() const {
        int shown = -1;
        for (size_t i = 0; i < menu->allMenuScreensObject.size(); ++i)
            if (menu->allMenuScreensObject[i]->ActiveInTree())
                shown = shown == -1 ? static_cast<int>(i) : -2;
        return shown;
    }
    SceneNode& MenuRoot() const { return *menu->node()->parent(); }
    std::string Greeting() const { return menu->playerNameTextObject->text; }
    void Call(const char* operation) {
        Engine::Scope scope(host.engine());
        menu->CallOperation(operation);
    }
    // Through the launch with a stored name: the loading screen's 8 s, then the menu.
    void ToMenu() { host.Advance(8.1); }
};

}  // namespace bv::testing
