/*
 * Fixes the results of the threshold averages with tables of inputs and expected texts. The tests
 * start with the rounding and the choice of one value per row, then go on to the two, three and
 * four frequency averages built on them. The last test joins both stages, feeding BestThreshold
 * results into the averages.
 */
#include "editor/rules/averages.h"

#include <gtest/gtest.h>

TEST(Averages, MeansRoundHalfToEven)
{
    struct Case
    {
        int sum, count, mean;
    };
    // A half goes to the even neighbour: 50 / 4 = 12.5 gives 12, 54 / 4 = 13.5 gives 14, and -15 /
    // 2 = -7.5 gives -8. Other fractions go to the nearest number, as 70 / 3 gives 23.
    const Case cases[] = {{50, 4, 12}, {54, 4, 14}, {-15, 2, -8}, {-13, 2, -6}, {115, 4, 29},
                          {70, 3, 23}, {25, 2, 12}, {35, 2, 18},  {-10, 4, -2}, {0, 3, 0}};
    for (const Case &c : cases) {
        EXPECT_EQ(RoundedMean(c.sum, c.count), c.mean) << c.sum << "/" << c.count;
    }
}

// The value a row gives: initial, retest, final.
TEST(Averages, BestThresholdOfARow)
{
    struct Case
    {
        const char *initial, *retest, *final, *best;
    };
    // A no-test initial empties the result even when retest and final hold numbers, as in the DNT
    // row. A retest with a mark replaces a plain initial, although 45 is the higher number.
    const Case cases[] = {
        {"40+", "35", "", "40+"}, // a no-response initial wins over a lower retest
        {"40", "35", "", "35"},   {"35", "40", "", "35"},    {"40", "40", "", "40"},
        {"40", "45+", "", "45+"}, {"50+", "45+", "", "45+"}, {"45+", "45+", "", "45+"},
        {"40", "35", "60", "60"}, // the final wins
        {"40", "", "55+", "55+"}, {"DNT", "35", "30", ""},   {"cnt", "", "", ""},
        {"", "25+", "", "25+"},   {"30", "", "", "30"},      {"", "", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(BestThreshold(c.initial, c.retest, c.final), c.best)
            << c.initial << "/" << c.retest << "/" << c.final;
    }
}

TEST(Averages, FourAndThreeFrequencies)
{
    // The sum 115 over 4 is 28.75, so 29, and one marked value is enough to mark the average.
    EXPECT_EQ(FourFrequencyAverage("20", "25", "30", "40+"), "29+");
    EXPECT_EQ(FourFrequencyAverage("10", "15", "10", "15"), "12");
    EXPECT_EQ(FourFrequencyAverage("10", "15", "10", ""), "");
    EXPECT_EQ(FourFrequencyAverage("", "15", "10", "15"), "");
    EXPECT_EQ(ThreeFrequencyAverage("10", "20", "40"), "23");
    // The mean of -10, -5 and 0 is -5; the mark goes behind the sign and digits.
    EXPECT_EQ(ThreeFrequencyAverage("-10", "-5", "0+"), "-5+");
    EXPECT_EQ(ThreeFrequencyAverage("10", "", "40"), "");
    // Three values and a missing fourth give the mean of three; a gap among
    // the first three gives nothing.
    EXPECT_EQ(AverageThresholds("10", "20", "40"), "23");
    EXPECT_EQ(AverageThresholds("10", "20", "40", ""), "23");
    EXPECT_EQ(AverageThresholds("10", "", "40", "20"), "");
}

TEST(Averages, TwoFrequenciesChooseTheirPair)
{
    struct Case
    {
        const char *at500, *at1000, *at2000, *two;
    };
    // Where all three values exist, the expected pair is the one with the lower thresholds. With
    // one missing, the other two are used: 10 and 25 give 17.5, which rounds to the even 18. Fewer
    // than two values give an empty text.
    const Case cases[] = {
        {"10", "20", "40", "15"},  // 500 and 1000
        {"30", "10", "20", "15"},  // 1000 and 2000
        {"30+", "10", "20", "15"}, // the no-response 500 is not one of the two
        {"10", "30", "20", "15"},  // 500 and 2000
        {"10", "20", "20", "15"},  // 2000 not smaller than 1000: 500 and 1000
        {"20", "20", "20", "20"},  {"10+", "20", "40", "15+"}, {"", "10", "25", "18"}, // only 500 missing
        {"10", "", "25", "18"},    {"10", "25", "", "18"},     {"10", "", "", ""},     {"", "", "", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(TwoFrequencyAverage(c.at500, c.at1000, c.at2000), c.two)
            << c.at500 << "/" << c.at1000 << "/" << c.at2000;
    }
}

TEST(Averages, NoTestInitialAt1000Hz)
{
    const std::string at500 = BestThreshold("10", "", "");
    // DNT leaves 1000 Hz empty, which empties both averages that need it, while the pair falls
    // back to (10 + 30) / 2 = 20.
    const std::string at1000 = BestThreshold("DNT", "", "");
    const std::string at2000 = BestThreshold("30", "", "");
    const std::string at3000 = BestThreshold("40", "", "");
    const std::string at4000 = BestThreshold("50", "", "");
    EXPECT_EQ(FourFrequencyAverage(at1000, at2000, at3000, at4000), "");
    EXPECT_EQ(ThreeFrequencyAverage(at500, at1000, at2000), "");
    EXPECT_EQ(TwoFrequencyAverage(at500, at1000, at2000), "20"); // 500 and 2000
}
