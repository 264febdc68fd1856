/*
 * Checks how key=value arguments become the fields of a TCommandLine, and how a port text becomes
 * a number or nothing.
 */
#include "shell/command_line.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandLine, KeysIgnoreCaseAndValuesStopAtTheSecondEquals)
{
    // Unknown keys and words without an equals sign are passed over, "dfn=123=4" gives 123, and
    // the comma in "ien=9," stays in the value.
    const TCommandLine line = ParseCommandLine(
        {"s=host.example", "p=9300", "dfn=123=4", "Duz=77", "IEN=", "OTHER=1", "noequals", "ien=9,"});
    EXPECT_EQ(line.S, QStringLiteral("host.example"));
    EXPECT_EQ(line.P, QStringLiteral("9300"));
    EXPECT_EQ(line.DFN, QStringLiteral("123"));
    EXPECT_EQ(line.DUZ, QStringLiteral("77"));
    EXPECT_EQ(line.IEN, QStringLiteral("9,")); // the later key wins
}

TEST(CommandLine, AKeyWithoutEqualsHasAnEmptyValue)
{
    // The bare key counts as the later one, so it clears the 5.
    const TCommandLine line = ParseCommandLine({"DFN=5", "DFN"});
    EXPECT_TRUE(line.DFN.isEmpty());
    EXPECT_TRUE(ParseCommandLine({}).S.isEmpty());
}

TEST(CommandLine, APortIsReadAsADecimalNumberOrNotAtAll)
{
    // Blanks around the number and a minus sign are accepted, a plus sign is not. 1234567890 is
    // refused although it would fit a 32-bit int.
    const struct
    {
        const char *text;
        std::optional<int> port;
    } cases[] = {{"9200", 9200},
                 {" 9300 ", 9300},
                 {"-1", -1},
                 {"", std::nullopt},
                 {"92x0", std::nullopt},
                 {"+9200", std::nullopt},
                 {"0x10", std::nullopt},
                 {"1234567890", std::nullopt},
                 {"-", std::nullopt}};
    for (const auto &c : cases) {
        EXPECT_EQ(ReadPortNumber(QString::fromLatin1(c.text)), c.port) << c.text;
    }
}

} // namespace
