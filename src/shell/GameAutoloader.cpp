#include "shell/GameAutoloader.h"

#include <memory>

#include "platform/Engine.h"

namespace bv {

namespace {
// Used only when no engine runs, which is the case in plain unit tests of other classes.
std::shared_ptr<GameAutoloader>& ProcessInstance() {
    static std::shared_ptr<GameAutoloader> instance;
    return instance;
}
}  // namespace

GameAutoloader& GameAutoloader::GetInstance() {
    Engine* engine = Engine::Current();
    if (engine) {
        if (GameAutoloader* existing = engine->Single<GameAutoloader>()) return *existing;
        std::shared_ptr<GameAutoloader> made(new GameAutoloader());
        engine->SetSingle(made);
        return *made;
    }
    auto& instance = ProcessInstance();
    if (!instance) instance.reset(new GameAutoloader());
    return *instance;
}

void GameAutoloader::ForgetInstanceForTests() {
    if (Engine* engine = Engine::Current())
        engine->SetSingle<GameAutoloader>(nullptr);
    else
        ProcessInstance().reset();
}

}  // namespace bv
