#include "shell/RulesScreen.h"

namespace bv {

// The screen is static text: nothing to prepare and nothing to update.
void RulesScreen::Start() {}
void RulesScreen::Frame() {}

}  // namespace bv
