#include "text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using namespace ovenlark;

// One rule for a whole number, wherever it is read: the prompts take the
// number at the start of the line, the settings and the password helper a
// text that is the number and nothing else.
TEST(Text, WholeNumbers) {
    struct {
        std::string text;
        std::optional<int> leading;
        std::size_t used;
        std::optional<int> whole;
    } cases[] = {
        {"5081936", 5081936, 7, 5081936},
        {"+12", 12, 3, 12},
        {"-2147483648", -2147483648, 11, -2147483648},
        {"2147483647", 2147483647, 10, 2147483647},
        {"2147483648", std::nullopt, 10, std::nullopt},
        {"-2147483649", std::nullopt, 11, std::nullopt},
        {"000000000000000000000000000042", 42, 30, 42},
        {"999999999999999999999999999999", std::nullopt, 30, std::nullopt},
        {"12abc", 12, 2, std::nullopt},
        {"12 34", 12, 2, std::nullopt},
        {" \t42\r ", std::nullopt, 0, 42},
        {"42\n", 42, 2, std::nullopt},
        {"-", std::nullopt, 1, std::nullopt},
        {"+-1", std::nullopt, 1, std::nullopt},
        {"", std::nullopt, 0, std::nullopt},
        {"x1", std::nullopt, 0, std::nullopt},
    };
    for (auto &k : cases) {
        std::size_t used = 99;
        EXPECT_EQ(leadingnumber(k.text, used), k.leading) << k.text;
        EXPECT_EQ(used, k.used) << k.text;
        EXPECT_EQ(parsenumber(k.text), k.whole) << k.text;
    }
}

TEST(Text, BlanksAreWithinALine) {
    for (char ch : std::string(" \t\r\v\f")) EXPECT_TRUE(blank(ch)) << int(ch);
    for (char ch : std::string("\n\0a0_", 5)) EXPECT_FALSE(blank(ch)) << int(ch);
    EXPECT_EQ(trim(" \t a b \f\r"), "a b");
    EXPECT_EQ(trim("\n a \n"), "\n a \n");
}
