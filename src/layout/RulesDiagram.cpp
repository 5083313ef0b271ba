#include "layout/RulesDiagram.h"

#include "board/Grid.h"
#include "board/Highlighter.h"
#include "board/Seed.h"
#include "layout/BoardLayout.h"
#include "platform/Animator.h"
#include "platform/BoxTouchArea.h"

namespace bv {

namespace {

// A touch on the seed at `p` as the board judges a player's: picked with its blockers marked,
// or with its targets flagged. The target marks show only in a player's turn on the real board;
// here they show for what the rules flagged.
std::string Touch(Grid& grid, RulesPoint p) {
    const Ref<SceneNode> node = grid.gridArray[p.x][p.y];
    if (!node)
        return "no seed to touch at (" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")";
    const std::string verdict = grid.CheckGridForSeedHeights(node);
    if (verdict != "green") return verdict;
    grid.CheckPossibleMovementSlots(node);
    for (int x = 0; x < Grid::kPoints; ++x)
        for (int y = 0; y < Grid::kPoints; ++y) {
            SceneNode* seedNode = grid.gridArray[x][y].get();
            Seed* seed = seedNode ? seedNode->GetComponent<Seed>() : nullptr;
            Highlighter* cell = grid.highlighterGrid[x][y]->GetComponent<Highlighter>();
            if ((seed && seed->canBeCrossed) || cell->prepareToMoveSeed)
                cell->targetHighlightObject->SetActive(true);
        }
    return verdict;
}

}  // namespace

RulesDiagram BuildRulesDiagram(const RulesDiagramPosition& plan, float scale, std::string name) {
    RulesDiagram out;
    out.board = std::make_unique<SceneNode>(std::move(name));
    auto* grid = out.board->AddComponent<Grid>();
    PopulateBoard(*out.board, *grid);
    // The board's rules work in world positions: its points stand `scale` times further apart.
    out.board->SetScale(scale);
    grid->xOffset = kPointSpacingX * scale;
    grid->yOffSet = kPointSpacingY * scale;
    grid->SetGridStartConditions();
    if (!plan.position.empty()) out.problem = grid->SetPosition(plan.position);
    if (out.problem.empty()) out.problem = grid->CheckConsistency();

    if (out.problem.empty() && plan.touch) {
        const std::string verdict = Touch(*grid, *plan.touch);
        if (verdict != "green" && verdict != "red") out.problem = "touch: " + verdict;
    }
    if (out.problem.empty() && plan.from && plan.to) {
        SceneNode* moving = grid->gridArray[plan.from->x][plan.from->y].get();
        if (Touch(*grid, *plan.from) != "green") {
            out.problem = "the seed to move cannot move";
        } else {
            const Vec2 target = grid->GridToPos(plan.to->x, plan.to->y);
            grid->CommenceMatchingBehaviour({target.x, target.y, 0});
            // The travel, played to its end at once.
            Seed* seed = moving->GetComponent<Seed>();
            for (int step = 0; step < 10000 && seed->IsTravelling(); ++step) seed->LateFrame();
            if (!grid->LastMove()) out.problem = "the move was not played";
            const std::string mover = seed->seedType();
            const BoardModel::Scan scan = grid->Model().ScanFor(ColourFromName(mover));
            if (scan.outcome == BoardModel::Outcome::win)
                out.result = BoardModel::ReasonLine(scan) + ": " + mover + " wins";
        }
    }
    // A still picture: no number effect left to play, and no touches.
    out.board->Walk([](SceneNode& n) {
        if (auto* a = n.GetComponent<Animator>()) a->StopPlayback();
        if (auto* t = n.GetComponent<BoxTouchArea>()) t->enabled = false;
        if (auto* s = n.GetComponent<Seed>()) s->DisableSeedButton();
    });
    return out;
}

}  // namespace bv
