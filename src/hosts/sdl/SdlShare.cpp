/*
 * Puts the shared text on the clipboard and records a notice of how that went, with the tick it
 * began at, for the caller to poll.
 */
#include "hosts/sdl/SdlShare.h"

#include <SDL.h>

#include <utility>

#include "platform/DebugLog.h"

namespace bv {

void SdlShare::ShareText(const std::string& subject, const std::string& body,
                         const std::string& chooserTitle) {
    (void)chooserTitle;  // a clipboard has no chooser
    if (SDL_SetClipboardText(body.c_str()) == 0) {
        Show(body, "Copied to the clipboard: " + body);
    } else {
        Show(body, "Could not copy to the clipboard. " + body);
        Log(std::string("Share of \"") + subject +
            "\" could not reach the clipboard: " + SDL_GetError());
    }
}

void SdlShare::Show(const std::string& body, std::string notice) {
    lastShared_ = body;
    notice_ = std::move(notice);
    shownAt_ = SDL_GetTicks64();
}

std::string SdlShare::Notice(uint64_t nowMs) const {
    // Unsigned, so an earlier nowMs wraps and hides it. Shown at 1000, the notice lasts through
    // 4500.
    if (notice_.empty() || nowMs - shownAt_ > kNoticeMs) return {};
    return notice_;
}

}  // namespace bv
