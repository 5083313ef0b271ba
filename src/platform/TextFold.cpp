/*
 * Folds case and composes accents through utf8proc, with a plain ASCII lowering as the way out
 * when that fails.
 */
#include "platform/TextFold.h"

#include <utf8proc.h>

#include <cstdlib>
#include <memory>

namespace bv {

std::string FoldCase(std::string_view text) {
    utf8proc_uint8_t* folded = nullptr;
    const utf8proc_ssize_t n = utf8proc_map(
        reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
        static_cast<utf8proc_ssize_t>(text.size()), &folded,
        static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD));
    // utf8proc allocates the result with malloc, so free must release it; on failure the pointer
    // is null, which free accepts.
    std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owner(folded, &std::free);
    if (n >= 0) return std::string(reinterpret_cast<const char*>(folded), static_cast<size_t>(n));
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace bv
