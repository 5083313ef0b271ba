#pragma once
// Test names for the cases of a parameterised table, made from each case's description, so that
// the names (and ctest's, which also print the case) read the same in every build.

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <string>
#include <string_view>

namespace bv {

// "join a full room" -> "JoinAFullRoom": letters and digits only, as test names must be.
inline std::string NameOfDescription(std::string_view what) {
    std::string name;
    bool upper = true;
    for (char ch : what) {
        const auto c = static_cast<unsigned char>(ch);
        if (ch == '\'') continue;  // "player's" stays one word
        if (!std::isalnum(c)) {
            upper = true;
            continue;
        }
        name += upper ? static_cast<char>(std::toupper(c)) : ch;
        upper = false;
    }
    return name;
}

// The name generator of a table whose cases describe themselves in `what`.
struct NamedByWhat {
    template <class Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return NameOfDescription(info.param.what);
    }
};

}  // namespace bv
