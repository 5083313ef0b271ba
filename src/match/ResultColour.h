#pragma once
// What the win and loss screens share: the sentence and picture of the human's colour, and the
// way a result screen reads a match statistic.

#include <string>
#include <string_view>

#include "platform/PreferenceStore.h"
#include "platform/Ref.h"
#include "platform/SceneNode.h"

namespace bv {

// Shows the picture of `playerSeedType` ("black" or "white"), hides the other, and writes "With
// the <colour> seed" into the first two labels of `textHolder` (the sentence and its shadow).
// Any other colour changes nothing.
void ShowResultColour(const std::string& playerSeedType, const Ref<SceneNode>& blackSeedImage,
                      const Ref<SceneNode>& whiteSeedImage, const Ref<SceneNode>& textHolder);

// Reads a statistic, or takes an absent one as 0 and stores that 0.
float LoadStatistic(PreferenceStore& store, std::string_view key);

// The preference store of the component's engine (or the running one); null outside any engine.
PreferenceStore* PreferencesOf(const Component& component);

}  // namespace bv
