/*
 * Builds a detached audio node whose children each carry one sound source, and stores a pointer to
 * each source in the AudioManager on the parent. The caller receives ownership and has to attach
 * the node to a tree. The sources belong to the child nodes, so the pointers last as long as that
 * tree.
 */
#include "layout/AudioManagerLayout.h"

#include <string>
#include <string_view>

#include "layout/Assets.h"
#include "platform/SoundSource.h"
#include "shell/AudioManager.h"

namespace bv {

namespace {

// Creates the child and returns its source, so that the caller can both store it in a field and
// adjust it.
SoundSource* AddSource(SceneNode& parent, std::string name, std::string_view clip,
                       std::string_view group) {
    SceneNode* holder = parent.AddChild(std::move(name));
    return holder->AddComponent<SoundSource>(std::string(clip), std::string(group));
}

}  // namespace

std::unique_ptr<SceneNode> BuildAudioManager() {
    auto root = std::make_unique<SceneNode>("AudioManager");
    auto* audio = root->AddComponent<AudioManager>();
    const std::string_view sfx = "Sfx";
    audio->buttonSfxObject = AddSource(*root, "buttonSfxObject", assets::kClipButton, sfx);
    // Kept in a typed local because, unlike the effects, the music needs two settings changed
    // before it is handed over.
    SoundSource* music = AddSource(*root, "musicObject", assets::kClipMusic, "Music");
    // The music starts with the app and loops at the mixer's music level, so that Music set On
    // is heard and Off silences it.
    music->loop = true;
    music->playOnShow = true;
    audio->musicObject = music;
    audio->seedDroppedSfxObject =
        AddSource(*root, "seedDroppedSfxObject", assets::kClipSeedDropped, sfx);
    audio->seedPickedSfxObject =
        AddSource(*root, "seedPickedSfxObject", assets::kClipSeedPicked, sfx);
    audio->winLossSfxObject = AddSource(*root, "winLossSfxObject", assets::kClipWinLoss, sfx);
    audio->selectSeedSfxObject =
        AddSource(*root, "selectSeedSfxObject", assets::kClipSelectSeed, sfx);
    audio->changePlayStateSfxObject =
        AddSource(*root, "changePlayStateSfxObject", assets::kClipChangePlayState, sfx);
    audio->seedCantMoveSfxObject =
        AddSource(*root, "seedCantMoveSfxObject", assets::kClipSeedCantMove, sfx);
    audio->lastInputSfxObject = AddSource(*root, "lastInputSfxObject", assets::kClipLastInput, sfx);
    return root;
}

}  // namespace bv
