// The chart in words: what a listener hears for each kind of threshold the
// chart draws, and for an exam without any.
#include "display/chart_text.h"
#include "display/key_window.h"

#include <gtest/gtest.h>

TEST(ChartText, ThresholdsPerEarConductionAndFrequency)
{
    QStringList lines(TExamResult::LineCount);
    lines[2] = QStringLiteral("250^x^R^15^^^10");    // right 250: air 15, bone 10
    lines[3] = QStringLiteral("500^x^R^25*^^^^");    // masked by its mark
    lines[4] = QStringLiteral("750^x^R^30^^40");     // masked by its level
    lines[5] = QStringLiteral("1000^x^R^105+");      // no response
    lines[6] = QStringLiteral("1500^x^R^CNT");       // could not test
    lines[14] = QStringLiteral("250^x^L^DNT^^^35*"); // left: air not tested, bone masked
    const QString said = ChartTextEquivalent(TExamResult(lines));
    EXPECT_EQ(said, QStringLiteral("Right ear air: 250 Hz 15 dB, 500 Hz 25 dB masked, 750 Hz 30 dB masked, "
                                   "1000 Hz no response at 105 dB, 1500 Hz could not test. "
                                   "Left ear air: 250 Hz did not test. "
                                   "Right ear bone: 250 Hz 10 dB. Left ear bone: 250 Hz 35 dB masked."));
}

TEST(ChartText, AnExamWithoutThresholdsSaysSo)
{
    EXPECT_EQ(ChartTextEquivalent(TExamResult(QStringList(TExamResult::LineCount))),
              QStringLiteral("No thresholds."));
}

TEST(ChartText, EveryKeyRowTellsBothEarsApartByShape)
{
    const QStringList rows = KeyInWords();
    ASSERT_EQ(rows.size(), 7);
    EXPECT_EQ(rows.first(), QStringLiteral("Air conduction: right ear, a circle; left ear, a cross."));
    for (const QString &row : rows) {
        const QString right = row.section(QStringLiteral("right ear, "), 1).section(u';', 0, 0);
        const QString left = row.section(QStringLiteral("left ear, "), 1).chopped(1);
        EXPECT_FALSE(right.isEmpty()) << row.toStdString();
        EXPECT_NE(right, left) << row.toStdString();
    }
}
