#include "shell/AndroidShareText.h"

#include "platform/DeviceServices.h"
#include "platform/Engine.h"
#include "shell/MatchLink.h"

namespace bv {

void AndroidShareText::shareCodeTexts(const std::string& matchCode) {
    subject = kShareInvitation;
    body = matchCode;
    // Beside the code, a link that opens the game on the join with the code filled in.
    Engine* e = engine();
    if (!e) e = Engine::Current();
    const std::string link = e ? MatchLink::Make(e->device().MatchLinkBase(), matchCode) : "";
    if (!link.empty()) body += "\n" + link;
    shareText();
}

void AndroidShareText::shareText() {
    Engine* e = engine();
    if (!e) e = Engine::Current();
    if (!e) return;
    e->share().ShareText(subject, body, kShareChooserTitle);
}

}  // namespace bv
