#include "display/exam_result.h"

#include <gtest/gtest.h>

namespace {

// One row of the table: text and kind go in, the other fields are what must come out. Where
// hasValue is false, the level is a filler 0 that is not compared.
struct ThresholdCase
{
    const char *text;
    TThresholdKind kind;
    bool hasValue;
    int level;
    bool masked;
    bool noResponse;
};

class ThresholdReading : public testing::TestWithParam<ThresholdCase>
{
};

TEST_P(ThresholdReading, FollowsTheRulesOfItsPiece)
{
    const ThresholdCase &c = GetParam();
    const TThreshold t = ReadThreshold(QString::fromUtf8(c.text), c.kind);
    EXPECT_EQ(t.hasValue, c.hasValue) << c.text;
    if (c.hasValue) {
        EXPECT_EQ(t.level, c.level) << c.text;
    }
    EXPECT_EQ(t.masked, c.masked) << c.text;
    EXPECT_EQ(t.noResponse, c.noResponse) << c.text;
}

// The kind decides what a text means: a lone "+" has no value for Air but is 0 dB for Bone, while
// "" has no value for either. Both marks come off before the number is read, so "45*+" gives 45.
// Any other leftover spoils the number: "4x" gives no value rather than 4, and for Reflex the star
// in "95*" is such a leftover.
INSTANTIATE_TEST_SUITE_P(Pieces, ThresholdReading,
                         testing::Values(ThresholdCase{"45", TThresholdKind::Air, true, 45, false, false},
                                         ThresholdCase{"45*+", TThresholdKind::Air, true, 45, true, true},
                                         ThresholdCase{"-15", TThresholdKind::Air, true, -15, false, false},
                                         ThresholdCase{"CNT", TThresholdKind::Air, false, 0, false, false},
                                         ThresholdCase{"DNT", TThresholdKind::Air, false, 0, false, false},
                                         ThresholdCase{"NT", TThresholdKind::Air, false, 0, false, false},
                                         ThresholdCase{"", TThresholdKind::Air, false, 0, false, false},
                                         // "+" alone: no value, but the no-response mark holds.
                                         ThresholdCase{"+", TThresholdKind::Air, false, 0, false, true},
                                         ThresholdCase{"4x", TThresholdKind::Air, false, 0, false, false},
                                         // Bone: an empty remainder is 0 dB.
                                         ThresholdCase{"+", TThresholdKind::Bone, true, 0, false, true},
                                         ThresholdCase{"35*", TThresholdKind::Bone, true, 35, true, false},
                                         ThresholdCase{"CNT", TThresholdKind::Bone, false, 0, false, false},
                                         ThresholdCase{"", TThresholdKind::Bone, false, 0, false, false},
                                         // Reflexes know no masked mark.
                                         ThresholdCase{"90+", TThresholdKind::Reflex, true, 90, false, true},
                                         ThresholdCase{"95*", TThresholdKind::Reflex, false, 0, false, false},
                                         ThresholdCase{"DNT", TThresholdKind::Reflex, false, 0, false,
                                                       false}));

TEST(ExamResult, MissingLinesAndPiecesReadAsEmpty)
{
    const TExamResult exam(QStringList{QStringLiteral("1^DOE,JOHN^JAN 5, 2024")});
    EXPECT_EQ(exam.piece(0, 2), QStringLiteral("DOE,JOHN"));
    EXPECT_EQ(exam.piece(0, 3), QStringLiteral("JAN 5, 2024"));
    EXPECT_TRUE(exam.piece(0, 4).isEmpty());
    EXPECT_TRUE(exam.piece(0, 0).isEmpty());
    EXPECT_TRUE(exam.piece(33, 12).isEmpty());
    EXPECT_TRUE(exam.line(-1).isEmpty());
    EXPECT_TRUE(exam.line(40).isEmpty());
    EXPECT_FALSE(exam.reading(5).frequency.has_value());
    EXPECT_FALSE(exam.reading(5).air.hasValue);

    const TExamResult empty;
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_TRUE(empty.piece(2, 1).isEmpty());
    EXPECT_FALSE(empty.reading(2).air.hasValue);
}

TEST(ExamResult, ReadsTheFrequencyLinesOnce)
{
    QStringList lines(TExamResult::LineCount);
    // By position: frequency in piece 1, ear in 3, air in 4, bone in 7, ipsi in 10 and contra in
    // 11. Pieces 6 and 9 decide airMaskedByLevel and boneMaskedByLevel.
    lines[2] = QStringLiteral("250^x^R^40^^CNM^35*^^^90+^NT");
    lines[12] = QStringLiteral("40^45^50"); // a row line, not a frequency line
    lines[14] = QStringLiteral("250^x^L^45*^^^20^^CNM^^85");
    lines[15] = QStringLiteral("500^x^L^50^^40^^^55");
    const TExamResult exam(lines);

    const TFrequencyReading &right = exam.reading(2);
    EXPECT_EQ(right.frequency, 250);
    EXPECT_EQ(right.ear, QStringLiteral("R"));
    EXPECT_EQ(right.seriesValue, 40);
    EXPECT_FALSE(right.airMaskedByLevel);
    EXPECT_TRUE(right.bone.masked);
    EXPECT_EQ(right.bone.level, 35);
    EXPECT_TRUE(right.ipsi.noResponse);
    EXPECT_EQ(right.ipsi.level, 90);
    EXPECT_FALSE(right.contra.hasValue);

    const TFrequencyReading &left = exam.reading(14);
    EXPECT_FALSE(left.seriesValue.has_value()); // masked values are no series points
    EXPECT_TRUE(left.air.masked);
    EXPECT_FALSE(left.boneMaskedByLevel); // "CNM" counts as empty
    EXPECT_EQ(left.contra.level, 85);

    EXPECT_TRUE(exam.reading(15).airMaskedByLevel);
    EXPECT_TRUE(exam.reading(15).boneMaskedByLevel); // any text but "CNM"
    EXPECT_FALSE(exam.reading(12).frequency.has_value());
}

TEST(ExamResult, ResponseCodesAndTympanogramTypes)
{
    // Codes 2 and 3 append the plus, 4 to 6 replace the value altogether, and 1, 7 and an empty
    // code leave it as it is.
    const QString v = QStringLiteral("20");
    EXPECT_EQ(ValueWithResponseCode(v, QStringLiteral("1")), QStringLiteral("20"));
    EXPECT_EQ(ValueWithResponseCode(v, QStringLiteral("2")), QStringLiteral("20+"));
    EXPECT_EQ(ValueWithResponseCode(v, QStringLiteral("3")), QStringLiteral("20+"));
    EXPECT_EQ(ValueWithResponseCode(v, QStringLiteral("4")), QStringLiteral("CNM"));
    EXPECT_EQ(ValueWithResponseCode(v, QStringLiteral("5")), QStringLiteral("DNT"));
    EXPECT_EQ(ValueWithResponseCode(v, QStringLiteral("6")), QStringLiteral("CNT"));
    EXPECT_EQ(ValueWithResponseCode(v, QStringLiteral("7")), QStringLiteral("20"));
    EXPECT_EQ(ValueWithResponseCode(v, QString()), QStringLiteral("20"));
    EXPECT_EQ(TympanogramTypeText(QStringLiteral("1")), QStringLiteral("As"));
    EXPECT_EQ(TympanogramTypeText(QStringLiteral("6")), QStringLiteral("FLAT"));
    // A text without a translation, here "7" and "B", comes back unchanged.
    EXPECT_EQ(TympanogramTypeText(QStringLiteral("7")), QStringLiteral("7"));
    EXPECT_EQ(TympanogramTypeText(QStringLiteral("B")), QStringLiteral("B"));
}

TEST(ExamDate, ReadsTheDateAsTheExamSendsIt)
{
    // A missing time means midnight, but an impossible one such as 25:00 makes the whole result
    // invalid instead of keeping the date. Invalid QDateTimes compare equal, so QDateTime() can
    // stand as the expected value.
    const std::vector<std::pair<QString, QDateTime>> cases = {
        {QStringLiteral("AUG 03, 2005@10:45"), QDateTime(QDate(2005, 8, 3), QTime(10, 45))},
        {QStringLiteral("JAN 10, 2012@14:15"), QDateTime(QDate(2012, 1, 10), QTime(14, 15))},
        {QStringLiteral("MAR 14, 2007"), QDateTime(QDate(2007, 3, 14), QTime(0, 0))},
        {QStringLiteral("AUG 03, 2005@25:00"), QDateTime()},
        {QStringLiteral("3050803.1045"), QDateTime()},
        {QString(), QDateTime()},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(ExamDateTime(text), expected) << text.toStdString();
    }
}

} // namespace
