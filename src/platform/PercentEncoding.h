#pragma once
// Percent-encoding of text in addresses: what a link or a request path carries as %XX.

#include <optional>
#include <string>
#include <string_view>

namespace bv {

class PercentEncoding {
  public:
    // Every byte but letters, digits and "-_.~" as %XX.
    static std::string Encode(std::string_view text);
    // The text with its %XX escapes decoded; nullopt for a broken escape.
    static std::optional<std::string> Decode(std::string_view text);
};

}  // namespace bv
