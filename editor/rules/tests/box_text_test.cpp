/*
 * Checks the text helpers the rules rely on: no-test codes, whole numbers, the no-response mark,
 * trimming and upper case.
 */
#include "editor/rules/box_text.h"

#include <gtest/gtest.h>

TEST(BoxText, NoTestCodesWithoutRegardToCaseOrBlanks)
{
    for (const char *text : {"CNT", "dnt", " Cnt ", "DNT"}) {
        EXPECT_TRUE(IsNoTest(text)) << text;
    }
    for (const char *text : {"", "CN", "CNTX", "NT", "CNM"}) {
        EXPECT_FALSE(IsNoTest(text)) << text;
    }
}

TEST(BoxText, WholeNumbersOnlyFromSignAndDigits)
{
    struct Case
    {
        const char *text;
        std::optional<int> value;
    };
    // A sign needs digits after it and a space inside is not skipped. The last text has digits
    // only but exceeds the range of a 32-bit int, so it gives no value.
    const Case cases[] = {{"45", 45},         {"-10", -10}, {"+5", 5},         {"05", 5},
                          {"", std::nullopt}, {"-", std::nullopt}, {"4 5", std::nullopt}, {"x5", std::nullopt},
                          {"2.5", std::nullopt}, {"99999999999", std::nullopt}};
    for (const Case &c : cases) {
        EXPECT_EQ(WholeNumber(c.text), c.value) << c.text;
    }
}

TEST(BoxText, NoResponseMarkAndTrimming)
{
    EXPECT_TRUE(HasNoResponseMark("105+"));
    EXPECT_FALSE(HasNoResponseMark("+105"));
    // The mark counts only at the end, but removal takes out every plus sign.
    EXPECT_EQ(WithoutNoResponseMark("10+5+"), "105");
    EXPECT_EQ(Trimmed("  a b \t"), "a b");
    EXPECT_EQ(Upper("cnm 5a"), "CNM 5A");
}
