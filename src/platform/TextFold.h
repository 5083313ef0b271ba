#pragma once
// Case folding of UTF-8 text, for names compared without regard to case in every script:
// "Émile", "ÉMILE" and "émile" fold to one text, and so do "Straße" and "STRASSE". The text is
// also brought to its composed form, so an "é" typed as "e" and a combining accent matches a
// precomposed one. The one place that knows the Unicode tables is TextFold.cpp.

#include <string>
#include <string_view>

namespace bv {

// The folded form of `text`. Text that is not valid UTF-8 comes back with only its ASCII
// letters lowered.
std::string FoldCase(std::string_view text);

}  // namespace bv
