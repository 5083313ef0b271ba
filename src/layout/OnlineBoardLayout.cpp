#include "layout/OnlineBoardLayout.h"

#include <string>

#include "layout/BoardLayout.h"
#include "online/MultiplayerGrid.h"

namespace bv {

std::unique_ptr<SceneNode> BuildOnlineBoard(Engine& engine) {
    auto board = BuildBoard<MultiplayerGrid>(engine);
    // Its own name, so that a lookup of the quick-play board by name never finds it.
    board->SetName("MultiplayerGrid");
    board->SetTag("multiplayerGrid");
    return board;
}

void RegisterOnlineBoard(Engine& engine) {
    engine.RegisterTemplate(std::string(kOnlineBoardTemplate), BuildOnlineBoard);
}

}  // namespace bv
