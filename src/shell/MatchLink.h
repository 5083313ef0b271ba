#pragma once
// Links that carry a match code: the page's address (or, on the desktop, the "brimvale:"
// scheme the installed game handles) with "#join=" and the code, percent-encoded. Opening one
// starts the join with the code filled in.

#include <string>
#include <string_view>

namespace bv {

class MatchLink {
  public:
    // The link to `code` from `base` (a page's address without its fragment, or "brimvale:");
    // empty when there is no base.
    static std::string Make(std::string_view base, std::string_view code);
    // The code a link, a bare "#join=..." fragment or the code itself carries; empty when a
    // link carries none (another fragment, a broken escape, a code with control characters).
    static std::string CodeOf(std::string_view linkOrCode);
};

}  // namespace bv
