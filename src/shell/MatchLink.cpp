/*
 * Builds and reads links that carry a match code after a "#join=" marker. CodeOf accepts a link, a
 * fragment or a bare code, and returns an empty string when there is no usable code.
 */
#include "shell/MatchLink.h"

#include <optional>

#include "platform/PercentEncoding.h"

namespace bv {

namespace {
constexpr std::string_view kJoin = "#join=";
}  // namespace

std::string MatchLink::Make(std::string_view base, std::string_view code) {
    if (base.empty() || code.empty()) return "";
    return std::string(base) + std::string(kJoin) + PercentEncoding::Encode(code);
}

std::string MatchLink::CodeOf(std::string_view linkOrCode) {
    std::string_view code = linkOrCode;
    const std::size_t join = linkOrCode.find(kJoin);
    if (join != std::string_view::npos) {
        // Everything after the first marker is the code.
        code = linkOrCode.substr(join + kJoin.size());
    } else if (linkOrCode.rfind("brimvale:", 0) == 0 || linkOrCode.rfind('#', 0) == 0 ||
               linkOrCode.find("://") != std::string_view::npos) {
        return "";  // a link, or a fragment, that carries no code
    }
    // A bare code is decoded too, so a percent sign in it must be escaped.
    std::optional<std::string> decoded = PercentEncoding::Decode(code);
    if (!decoded) return "";
    for (unsigned char c : *decoded)
        if (c < 0x20 || c == 0x7f) return "";
    return *decoded;
}

}  // namespace bv
