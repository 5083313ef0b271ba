#include <gtest/gtest.h>

#include "shell/MatchLink.h"

namespace bv::testing {

TEST(MatchLinkTest, MakesLinksThatCarryTheCodeEncoded) {
    EXPECT_EQ(MatchLink::Make("https://example.test/play/", "Ada1234"),
              "https://example.test/play/#join=Ada1234");
    EXPECT_EQ(MatchLink::Make("brimvale:", "Noé Müller7757"),
              "brimvale:#join=No%C3%A9%20M%C3%BCller7757");
    EXPECT_EQ(MatchLink::Make("", "Ada1234"), "") << "no base, no link";
    EXPECT_EQ(MatchLink::Make("brimvale:", ""), "");
}

TEST(MatchLinkTest, ReadsTheCodeOfALinkAFragmentOrABareCode) {
    const struct {
        const char* given;
        const char* code;
    } cases[] = {
        {"Ada1234", "Ada1234"},
        {"#join=Ada1234", "Ada1234"},
        {"brimvale:#join=No%C3%A9%20M%C3%BCller7757", "Noé Müller7757"},
        {"https://example.test/#join=Bo%2F0001", "Bo/0001"},
        {"Noé Müller7757", "Noé Müller7757"},
        {"#join=", ""},
        {"#join=Ada%2", ""},       // a broken escape
        {"#join=Ada%zz12", ""},    // not hexadecimal
        {"#join=Ada%0A1234", ""},  // a line break inside
        {"#other=Ada1234", ""},    // a fragment that is not a join
        {"brimvale:Ada1234", ""},  // a link with no code
        {"https://example.test/", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(MatchLink::CodeOf(c.given), c.code) << "for " << c.given;
    // What Make writes, CodeOf reads back.
    const std::string name = "Zoë O'Neil+1 #2";
    EXPECT_EQ(MatchLink::CodeOf(MatchLink::Make("https://example.test/", name)), name);
}

}  // namespace bv::testing
