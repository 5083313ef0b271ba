#pragma once
// Checks of outside text: well-formed UTF-8 without control characters.

#include <string_view>

namespace bv {

bool IsCleanUtf8(std::string_view s);

}  // namespace bv
