#include "hosts/sdl/SdlShare.h"

#include <SDL.h>

#include "platform/DebugLog.h"

namespace bv {

void SdlShare::ShareText(const std::string& subject, const std::string& body,
                         const std::string& chooserTitle) {
    (void)chooserTitle;  // a clipboard has no chooser
    lastShared_ = body;
    shownAt_ = SDL_GetTicks64();
    if (SDL_SetClipboardText(body.c_str()) == 0) {
        notice_ = "Copied to the clipboard: " + body;
    } else {
        notice_ = "Could not copy to the clipboard. " + body;
        Log(std::string("Share of \"") + subject +
            "\" could not reach the clipboard: " + SDL_GetError());
    }
}

std::string SdlShare::Notice(uint64_t nowMs) const {
    if (notice_.empty() || nowMs - shownAt_ > kNoticeMs) return {};
    return notice_;
}

}  // namespace bv
