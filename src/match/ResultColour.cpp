/*
 * Shows a result by colour and gives access to stored numbers. PreferencesOf may return null,
 * while LoadStatistic takes a reference, so the pointer must be checked between the two.
 */
#include "match/ResultColour.h"

#include "platform/Engine.h"
#include "platform/TextLabel.h"

namespace bv {

void ShowResultColour(const std::string& playerSeedType, const Ref<SceneNode>& blackSeedImage,
                      const Ref<SceneNode>& whiteSeedImage, const Ref<SceneNode>& textHolder) {
    // Past this check the colour is one of two words, so a single bool settles both pictures.
    if (playerSeedType != "black" && playerSeedType != "white") return;
    const bool black = playerSeedType == "black";
    if (SceneNode* n = blackSeedImage.get()) n->SetActive(black);
    if (SceneNode* n = whiteSeedImage.get()) n->SetActive(!black);
    const std::string sentence = "With the " + playerSeedType + " seed";
    SceneNode* holder = textHolder.get();
    if (!holder) return;
    for (size_t i = 0; i < 2; ++i)
        if (SceneNode* c = holder->Child(i))
            if (auto* text = c->GetComponent<TextLabel>()) text->text = sentence;
}

float LoadStatistic(PreferenceStore& store, std::string_view key) {
    const std::string k(key);
    if (store.HasKey(k)) return store.GetFloat(k);
    // Storing the 0 creates the key, so a later read takes the HasKey branch.
    store.SetFloat(k, 0);
    return 0;
}

PreferenceStore* PreferencesOf(const Component& component) {
    Engine* e = component.engine();
    if (!e) e = Engine::Current();
    return e ? &e->preferences() : nullptr;
}

}  // namespace bv
