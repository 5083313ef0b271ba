/*
 * Stores the invitation and match code, then shares them through the component's engine or,
 * failing that, the current one; without either nothing happens.
 */
#include "shell/AndroidShareText.h"

#include "platform/Engine.h"

namespace bv {

void AndroidShareText::shareCodeTexts(const std::string& matchCode) {
    subject = kShareInvitation;
    body = matchCode;
    shareText();
}

void AndroidShareText::shareText() {
    Engine* e = engine();
    if (!e) e = Engine::Current();
    if (!e) return;
    e->share().ShareText(subject, body, kShareChooserTitle);
}

}  // namespace bv
