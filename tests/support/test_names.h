// Readable names for parameterised cases: "lone Esc" runs as lone_Esc, so
// one failing case can be run alone with --gtest_filter.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace test_names {

// Letters and digits kept, every other run of bytes one underscore.
inline std::string identifier(const std::string &text)
{
    std::string out;
    for (unsigned char ch : text) {
        if (std::isalnum(ch))
            out += static_cast<char>(ch);
        else if (!out.empty() && out.back() != '_')
            out += '_';
    }
    while (!out.empty() && out.back() == '_')
        out.pop_back();
    return out.empty() ? "unnamed" : out;
}

// A case's `name` or `what` (unique within its table), or, for tables whose
// fields say it all, its row number.
struct CaseName {
    template <class P> std::string operator()(const ::testing::TestParamInfo<P> &info) const
    {
        if constexpr (requires { info.param.name; })
            return identifier(info.param.name);
        else if constexpr (requires { info.param.what; })
            return identifier(info.param.what);
        else
            return "row" + std::to_string(info.index);
    }
};
inline constexpr CaseName case_name{};

} // namespace test_names
