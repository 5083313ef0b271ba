#pragma once
// A quick-play board on the headless host with a real match controller, the human's record, the
// computer opponent and the sound cues, wired as the game screen wires them. Positions are
// written as diagrams: six rows, top (y = 5) first, each with six tokens "." (empty), "wN" or
// "bN" (a white or black seed of height N).

#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/Grid.h"
#include "board/Highlighter.h"
#include "board/Player.h"
#include "board/Seed.h"
#include "bot/Bot.h"
#include "hosts/headless/HeadlessHost.h"
#include "layout/BoardLayout.h"
#include "match/GameManager.h"
#include "match/TouchNotice.h"
#include "platform/SoundSource.h"
#include "platform/TextLabel.h"
#include "shell/AudioManager.h"
#include "shell/GameAutoloader.h"

namespace bv::test {

// Counts the board's reports and the results it asks for.
class CountingGameManager : public GameManager {
  public:
    int alternations = 0;
    int wins = 0;
    int losses = 0;
    // Plays the human's side with a second bot when set (simulated matches).
    Ref<Bot> humanBot;

    void AlternatePlayState() override;
    void CallWin() override;
    void CallGameOver() override;
};

class BoardFixture {
  public:
    // A board set up for a match with the human on `human`, in the human's turn for white and
    // the opponent's turn for black (white moves first).
    explicit BoardFixture(const std::string& human = "white", uint64_t seed = 7, int fps = 60);
    ~BoardFixture();

    HeadlessHost host;
    Engine::Scope scope;
    CountingGameManager* gm = nullptr;
    Grid* grid = nullptr;
    Player* player = nullptr;
    Bot* bot = nullptr;
    AudioManager* audio = nullptr;
    TouchNotice* notice = nullptr;

    SceneNode* SeedNode(int x, int y) const;  // the node on the point, or null
    Seed* SeedAt(int x, int y) const;
    SceneNode* CellNode(int x, int y) const;
    Highlighter* CellAt(int x, int y) const;

    // Replaces the board by the diagram. Seeds of the human's colour get their buttons.
    void SetPosition(const std::string& diagram);
    // The board as a diagram (same form).
    std::string Diagram() const;

    // The human's touches, through the seed's button and the cell's touch area.
    bool TouchSeed(int x, int y);
    bool TouchCell(int x, int y);

    // The names of the sources played since the last call.
    std::vector<std::string> Sounds();
    // Points whose cell shows the given mark ("current", "target", "danger", "hint"), as "x,y".
    std::vector<std::string> Marked(const std::string& mark) const;
    // Points whose seed has canBeCrossed / whose cell has prepareToMoveSeed, as "x,y".
    std::vector<std::string> MergeTargets() const;
    std::vector<std::string> MoveTargets() const;
    // Runs frames until no travel is under way (at most `limit`); the frames it took.
    int RunUntilArrived(int limit = 600);
    // Log lines since the last call; error lines start with "error: ".
    std::vector<std::string> LogLines();
};

inline void CountingGameManager::AlternatePlayState() {
    ++alternations;
    GameManager::AlternatePlayState();
    if (humanBot && gameState == allGameStates::playerPlaying) humanBot->BotPlaysSeed();
}

inline void CountingGameManager::CallWin() {
    ++wins;
    GameManager::CallWin();
}

inline void CountingGameManager::CallGameOver() {
    ++losses;
    GameManager::CallGameOver();
}

namespace fixture_detail {
inline Ref<SoundSource> AddSource(SceneNode& parent, const std::string& name) {
    SceneNode* n = parent.AddChild(name);
    return n->AddComponent<SoundSource>(name, "Sfx");
}
}  // namespace fixture_detail

inline BoardFixture::BoardFixture(const std::string& human, uint64_t seed, int fps)
    : host(fps, seed), scope(host.engine()) {
    GameAutoloader::ForgetInstanceForTests();
    GameAutoloader::GetInstance().gameType = "offline";

    SceneNode* screen = host.engine().root().AddChild("GameScreen");
    gm = screen->AddComponent<CountingGameManager>();
    SceneNode* boardNode = screen->AddChild(BuildBoard<Grid>(host.engine()));
    grid = boardNode->GetComponent<Grid>();
    player = screen->AddChild("Player")->AddComponent<Player>();
    bot = screen->AddChild("Bot")->AddComponent<Bot>();

    SceneNode* audioNode = host.engine().root().AddChild("AudioManager");
    audio = audioNode->AddComponent<AudioManager>();
    audio->seedDroppedSfxObject = fixture_detail::AddSource(*audioNode, "seedDropped");
    audio->seedPickedSfxObject = fixture_detail::AddSource(*audioNode, "seedPicked");
    audio->changePlayStateSfxObject = fixture_detail::AddSource(*audioNode, "changePlayState");
    audio->seedCantMoveSfxObject = fixture_detail::AddSource(*audioNode, "seedCantMove");
    audio->winLossSfxObject = fixture_detail::AddSource(*audioNode, "winLoss");
    audio->selectSeedSfxObject = fixture_detail::AddSource(*audioNode, "selectSeed");

    SceneNode* noticeNode = screen->AddChild("TouchNotice");
    notice = noticeNode->AddComponent<TouchNotice>();
    notice->lineTextObject = noticeNode->AddChild("TouchNoticeText");
    notice->lineTextObject->AddComponent<TextLabel>();
    noticeNode->SetActive(false);

    gm->theTouchNotice = notice;
    gm->thePlayer = player;
    gm->theBot = bot;
    gm->theGrid = grid;
    gm->theAudioManager = audio;
    grid->theGameManager = gm;
    bot->theGrid = grid;
    bot->theGameManager = gm;

    player->playerSeedType = human;
    bot->enemySeedType = human == "white" ? "black" : "white";
    grid->SetGridStartConditions();
    gm->gameState = human == "white" ? GameManager::allGameStates::playerPlaying
                                     : GameManager::allGameStates::enemyPlaying;
    host.RunFrames(1);
    host.audio().TakePlayed();
    host.engine().log().Take();
}

inline BoardFixture::~BoardFixture() { GameAutoloader::ForgetInstanceForTests(); }

inline SceneNode* BoardFixture::SeedNode(int x, int y) const { return grid->gridArray[x][y].get(); }
inline Seed* BoardFixture::SeedAt(int x, int y) const {
    SceneNode* n = SeedNode(x, y);
    return n ? n->GetComponent<Seed>() : nullptr;
}
inline SceneNode* BoardFixture::CellNode(int x, int y) const {
    return grid->highlighterGrid[x][y].get();
}
inline Highlighter* BoardFixture::CellAt(int x, int y) const {
    return CellNode(x, y)->GetComponent<Highlighter>();
}

inline void BoardFixture::SetPosition(const std::string& diagram) {
    if (std::string problem = grid->SetPosition(diagram); !problem.empty())
        throw std::logic_error(problem);
}

inline std::string BoardFixture::Diagram() const {
    std::string out;
    for (int y = 5; y >= 0; --y) {
        for (int x = 0; x < 6; ++x) {
            Seed* s = SeedAt(x, y);
            out += s ? std::string(1, s->seedType()[0]) + std::to_string(s->seedHeight())
                     : (x < 5 ? ". " : ".");
            out += x < 5 ? " " : "\n";
        }
    }
    return out;
}

inline bool BoardFixture::TouchSeed(int x, int y) {
    Seed* s = SeedAt(x, y);
    return s && s->seedButtonObject && host.Touch(*s->seedButtonObject);
}

inline bool BoardFixture::TouchCell(int x, int y) { return host.Touch(*CellNode(x, y)); }

inline std::vector<std::string> BoardFixture::Sounds() { return host.audio().TakePlayed(); }

inline std::vector<std::string> BoardFixture::Marked(const std::string& mark) const {
    std::vector<std::string> out;
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 6; ++y) {
            Highlighter* c = CellAt(x, y);
            const Ref<SceneNode>& m = mark == "current"  ? c->currentHighlightObject
                                      : mark == "target" ? c->targetHighlightObject
                                      : mark == "danger" ? c->dangerHighlighObject
                                                         : c->hintHighlighterObject;
            if (m && m->activeSelf()) out.push_back(std::to_string(x) + "," + std::to_string(y));
        }
    return out;
}

inline std::vector<std::string> BoardFixture::MergeTargets() const {
    std::vector<std::string> out;
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 6; ++y)
            if (Seed* s = SeedAt(x, y); s && s->canBeCrossed)
                out.push_back(std::to_string(x) + "," + std::to_string(y));
    return out;
}

inline std::vector<std::string> BoardFixture::MoveTargets() const {
    std::vector<std::string> out;
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 6; ++y)
            if (CellAt(x, y)->prepareToMoveSeed)
                out.push_back(std::to_string(x) + "," + std::to_string(y));
    return out;
}

inline int BoardFixture::RunUntilArrived(int limit) {
    int frames = 0;
    while (grid->IsTravelUnderway() && frames < limit) {
        host.RunFrames(1);
        ++frames;
    }
    return frames;
}

inline std::vector<std::string> BoardFixture::LogLines() {
    std::vector<std::string> out;
    for (const auto& line : host.engine().log().Take())
        out.push_back((line.error ? "error: " : "") + line.text);
    return out;
}

}  // namespace bv::test
