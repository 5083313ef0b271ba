/*
 * Puts shared text on the clipboard and keeps a timed notice of the outcome: ShareText stores both
 * through Show, and Notice hands the notice back until its time runs out.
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
        Show(body, NoticeFor(true, body));
    } else {
        Show(body, NoticeFor(false, body));
        Log(std::string("Share of \"") + subject +
            "\" could not reach the clipboard: " + SDL_GetError());
    }
}

std::string SdlShare::NoticeFor(bool copied, const std::string& body) {
    constexpr size_t kMostCharacters = 32;
    std::string first = body.substr(0, body.find('\n'));
    // Cut at a character's first byte, so that the cut never splits one.
    size_t characters = 0, at = 0;
    // UTF-8 continuation bytes (10xxxxxx) are not counted. The loop stops at the first byte of a
    // 33rd character, so a line of exactly 32 stays whole.
    for (; at < first.size(); ++at)
        if ((static_cast<unsigned char>(first[at]) & 0xC0) != 0x80 &&
            characters++ == kMostCharacters)
            break;
    if (at < first.size()) first = first.substr(0, at) + "...";
    return (copied ? "Copied to the clipboard: " : "Could not copy to the clipboard: ") + first;
}

void SdlShare::Show(const std::string& body, std::string notice) {
    // Kept even when the copy failed, since both outcomes come through here.
    lastShared_ = body;
    notice_ = std::move(notice);
    shownAt_ = SDL_GetTicks64();
}

std::string SdlShare::Notice(uint64_t nowMs) const {
    if (notice_.empty() || nowMs - shownAt_ > kNoticeMs) return {};
    return notice_;
}

}  // namespace bv
