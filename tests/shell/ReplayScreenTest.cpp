/*
 * Checks that a replay's encoded line can be recovered from a link, a shared text or surrounding
 * prose, and decodes to the same record.
 */
#include <gtest/gtest.h>

#include "shell/ReplayScreen.h"

namespace bv {
namespace {

// The opponent's name holds a space, a non-ASCII letter and %, +, # and &, which would break a
// link if left unescaped.
MatchRecord Tricky() {
    MatchRecord r;
    r.date = "2027-01-02T07:30:05Z";
    r.mode = "online";
    r.opponent = "Zoë 50%+#&x";
    r.colour = "white";
    r.result = "win";
    r.reason = "left";
    r.moves = {{{0, 1}, {0, 3}}};
    return r;
}

// Whatever way a replay reaches another device, its line comes out of it unchanged.
TEST(ReplayScreen, TheLineComesBackFromItsLinkItsSharedTextAndAFile) {
    const MatchRecord r = Tricky();
    const std::string line = r.Encode();
    const std::string link = ReplayScreen::LinkOf(r, "https://play.example:7350/");
    EXPECT_EQ(link.rfind("https://play.example:7350/#replay=BV1%20", 0), 0u) << link;
    // Searches from the first "=", so the "#" that opens the fragment is not counted.
    EXPECT_EQ(link.find_first_of(" #&+", link.find('=')), std::string::npos) << link;
    const std::string shared = ReplayScreen::ShareText(r, "https://play.example:7350/");
    for (const std::string& text : {line, link, shared, "Look at this one!\r\n  " + line + "\r\n",
                                    "  " + line + "  ", ReplayScreen::ShareText(r, "")}) {
        EXPECT_EQ(ReplayScreen::FindReplayLine(text), line) << text;
        MatchRecord back;
        EXPECT_EQ(MatchRecord::Decode(ReplayScreen::FindReplayLine(text), back), "") << text;
        EXPECT_EQ(back, r) << text;
    }
    // Text without a replay comes back unchanged, so callers must still check what Decode returns.
    EXPECT_EQ(ReplayScreen::FindReplayLine("no replay here"), "no replay here");
}

}  // namespace
}  // namespace bv
