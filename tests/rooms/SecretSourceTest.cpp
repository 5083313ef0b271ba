#include <gtest/gtest.h>

#include <set>
#include <string>

#include "rooms/SecretSource.h"

namespace bv {
namespace {

TEST(SecretSource, HexTokensHaveTheirLengthAndNeverRepeat) {
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::string t = SecretSource::Hex(64);
        ASSERT_EQ(t.size(), 64u);
        ASSERT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
        ASSERT_TRUE(seen.insert(t).second) << "a token came twice: " << t;
    }
    EXPECT_EQ(SecretSource::Hex(7).size(), 7u);
    EXPECT_EQ(SecretSource::Hex(0), "");
    // Every digit turns up in the first place of some token: no digit is left out.
    std::set<char> first;
    for (const std::string& t : seen) first.insert(t[0]);
    EXPECT_EQ(first.size(), 16u);
}

}  // namespace
}  // namespace bv
