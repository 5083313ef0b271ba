/*
 * Checks case folding of UTF-8 text: spellings that differ only in case must fold to equal
 * strings, while accents still tell letters apart.
 */
#include <gtest/gtest.h>

#include "platform/TextFold.h"

namespace bv {
namespace {

TEST(TextFold, TextsThatDifferOnlyInCaseFoldAlike) {
    struct Case {
        const char* a;
        const char* b;
    };
    // Folding may change the length: sharp s has to match SS, and e with a combining accent the
    // single precomposed letter.
    for (const Case& c : {
             Case{"Ada4884", "ada4884"},
             Case{"\xC3\x89mile1234", "\xC3\xA9MILE1234"},  // Émile, éMILE
             Case{"\xC3\x85sa0042", "\xC3\xA5SA0042"},      // Åsa, åSA
             Case{"Stra\xC3\x9F"
                  "e",
                  "STRASSE"},  // Straße
             Case{"\xCE\xA3\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1",
                  "\xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1"},  // Σοφία
             Case{"\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD", "\xD0\xB8\xD0\xB2\xD0\xB0\xD0\xBD"},  // Иван
             Case{"e\xCC\x81mile", "\xC3\x89MILE"},  // a combining accent, a precomposed one
         })
        EXPECT_EQ(FoldCase(c.a), FoldCase(c.b)) << c.a << " and " << c.b;
}

TEST(TextFold, DifferentLettersStayDifferent) {
    EXPECT_NE(FoldCase("\xC3\xA9mile"), FoldCase("emile")) << "an accent is not case";
    EXPECT_NE(FoldCase("\xC3\xA5sa"), FoldCase("asa"));
    EXPECT_EQ(FoldCase("1234"), "1234");
    EXPECT_EQ(FoldCase(""), "");
}

TEST(TextFold, TextThatIsNotUtf8LowersOnlyItsAsciiLetters) {
    // The literal is split because C would be read as one more hex digit of the escape. The byte
    // FF cannot occur in UTF-8, and has to come through unchanged.
    EXPECT_EQ(FoldCase("AB\xFF"
                       "C"),
              "ab\xFF"
              "c");
}

}  // namespace
}  // namespace bv
