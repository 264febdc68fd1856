/*
 * Checks the comparison of two exams, from single tone values through shift rows to the flags,
 * averages and degree texts. examWith turns a map of frequencies and air pieces into an exam, and
 * ToneValue reads one tone back. ShiftRows pairs an earlier and a current exam for one ear, and
 * its rows feed AshaFlags and OshaShift, whose result goes on to OshaFlag. The averages and
 * degrees need a single exam and no rows. The tables sit on both sides of a limit, so moving a
 * limit by one step breaks a row.
 */
#include "display/hearing_change.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <map>

namespace {

using Tones = std::map<int, const char *>; // frequency -> air piece as sent
using Kind = TToneValue::Kind;

// The line is the first line of the ear plus the position of the frequency in
// TExamResult::Frequencies. The frequency must be in that list: for another one std::find returns
// the end, and the result is the line just after the ear's block.
int lineOf(int frequency, bool right)
{
    const auto &f = TExamResult::Frequencies;
    const int index = int(std::find(f.begin(), f.end(), frequency) - f.begin());
    return (right ? TExamResult::FirstRightLine : TExamResult::FirstLeftLine) + index;
}

// An exam with air thresholds only: "f^^R^air" on the right lines, "f^^L^air" on the left.
TExamResult examWith(const Tones &right, const Tones &left = {})
{
    QStringList lines(TExamResult::LineCount);
    // The header is the same in all exams built here, so the two exams of a comparison differ in
    // their tones alone.
    lines[0] = QStringLiteral("1^DOE,JANE^AUG 03, 2005@10:45^AUDIOLOGIST^60^^666-00-0000");
    // Pointers to the two maps let one loop serve both ears without copying the maps.
    for (const auto &[tones, isRight] : {std::pair(&right, true), std::pair(&left, false)}) {
        for (const auto &[frequency, air] : *tones) {
            // 1000 with "40" on the right becomes "1000^^R^40": the air text is piece 4, and the
            // pieces after it are missing and read as empty.
            lines[lineOf(frequency, isRight)] = QStringLiteral("%1^^%2^%3")
                                                    .arg(frequency)
                                                    .arg(isRight ? QStringLiteral("R") : QStringLiteral("L"))
                                                    .arg(QString::fromUtf8(air));
        }
    }
    return TExamResult(lines);
}

class HearingChange : public testing::Test
{
protected:
    // The expected texts are in English with a decimal point, so the default locale is set here
    // and not taken from the machine.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

TEST_F(HearingChange, ToneValueTellsLevelsNoResponsesAndNoTestsApart)
{
    struct Case
    {
        const char *sent;
        Kind kind;
        QString shown;
    };
    // "105+" and "+" are both no response, with or without a level in front. "NT", an empty piece
    // and an unreadable "4x" all end as None with no text, unlike CNT and DNT, which keep their
    // own kind and text.
    const Case cases[] = {
        {"45", Kind::Level, "45"},    {"-10", Kind::Level, "-10"}, {"105+", Kind::NoResponse, "105+"},
        {"+", Kind::NoResponse, "+"}, {"CNT", Kind::CNT, "CNT"},   {"DNT", Kind::DNT, "DNT"},
        {"NT", Kind::None, ""},       {"", Kind::None, ""},        {"4x", Kind::None, ""},
    };
    for (const Case &c : cases) {
        const TToneValue value = ToneValue(examWith({{1000, c.sent}}), TEarSide::Right, 1000);
        EXPECT_EQ(value.kind, c.kind) << c.sent;
        EXPECT_EQ(value.text(), c.shown) << c.sent;
    }
    // A left line needs its "L", as on the chart.
    QStringList lines(TExamResult::LineCount);
    lines[lineOf(1000, false)] = QStringLiteral("1000^^R^40");
    EXPECT_FALSE(ToneValue(TExamResult(lines), TEarSide::Left, 1000).tested());
    // The level is an optional; a plain "40" has to fill it for this dereference to be valid.
    EXPECT_EQ(*ToneValue(examWith({}, {{1000, "40"}}), TEarSide::Left, 1000).level, 40);
}

TEST_F(HearingChange, ShiftIsANumberOnlyBetweenTwoLevels)
{
    struct Case
    {
        const char *earlier, *now;
        std::optional<int> shift;
        QString shown;
    };
    // The shift is the current level minus the earlier one, so 40 to 60 is +20 and a positive
    // number means worse hearing. With a no-response on either side there is no number, even
    // though "95+" contains one, and the text tells lost, regained and still absent apart. CNT or
    // DNT on one side takes the place of that text. In the last row the earlier 40 is enough to
    // get a row, but its text stays empty.
    const Case cases[] = {
        {"40", "60", 20, "+20"},
        {"40", "35", -5, "-5"},
        {"40", "40", 0, "0"},
        {"40", "95+", std::nullopt, "lost response"},
        {"95+", "100+", std::nullopt, "no response"},
        {"95+", "40", std::nullopt, "response regained"},
        {"CNT", "40", std::nullopt, "CNT"},
        {"40", "DNT", std::nullopt, "DNT"},
        {"DNT", "CNT", std::nullopt, "CNT"},
        {"40", "", std::nullopt, ""},
    };
    for (const Case &c : cases) {
        const auto rows =
            ShiftRows(examWith({{2000, c.earlier}}), examWith({{2000, c.now}}), TEarSide::Right);
        // Stops the test on a wrong count, since the next lines read rows[0].
        ASSERT_EQ(rows.size(), 1u) << c.earlier << " " << c.now;
        EXPECT_EQ(rows[0].shift, c.shift) << c.earlier << " " << c.now;
        EXPECT_EQ(rows[0].shiftText(), c.shown) << c.earlier << " " << c.now;
    }
    // Frequencies that neither exam tested get no row.
    EXPECT_TRUE(ShiftRows(examWith({}), examWith({{2000, "NT"}}), TEarSide::Right).empty());
}

TEST_F(HearingChange, AshaFlagsFireAtTheirBoundaries)
{
    struct Case
    {
        const char *what;
        Tones earlier, now;
        std::vector<QString> details;
    };
    const QString ear = QStringLiteral(" in the right ear");
    // Adjacent means next to each other among the tested frequencies: 2000 and 4000 Hz count as
    // neighbours when 3000 has no row, but not when 3000 was tested and did not shift. A lost
    // response counts where the earlier exam had a level and this one has none, so 8000 Hz with
    // "105+" in both exams does not complete a run of three, and a CNT in the middle breaks the
    // run. Lost responses never count as decibels: 60 to "95+" is not a 35 dB shift.
    const Case cases[] = {
        {"19 dB at one frequency", {{4000, "40"}}, {{4000, "59"}}, {}},
        {"20 dB at one frequency",
         {{4000, "40"}},
         {{4000, "60"}},
         {QStringLiteral("shift of 20 dB or more at 4000 Hz") + ear}},
        {"20 dB better is no shift", {{4000, "60"}}, {{4000, "40"}}, {}},
        {"10 and 9 dB at two adjacent", {{2000, "30"}, {3000, "30"}}, {{2000, "40"}, {3000, "39"}}, {}},
        {"10 dB at two adjacent",
         {{2000, "30"}, {3000, "30"}},
         {{2000, "40"}, {3000, "40"}},
         {QStringLiteral("shift of 10 dB or more at two adjacent frequencies, 2000, 3000 Hz") + ear}},
        {"10 dB at two with a tested one between",
         {{2000, "30"}, {3000, "30"}, {4000, "30"}},
         {{2000, "40"}, {3000, "30"}, {4000, "40"}},
         {}},
        {"10 dB at two with an untested one between",
         {{2000, "30"}, {4000, "30"}},
         {{2000, "40"}, {4000, "40"}},
         {QStringLiteral("shift of 10 dB or more at two adjacent frequencies, 2000, 4000 Hz") + ear}},
        {"two lost responses",
         {{3000, "50"}, {4000, "60"}, {6000, "70"}},
         {{3000, "50"}, {4000, "95+"}, {6000, "100+"}},
         {}},
        {"three lost responses",
         {{4000, "60"}, {6000, "70"}, {8000, "75"}},
         {{4000, "95+"}, {6000, "100+"}, {8000, "105+"}},
         {QStringLiteral("loss of response at three consecutive frequencies, 4000, 6000, 8000 Hz") + ear}},
        {"three without response now, one already before",
         {{4000, "60"}, {6000, "70"}, {8000, "105+"}},
         {{4000, "95+"}, {6000, "100+"}, {8000, "105+"}},
         {}},
        {"three lost, broken by a CNT",
         {{3000, "50"}, {4000, "60"}, {6000, "70"}, {8000, "75"}},
         {{3000, "95+"}, {4000, "CNT"}, {6000, "100+"}, {8000, "105+"}},
         {}},
    };
    for (const Case &c : cases) {
        // The ear goes in twice: ShiftRows needs it to pick the lines, and the detail text of
        // AshaFlags names it.
        const auto flags =
            AshaFlags(ShiftRows(examWith(c.earlier), examWith(c.now), TEarSide::Right), TEarSide::Right);
        std::vector<QString> details;
        for (const TShiftFlag &flag : flags) {
            EXPECT_EQ(flag.rule, QStringLiteral("ASHA (1994) ototoxicity monitoring")) << c.what;
            EXPECT_EQ(flag.text(), flag.rule + QStringLiteral(": ") + flag.detail) << c.what;
            details.push_back(flag.detail);
        }
        // Comparing the whole list also catches a surplus flag, such as a second rule firing on
        // the same shift.
        EXPECT_EQ(details, c.details) << c.what;
    }
}

TEST_F(HearingChange, OshaShiftAveragesTwoThreeAndFourKilohertz)
{
    struct Case
    {
        Tones earlier, now;
        std::optional<double> average;
        bool fired;
        QString notComputed;
    };
    const Tones base{{2000, "20"}, {3000, "20"}, {4000, "20"}};
    // The average runs over the three shifts, not the levels: 10, 10 and 9 give 9.67, which does
    // not fire, so the limit is tested before any rounding to whole decibels. 0, 0 and 30 give
    // exactly 10 and do fire, though two frequencies did not change. One frequency without a
    // numeric shift leaves no average, and the reason names the frequency and, for a no-response
    // or CNT, the exam it comes from.
    const Case cases[] = {
        {base, {{2000, "30"}, {3000, "30"}, {4000, "29"}}, 29 / 3.0, false, ""},
        {base, {{2000, "30"}, {3000, "30"}, {4000, "30"}}, 10.0, true, ""},
        {base, {{2000, "20"}, {3000, "20"}, {4000, "50"}}, 10.0, true, ""},
        {base,
         {{2000, "30"}, {3000, "30"}, {4000, "95+"}},
         std::nullopt,
         false,
         "no response at 4000 Hz in this exam"},
        {{{2000, "20"}, {3000, "CNT"}, {4000, "20"}},
         base,
         std::nullopt,
         false,
         "CNT at 3000 Hz in the earlier exam"},
        {{{3000, "20"}, {4000, "20"}},
         {{3000, "40"}, {4000, "40"}},
         std::nullopt,
         false,
         "no threshold at 2000 Hz"},
    };
    for (const Case &c : cases) {
        const TOshaShift shift =
            OshaShift(ShiftRows(examWith({}, c.earlier), examWith({}, c.now), TEarSide::Left));
        // Both optionals must agree before either is dereferenced below.
        ASSERT_EQ(shift.average.has_value(), c.average.has_value()) << shift.notComputed.toStdString();
        if (c.average) {
            EXPECT_DOUBLE_EQ(*shift.average, *c.average);
        }
        EXPECT_EQ(shift.fired(), c.fired);
        EXPECT_EQ(shift.notComputed, c.notComputed);
        EXPECT_EQ(OshaFlag(shift, TEarSide::Left).has_value(), c.fired);
    }
    // Filled in by hand to check the wording with a fraction: 29 / 3 + 1 is 10.667, printed as
    // 10.7.
    const TOshaShift fired{29 / 3.0 + 1, {}};
    EXPECT_EQ(
        OshaFlag(fired, TEarSide::Left)->text(),
        QStringLiteral("OSHA standard threshold shift: average shift of 10.7 dB at 2000, 3000 and 4000 Hz "
                       "in the left ear, no age correction"));
    EXPECT_EQ(DecibelText(29 / 3.0), QStringLiteral("9.7"));
}

TEST_F(HearingChange, DegreeBoundariesOfBothClassifications)
{
    const auto clark = TDegreeClassification::Clark1981;
    const auto who = TDegreeClassification::Who2021;
    // The two scales close their bands at opposite ends. For clark the upper limit belongs to the
    // band, so 15 is normal and anything above it slight; for who the lower limit does, so 19.9 is
    // normal and 20 mild.
    const std::vector<std::tuple<TDegreeClassification, double, QString>> cases = {
        {clark, -10, "normal"},
        {clark, 15, "normal"},
        {clark, 16, "slight"},
        {clark, 25, "slight"},
        {clark, 26, "mild"},
        {clark, 40, "mild"},
        {clark, 41, "moderate"},
        {clark, 55, "moderate"},
        {clark, 56, "moderately severe"},
        {clark, 70, "moderately severe"},
        {clark, 71, "severe"},
        {clark, 90, "severe"},
        {clark, 91, "profound"},
        {clark, 120, "profound"},
        // An average between the whole numbers belongs to the band above.
        {clark, 15 + 1 / 3.0, "slight"},
        {who, -10, "normal"},
        {who, 19.9, "normal"},
        {who, 20, "mild"},
        {who, 34.9, "mild"},
        {who, 35, "moderate"},
        {who, 49.9, "moderate"},
        {who, 50, "moderately severe"},
        {who, 64.9, "moderately severe"},
        {who, 65, "severe"},
        {who, 79.9, "severe"},
        {who, 80, "profound"},
        {who, 94.9, "profound"},
        {who, 95, "complete"},
        {who, 120, "complete"},
    };
    for (const auto &[classification, average, degree] : cases) {
        EXPECT_EQ(DegreeOfLoss(average, classification), degree)
            << ClassificationName(classification).toStdString() << " " << average;
    }
}

TEST_F(HearingChange, AveragesAndTheirNotComputedReasons)
{
    const Tones full{{500, "20"}, {1000, "25"}, {2000, "35"}, {4000, "60"}};
    const TExamResult exam = examWith(full);
    // 20 + 25 + 35 is 80 over three frequencies; adding the 60 at 4000 Hz gives 140 over four,
    // which is 35.
    EXPECT_DOUBLE_EQ(*ThresholdAverage(exam, TEarSide::Right, kThreeFrequencies).value, 80 / 3.0);
    EXPECT_DOUBLE_EQ(*ThresholdAverage(exam, TEarSide::Right, kFourFrequencies).value, 35.0);

    const std::vector<std::pair<Tones, QString>> reasons = {
        {{{500, "20"}, {1000, "25"}, {2000, "35"}, {4000, "95+"}}, "no response at 4000 Hz"},
        {{{500, "CNT"}, {1000, "25"}, {2000, "35"}, {4000, "60"}}, "CNT at 500 Hz"},
        {{{500, "20"}, {1000, "DNT"}, {2000, "35"}, {4000, "60"}}, "DNT at 1000 Hz"},
        {{{500, "20"}, {1000, "25"}, {4000, "60"}}, "no threshold at 2000 Hz"},
        {{{500, "20"}, {1000, "25"}, {2000, "NT"}, {4000, "60"}}, "no threshold at 2000 Hz"},
    };
    // One unusable frequency out of four is enough to leave the value empty; the other three are
    // not averaged in its place.
    for (const auto &[tones, reason] : reasons) {
        const TThresholdAverage four = ThresholdAverage(examWith(tones), TEarSide::Right, kFourFrequencies);
        EXPECT_FALSE(four.value) << reason.toStdString();
        EXPECT_EQ(four.reason, reason);
    }

    // The summary line: the degree follows the classification's own average.
    const TExamResult noResponse = examWith({}, {{500, "20"}, {1000, "25"}, {2000, "35"}, {4000, "95+"}});
    // Clark1981 goes by the three-frequency average, so 26.7 gives mild although 4000 Hz has no
    // response. Who2021 goes by the four-frequency average and therefore has no degree for the
    // same exam.
    EXPECT_EQ(DegreeSummary(noResponse, TEarSide::Left, TDegreeClassification::Clark1981),
              QStringLiteral("Left ear: 3FA 26.7 dB HL; 4FA not computed (no response at 4000 Hz); degree: "
                             "mild"));
    EXPECT_EQ(DegreeSummary(noResponse, TEarSide::Left, TDegreeClassification::Who2021),
              QStringLiteral("Left ear: 3FA 26.7 dB HL; 4FA not computed (no response at 4000 Hz); degree: "
                             "not computed (no response at 4000 Hz)"));
    // 35.0 lies exactly on the lower limit of moderate; the 26.7 beside it would have given mild.
    EXPECT_EQ(DegreeSummary(exam, TEarSide::Right, TDegreeClassification::Who2021),
              QStringLiteral("Right ear: 3FA 26.7 dB HL; 4FA 35.0 dB HL; degree: moderate"));
}

} // namespace
