#include "wire/text.h"

#include <gtest/gtest.h>

namespace wire {
namespace {

struct PieceCase
{
    const char *text;
    const char *delimiter;
    int first;
    int last;
    const char *expected;
};

TEST(TextTest, Piece)
{
    const PieceCase cases[] = {
        {"a^b^c", "^", 1, 0, "a"},       {"a^b^c", "^", 2, 0, "b"},
        {"a^b^c", "^", 3, 0, "c"},       {"a^b^c", "^", 4, 0, ""},  // past the end
        {"a^b^c", "^", 2, 3, "b^c"},                                // a range keeps its inner delimiters
        {"a^b^c", "^", 2, 9, "b^c"},                                // no delimiter once the text is used up
        {"a^b^", "^", 1, 3, "a^b^"},                                // an empty last piece still counts
        {"a^^c", "^", 2, 0, ""},         {"abc", "^", 1, 0, "abc"}, // no delimiter: the whole text is piece 1
        {"abc", "^", 2, 0, ""},          {"", "^", 1, 0, ""},
        {"a^b^c", "^", 3, 2, ""}, // last before first
        {"a^b^c", "^", 0, 0, ""},        {"a^b^c", "^", 0, 2, "a^b"},
        {"x::y::z", "::", 2, 3, "y::z"}, // delimiters longer than one character
        {"a^b", "", 1, 0, "a^b"},
    };
    for (const PieceCase &c : cases) {
        EXPECT_EQ(Piece(c.text, c.delimiter, c.first, c.last), c.expected)
            << c.text << " " << c.delimiter << " " << c.first << ".." << c.last;
    }
}

TEST(TextTest, Translate)
{
    EXPECT_EQ(Translate("12,3,", ",", ""), "123"); // target shorter: dropped
    EXPECT_EQ(Translate("abcabc", "ab", "xy"), "xycxyc");
    EXPECT_EQ(Translate("aaa", "aa", "xy"), "xxx"); // first occurrence in the source
    EXPECT_EQ(Translate("a^b", "ab", "ba"), "b^a"); // others stay
    EXPECT_EQ(Translate("", "ab", "xy"), "");
}

TEST(TextTest, SplitLines)
{
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\rb\nc", {"a", "b", "c"}},
        {"a\n\rb", {"a", "", "b"}}, // LF then a lone CR: two endings
        {"\r\n", {""}},
        {"\r\n\r\n", {"", ""}},
        {"a\r\n\r\nb", {"a", "", "b"}},
        {"a\r", {"a"}},
    };
    for (const auto &[text, lines] : cases) {
        EXPECT_EQ(SplitLines(text), lines) << testing::PrintToString(text);
    }
}

} // namespace
} // namespace wire
