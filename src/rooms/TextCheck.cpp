/*
 * Decodes text one code point at a time and rejects it at the first malformed sequence or control
 * character; empty text passes.
 */
#include "rooms/TextCheck.h"

#include <cstdint>

namespace bv {

bool IsCleanUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<std::uint8_t>(s[i]);
        if (c < 0x80) {
            // Tabs and line breaks are refused here too.
            if (c < 0x20 || c == 0x7f) return false;
            ++i;
            continue;
        }
        int extra = 0;
        std::uint32_t cp = 0;
        if ((c & 0xe0) == 0xc0) {
            extra = 1;
            cp = c & 0x1f;
        } else if ((c & 0xf0) == 0xe0) {
            extra = 2;
            cp = c & 0x0f;
        } else if ((c & 0xf8) == 0xf0) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A sequence cut off by the end of the text fails before the loop below could read past
        // it.
        if (i + static_cast<std::size_t>(extra) >= s.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            auto cc = static_cast<std::uint8_t>(s[i + k]);
            if ((cc & 0xc0) != 0x80) return false;
            // Each continuation byte adds six bits: c3 a9 starts as 3 and becomes (3 << 6) | 0x29
            // = 0xe9.
            cp = (cp << 6) | (cc & 0x3f);
        }
        // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
        static constexpr std::uint32_t kMin[] = {0, 0x80, 0x800, 0x10000};
        // For example, c0 af decodes to 0x2f, below the two-byte minimum of 0x80.
        if (cp < kMin[extra] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return false;
        // C1 controls.
        if (cp >= 0x80 && cp < 0xa0) return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

}  // namespace bv
