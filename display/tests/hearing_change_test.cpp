/*
 * Checks the comparison of two hearing exams and the grading of a single one against tables of
 * expected numbers, flags and wording. Exams are built as raw text lines from a small map of
 * frequency and threshold, so the parsing is exercised along with the arithmetic. ToneValue reads
 * one threshold back, ShiftRows pairs two exams frequency by frequency, and AshaFlags and
 * OshaShift work on those rows; a mistake in the rows therefore also shows in the flag tests. The
 * averages and degrees need one exam only. Expected texts are spelled out in full, so a change of
 * wording has to be made here as well.
 */
#include "display/hearing_change.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <map>
#include <tuple>

using namespace Qt::StringLiterals;

namespace {

using Tones = std::map<int, const char *>; // frequency -> air piece as sent
using Kind = TToneValue::Kind;

// The line is the position of the frequency in TExamResult::Frequencies, counted from the first
// line of the ear. The frequency must be in that list: otherwise the search ends at f.end() and
// the index points past the ear's tones.
int lineOf(int frequency, bool right)
{
    const auto &f = TExamResult::Frequencies;
    const int index = int(std::find(f.begin(), f.end(), frequency) - f.begin());
    return (right ? TExamResult::FirstRightLine : TExamResult::FirstLeftLine) + index;
}

// An exam with air thresholds only: "f^^R^air" on the right lines, "f^^L^air" on the left.
TExamResult examWith(const Tones &right, const Tones &left = {})
{
    // Every line exists from the start as an empty string, so lines can be written by index and a
    // frequency that is not given stays untested.
    QStringList lines(TExamResult::LineCount);
    // The header is the same for all exams built here, so two of them differ in their thresholds
    // only.
    lines[0] = QStringLiteral("1^DOE,JANE^AUG 03, 2005@10:45^AUDIOLOGIST^60^^666-00-0000");
    // The maps are paired by pointer, which avoids copying them, with the flag that chooses both
    // the block of lines and the ear's letter.
    for (const auto &[tones, isRight] : {std::pair(&right, true), std::pair(&left, false)}) {
        for (const auto &[frequency, air] : *tones) {
            // Each arg call fills the lowest placeholder left, so the calls must keep the order of
            // the fields: 4000 and "105+" on the right give "4000^^R^105+".
            lines[lineOf(frequency, isRight)] = QStringLiteral("%1^^%2^%3")
                                                    .arg(frequency)
                                                    .arg(isRight ? QStringLiteral("R") : QStringLiteral("L"))
                                                    .arg(QString::fromUtf8(air));
        }
    }
    return TExamResult(lines);
}

// Fixes the locale for the tests below, so that numbers in the expected texts do not depend on the
// settings of the machine.
class HearingChange : public testing::Test
{
protected:
    // Runs before each test. The default locale belongs to the whole process and is not put back
    // afterwards.
    void SetUp() override { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

// A plain number is a level and a trailing plus means no response, with or without a level before
// it. CNT and DNT keep kinds of their own, while NT, an empty piece and the malformed "4x" all end
// as None.
TEST_F(HearingChange, ToneValueTellsLevelsNoResponsesAndNoTestsApart)
{
    struct Case
    {
        const char *sent;
        Kind kind;
        // What text() gives back: the piece as sent, except for None, which shows nothing.
        QString shown;
    };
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
    // Written by hand because examWith puts the matching letter on each line. The level itself is
    // valid, so only the wrong letter can make the tone untested.
    lines[lineOf(1000, false)] = QStringLiteral("1000^^R^40");
    EXPECT_FALSE(ToneValue(TExamResult(lines), TEarSide::Left, 1000).tested());
    // The counterpart with the right letter, which shows that the left lines are read at all.
    EXPECT_EQ(*ToneValue(examWith({}, {{1000, "40"}}), TEarSide::Left, 1000).level, 40);
}

// A no response now is a threshold above its level: a lower bound of the
// shift when the level reaches the earlier threshold, nothing when it lies below.
TEST_F(HearingChange, ShiftIsANumberBetweenLevelsAndABoundForALostResponse)
{
    struct Case
    {
        const char *earlier, *now;
        // The later level minus the earlier one in dB, so a positive number is worse hearing. It
        // is empty where no number can be given.
        std::optional<int> shift;
        // No case sets both atLeast and notComparable. A lost response comes with a bound, or
        // without one after a bare plus, but a case that cannot be compared does not count as
        // lost.
        bool atLeast, notComparable, lost;
        QString shown;
    };
    // No response at a level puts the threshold at the next 5 dB step or higher. So 30 then 105+
    // gives 110 - 30 = 80, and 40 then 40+ gives 45 - 40 = 5. With 35+ after 40 the test stopped
    // short of the old threshold and could not have shown a change. Where both exams lack a
    // threshold, DNT then CNT, the later exam's reason is shown.
    const Case cases[] = {
        {"40", "60", 20, false, false, false, "+20"},
        {"40", "35", -5, false, false, false, "-5"},
        {"40", "40", 0, false, false, false, "0"},
        {"30", "105+", 80, true, false, true, u"lost \u2265 +80"_s},
        {"40", "40+", 5, true, false, true, u"lost \u2265 +5"_s}, // no response at the earlier level
        {"40", "35+", std::nullopt, false, true, false, "not comparable"},
        {"60", "30+", std::nullopt, false, true, false, "not comparable"},
        {"40", "+", std::nullopt, false, false, true, "lost response"}, // no level: no bound
        {"95+", "100+", std::nullopt, false, false, false, "no response"},
        {"95+", "40", std::nullopt, false, false, false, "response regained"},
        {"CNT", "40", std::nullopt, false, false, false, "CNT"},
        {"40", "DNT", std::nullopt, false, false, false, "DNT"},
        {"DNT", "CNT", std::nullopt, false, false, false, "CNT"},
        {"40", "", std::nullopt, false, false, false, ""},
    };
    for (const Case &c : cases) {
        const auto rows =
            ShiftRows(examWith({{2000, c.earlier}}), examWith({{2000, c.now}}), TEarSide::Right);
        // Stops the test here, since rows[0] below would read outside an empty vector.
        ASSERT_EQ(rows.size(), 1u) << c.earlier << " " << c.now;
        EXPECT_EQ(rows[0].shift, c.shift) << c.earlier << " " << c.now;
        EXPECT_EQ(rows[0].atLeast, c.atLeast) << c.earlier << " " << c.now;
        EXPECT_EQ(rows[0].notComparable, c.notComparable) << c.earlier << " " << c.now;
        EXPECT_EQ(rows[0].lostResponse(), c.lost) << c.earlier << " " << c.now;
        // Compared as std::string so that a failure prints legible text.
        EXPECT_EQ(rows[0].shiftText().toStdString(), c.shown.toStdString()) << c.earlier << " " << c.now;
    }
    // Frequencies that neither exam tested get no row.
    EXPECT_TRUE(ShiftRows(examWith({}), examWith({{2000, "NT"}}), TEarSide::Right).empty());
}

// Tries each rule just below and at its limit, then with lost responses, gaps between frequencies
// and levels that cannot be compared.
TEST_F(HearingChange, AshaFlagsFireAtTheirBoundaries)
{
    struct Case
    {
        // Names the case in the failure message; it takes no part in the check.
        const char *what;
        Tones earlier, now;
        // The details in the order in which AshaFlags returns them. An empty list means that no
        // flag may fire.
        std::vector<QString> details;
    };
    // Pieces shared by the expected details below. Each case adds its frequencies and, for lost
    // responses, the bounds after a colon.
    const QString ear = QStringLiteral(" in the right ear");
    const QString twenty = QStringLiteral("shift of 20 dB or more at ");
    const QString ten = QStringLiteral("shift of 10 dB or more at two adjacent frequencies, ");
    const QString lost = QStringLiteral("loss of response at three consecutive frequencies, ");
    // Adjacent means neighbouring rows. 2000 and 4000 Hz are adjacent when 3000 Hz was tested in
    // neither exam, but a 3000 Hz without a shift, with a CNT or not comparable parts them. Bounds
    // count like shifts: 90 then 105+ is 110 - 90 = 20 and fires, 95 then 105+ is 15 and does not.
    // A frequency that already had no response in the earlier exam is no new loss, so 8000 Hz at
    // 105+ in both exams keeps the rule of three consecutive losses from firing.
    const Case cases[] = {
        {"19 dB at one frequency", {{4000, "40"}}, {{4000, "59"}}, {}},
        {"20 dB at one frequency", {{4000, "40"}}, {{4000, "60"}}, {twenty + "4000 Hz" + ear}},
        {"20 dB better is no shift", {{4000, "60"}}, {{4000, "40"}}, {}},
        {"10 and 9 dB at two adjacent", {{2000, "30"}, {3000, "30"}}, {{2000, "40"}, {3000, "39"}}, {}},
        {"10 dB at two adjacent",
         {{2000, "30"}, {3000, "30"}},
         {{2000, "40"}, {3000, "40"}},
         {ten + "2000, 3000 Hz" + ear}},
        {"10 dB at two with a tested one between",
         {{2000, "30"}, {3000, "30"}, {4000, "30"}},
         {{2000, "40"}, {3000, "30"}, {4000, "40"}},
         {}},
        {"10 dB at two with an untested one between",
         {{2000, "30"}, {4000, "30"}},
         {{2000, "40"}, {4000, "40"}},
         {ten + "2000, 4000 Hz" + ear}},
        // A response lost at a high level: the next 5 dB step is the bound.
        {"no response at 105 after 30",
         {{4000, "30"}},
         {{4000, "105+"}},
         {twenty + "4000 Hz" + ear + ": at least 80 dB worse at 4000 Hz"}},
        {"no response at 105 after 90: at least 20",
         {{4000, "90"}},
         {{4000, "105+"}},
         {twenty + "4000 Hz" + ear + ": at least 20 dB worse at 4000 Hz"}},
        {"no response at 105 after 95: at least 15", {{4000, "95"}}, {{4000, "105+"}}, {}},
        {"a bound of 10 beside a shift of 10",
         {{3000, "30"}, {4000, "100"}},
         {{3000, "40"}, {4000, "105+"}},
         {ten + "3000, 4000 Hz" + ear + ": at least 10 dB worse at 4000 Hz"}},
        {"two lost responses",
         {{3000, "50"}, {4000, "60"}, {6000, "70"}},
         {{3000, "50"}, {4000, "95+"}, {6000, "100+"}},
         {twenty + "4000, 6000 Hz" + ear +
              ": at least 40 dB worse at 4000 Hz, at least 35 dB worse at 6000 Hz",
          ten + "4000, 6000 Hz" + ear +
              ": at least 40 dB worse at 4000 Hz, at least 35 dB worse at 6000 Hz"}},
        {"three lost responses",
         {{4000, "60"}, {6000, "70"}, {8000, "75"}},
         {{4000, "95+"}, {6000, "100+"}, {8000, "105+"}},
         {twenty + "4000, 6000, 8000 Hz" + ear +
              ": at least 40 dB worse at 4000 Hz, at least 35 dB worse at 6000 Hz, at least 35 dB worse at "
              "8000 Hz",
          ten + "4000, 6000, 8000 Hz" + ear +
              ": at least 40 dB worse at 4000 Hz, at least 35 dB worse at 6000 Hz, at least 35 dB worse at "
              "8000 Hz",
          lost + "4000, 6000, 8000 Hz" + ear}},
        {"three without response now, one already before",
         {{4000, "60"}, {6000, "70"}, {8000, "105+"}},
         {{4000, "95+"}, {6000, "100+"}, {8000, "105+"}},
         {twenty + "4000, 6000 Hz" + ear +
              ": at least 40 dB worse at 4000 Hz, at least 35 dB worse at 6000 Hz",
          ten + "4000, 6000 Hz" + ear +
              ": at least 40 dB worse at 4000 Hz, at least 35 dB worse at 6000 Hz"}},
        {"three lost, broken by a CNT",
         {{3000, "50"}, {4000, "60"}, {6000, "70"}, {8000, "75"}},
         {{3000, "95+"}, {4000, "CNT"}, {6000, "100+"}, {8000, "105+"}},
         {twenty + "3000, 6000, 8000 Hz" + ear +
              ": at least 50 dB worse at 3000 Hz, at least 35 dB worse at 6000 Hz, at least 35 dB worse at "
              "8000 Hz",
          ten + "6000, 8000 Hz" + ear +
              ": at least 35 dB worse at 6000 Hz, at least 35 dB worse at 8000 Hz"}},
        // The audiometer stopped below the earlier thresholds: nothing is known.
        {"no response at 30 after 60, 65, 70",
         {{2000, "60"}, {3000, "65"}, {4000, "70"}},
         {{2000, "30+"}, {3000, "30+"}, {4000, "30+"}},
         {}},
        {"no response 5 dB below the earlier threshold", {{4000, "60"}}, {{4000, "55+"}}, {}},
        {"a frequency not comparable breaks adjacency",
         {{2000, "30"}, {3000, "30"}, {4000, "30"}},
         {{2000, "40"}, {3000, "25+"}, {4000, "40"}},
         {}},
    };
    for (const Case &c : cases) {
        // The two sides must agree: the first chooses the lines that are read, the second the ear
        // named in the details.
        const auto flags =
            AshaFlags(ShiftRows(examWith(c.earlier), examWith(c.now), TEarSide::Right), TEarSide::Right);
        std::vector<std::string> details;
        for (const TShiftFlag &flag : flags) {
            EXPECT_EQ(flag.rule, QStringLiteral("ASHA (1994) ototoxicity monitoring")) << c.what;
            // Ties text() to its two parts, so the cases need to spell out the detail only.
            EXPECT_EQ(flag.text(), flag.rule + QStringLiteral(": ") + flag.detail) << c.what;
            details.push_back(flag.detail.toStdString());
        }
        std::vector<std::string> expected;
        for (const QString &detail : c.details) {
            expected.push_back(detail.toStdString());
        }
        // The whole lists are compared, so an extra flag fails as surely as a missing one, and the
        // order counts.
        EXPECT_EQ(details, expected) << c.what;
    }
}

// The limit of 10 dB applies to the average before any rounding: shifts of 10, 10 and 9 give 29 /
// 3 = 9.67 and do not fire. One frequency can carry the average alone, as 0, 0 and 30 do. If one
// of the three shifts has neither a number nor a bound, there is no average but a reason.
TEST_F(HearingChange, OshaShiftAveragesTwoThreeAndFourKilohertz)
{
    struct Case
    {
        Tones earlier, now;
        std::optional<double> average;
        // atLeast says that a bound went into the average, which can still fire: when the bound
        // reaches 10, the true average does too.
        bool atLeast, fired;
        // Stays empty when there is an average; otherwise it names the frequency at fault and,
        // except for a threshold missing altogether, the exam.
        QString notComputed;
    };
    // With 20 dB at all three frequencies, each shift is the later level minus 20.
    const Tones base{{2000, "20"}, {3000, "20"}, {4000, "20"}};
    // In the cases with a bound, 20+ at 4000 Hz counts as 25 - 20 = 5, so the sum is 25 and the
    // average 8.3. 25+ counts as 10 and brings the average to exactly 10, and 105+ counts as 90,
    // giving 110 / 3. A bare plus has no level to start from, so the average is dropped rather
    // than taken from two frequencies.
    const Case cases[] = {
        {base, {{2000, "30"}, {3000, "30"}, {4000, "29"}}, 29 / 3.0, false, false, ""},
        {base, {{2000, "30"}, {3000, "30"}, {4000, "30"}}, 10.0, false, true, ""},
        {base, {{2000, "20"}, {3000, "20"}, {4000, "50"}}, 10.0, false, true, ""},
        // A lost response enters with its bound: 20 then 20+ is at least 5, 25+ at least 10.
        {base, {{2000, "30"}, {3000, "30"}, {4000, "20+"}}, 25 / 3.0, true, false, ""},
        {base, {{2000, "30"}, {3000, "30"}, {4000, "25+"}}, 10.0, true, true, ""},
        {base, {{2000, "30"}, {3000, "30"}, {4000, "105+"}}, 110 / 3.0, true, true, ""},
        {base,
         {{2000, "30"}, {3000, "30"}, {4000, "+"}},
         std::nullopt,
         false,
         false,
         "no response at 4000 Hz in this exam"},
        {{{2000, "60"}, {3000, "65"}, {4000, "70"}},
         {{2000, "60"}, {3000, "65"}, {4000, "30+"}},
         std::nullopt,
         false,
         false,
         "no response at 30 dB at 4000 Hz in this exam, below the earlier 70 dB: not comparable"},
        {{{2000, "20"}, {3000, "CNT"}, {4000, "20"}},
         base,
         std::nullopt,
         false,
         false,
         "CNT at 3000 Hz in the earlier exam"},
        {{{3000, "20"}, {4000, "20"}},
         {{3000, "40"}, {4000, "40"}},
         std::nullopt,
         false,
         false,
         "no threshold at 2000 Hz"},
    };
    for (const Case &c : cases) {
        // The tones go into the left ear here and the right map stays empty, so the left lines are
        // exercised as well.
        const TOshaShift shift =
            OshaShift(ShiftRows(examWith({}, c.earlier), examWith({}, c.now), TEarSide::Left));
        // Must hold before the average is dereferenced below. A failure ends the test, so the
        // later cases do not run.
        ASSERT_EQ(shift.average.has_value(), c.average.has_value()) << shift.notComputed.toStdString();
        if (c.average) {
            // Allows for a difference in the last binary places, since 29 / 3 has no exact double.
            EXPECT_DOUBLE_EQ(*shift.average, *c.average);
        }
        EXPECT_EQ(shift.atLeast, c.atLeast) << c.notComputed.toStdString();
        EXPECT_EQ(shift.fired(), c.fired);
        EXPECT_EQ(shift.notComputed.toStdString(), c.notComputed.toStdString());
        // The flag must exist exactly when fired() says so.
        EXPECT_EQ(OshaFlag(shift, TEarSide::Left).has_value(), c.fired);
    }
    // Built by hand to get an average that fires and needs rounding in the text: 29 / 3 + 1 is
    // 10.67 and shows as 10.7.
    TOshaShift fired;
    fired.average = 29 / 3.0 + 1;
    EXPECT_EQ(
        OshaFlag(fired, TEarSide::Left)->text(),
        QStringLiteral("OSHA standard threshold shift: average shift of 10.7 dB at 2000, 3000 and 4000 Hz "
                       "in the left ear, no age correction"));
    // The same average as a bound, which must change the wording only by "at least".
    fired.atLeast = true;
    EXPECT_EQ(
        OshaFlag(fired, TEarSide::Left)->detail,
        QStringLiteral("average shift of at least 10.7 dB at 2000, 3000 and 4000 Hz in the left ear, no "
                       "age correction"));
    // The one decimal matters near the limit: 9.67 as a whole number would read as 10 although
    // nothing fired.
    EXPECT_EQ(DecibelText(29 / 3.0), QStringLiteral("9.7"));
}

// Takes each limit from both sides, the last value of one degree and then the first of the next,
// so a limit moved by one or a wrong comparison fails. The values -10 and 120 check that the outer
// degrees have no gap at the ends.
TEST_F(HearingChange, DegreeBoundariesOfBothClassifications)
{
    const auto clark = TDegreeClassification::Clark1981;
    const auto who = TDegreeClassification::Who2021;
    // The two scales differ in names as well as limits. Clark has "slight" from 16 to 25, which
    // WHO lacks, and ends at "profound", while WHO goes on to "complete" from 95.
    const std::vector<std::tuple<TDegreeClassification, int, QString>> cases = {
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
        {who, -10, "normal"},
        {who, 19, "normal"},
        {who, 20, "mild"},
        {who, 34, "mild"},
        {who, 35, "moderate"},
        {who, 49, "moderate"},
        {who, 50, "moderately severe"},
        {who, 64, "moderately severe"},
        {who, 65, "severe"},
        {who, 79, "severe"},
        {who, 80, "profound"},
        {who, 94, "profound"},
        {who, 95, "complete"},
        {who, 120, "complete"},
    };
    for (const auto &[classification, average, degree] : cases) {
        EXPECT_EQ(DegreeOfLoss(average, classification), degree)
            << ClassificationName(classification).toStdString() << " " << average;
    }
}

// The degree is that of the whole number shown, rounded as the form rounds
// (a half to the even neighbour).
TEST_F(HearingChange, DegreeFollowsTheRoundedAverage)
{
    struct Case
    {
        Tones tones; // 500, 1000, 2000, 4000 Hz
        // The expected averages over three and four frequencies, after rounding.
        int three, four;
        // Clark goes by the average of three frequencies and WHO by that of four. In the last case
        // 33.7 becomes 34, mild by Clark, while 35.0 is moderate by WHO.
        QString clark, who;
    };
    // Lets each case give its four levels in ascending order of frequency.
    const auto at = [](const char *a, const char *b, const char *c, const char *d) {
        return Tones{{500, a}, {1000, b}, {2000, c}, {4000, d}};
    };
    // The halves are what tells the rounding apart. 15, 15, 16 and 20 add up to 66, and 16.5 goes
    // down to 16, while 18, 20, 20 and 20 give 19.5, which goes up to 20 and so from normal to
    // mild by WHO. Rounding halves up would turn 34.5 into 35 and the grade into moderate.
    const Case cases[] = {
        {at("40", "40", "41", "41"), 40, 40, "mild", "moderate"},     // 40.3 is 40: mild by Clark; 4FA 40.5
        {at("40", "41", "41", "41"), 41, 41, "moderate", "moderate"}, // 40.7 is 41
        {at("15", "15", "16", "20"), 15, 16, "normal", "normal"},     // 15.3; 4FA 16.5 goes to 16
        {at("18", "20", "20", "20"), 19, 20, "slight", "mild"},       // 4FA 19.5 goes to 20
        {at("20", "20", "20", "22"), 20, 20, "slight", "mild"},       // 4FA 20.5 goes to 20
        {at("17", "20", "20", "20"), 19, 19, "slight", "normal"},     // 4FA 19.25
        {at("30", "35", "34", "36"), 33, 34, "mild", "mild"},         // 4FA 33.75
        {at("30", "35", "34", "37"), 33, 34, "mild", "mild"},         // 4FA 34.0
        {at("30", "35", "35", "38"), 33, 34, "mild", "mild"},         // 4FA 34.5 goes to 34
        {at("30", "35", "36", "39"), 34, 35, "mild", "moderate"},     // 4FA 35.0
    };
    for (const Case &c : cases) {
        const TExamResult exam = examWith(c.tones);
        const TThresholdAverage three = ThresholdAverage(exam, TEarSide::Right, kThreeFrequencies);
        const TThresholdAverage four = ThresholdAverage(exam, TEarSide::Right, kFourFrequencies);
        // The value is an optional, so a missing average fails this comparison instead of being
        // dereferenced.
        EXPECT_EQ(three.value, c.three) << c.tones.at(500);
        EXPECT_EQ(four.value, c.four) << c.tones.at(500);
        EXPECT_EQ(
            DegreeSummary(exam, TEarSide::Right, TDegreeClassification::Clark1981).toStdString(),
            QStringLiteral("Right ear: 3FA (500, 1000, 2000 Hz) %1 dB HL; 4FA (500, 1000, 2000, 4000 Hz) "
                           "%2 dB HL; degree: %3")
                .arg(c.three)
                .arg(c.four)
                .arg(c.clark)
                .toStdString());
        // Only the end of the line is compared here, as the averages before it are covered by the
        // Clark line above.
        EXPECT_TRUE(DegreeSummary(exam, TEarSide::Right, TDegreeClassification::Who2021)
                        .endsWith(QStringLiteral("; degree: ") + c.who))
            << c.tones.at(500) << " " << c.who.toStdString();
    }
}

TEST_F(HearingChange, AveragesAndTheirNotComputedReasons)
{
    // 20 + 25 + 35 is 80, and a third of it is 26.7, shown as 27. With the 60 at 4000 Hz the sum
    // is 140 and the average exactly 35.
    const Tones full{{500, "20"}, {1000, "25"}, {2000, "35"}, {4000, "60"}};
    const TExamResult exam = examWith(full);
    EXPECT_EQ(ThresholdAverage(exam, TEarSide::Right, kThreeFrequencies).value, 27); // 26.7
    EXPECT_EQ(ThresholdAverage(exam, TEarSide::Right, kFourFrequencies).value, 35);

    struct Reason
    {
        Tones tones;
        QString reason;
        // A lower bound of the average, expected where the one obstacle is a no response at a
        // known level.
        std::optional<int> atLeast;
    };
    // In the first case 95+ counts as 100, so the bound is (20 + 25 + 35 + 100) / 4 = 45. The last
    // case has a no response and a CNT: the reason names the no response alone, and there is no
    // bound because the CNT supplies no number. A tone sent as NT reads like one that was not
    // sent.
    const std::vector<Reason> reasons = {
        {{{500, "20"}, {1000, "25"}, {2000, "35"}, {4000, "95+"}},
         "no response at 4000 Hz",
         45}, // 95 + 5 at 4000 Hz
        {{{500, "CNT"}, {1000, "25"}, {2000, "35"}, {4000, "60"}}, "CNT at 500 Hz", std::nullopt},
        {{{500, "20"}, {1000, "DNT"}, {2000, "35"}, {4000, "60"}}, "DNT at 1000 Hz", std::nullopt},
        {{{500, "20"}, {1000, "25"}, {4000, "60"}}, "no threshold at 2000 Hz", std::nullopt},
        {{{500, "20"}, {1000, "25"}, {2000, "NT"}, {4000, "60"}}, "no threshold at 2000 Hz", std::nullopt},
        {{{500, "20+"}, {1000, "25"}, {2000, "CNT"}, {4000, "60"}}, "no response at 500 Hz", std::nullopt},
    };
    for (const auto &[tones, reason, atLeast] : reasons) {
        const TThresholdAverage four = ThresholdAverage(examWith(tones), TEarSide::Right, kFourFrequencies);
        EXPECT_FALSE(four.value) << reason.toStdString();
        EXPECT_EQ(four.reason.toStdString(), reason.toStdString());
        EXPECT_EQ(four.atLeast, atLeast) << reason.toStdString();
    }

    // The summary line: the degree follows the classification's own average.
    const TExamResult noResponse = examWith({}, {{500, "20"}, {1000, "25"}, {2000, "35"}, {4000, "95+"}});
    // The lost response at 4000 Hz spoils only the average of four, so Clark's degree still
    // follows from the 27 of the other three.
    EXPECT_EQ(DegreeSummary(noResponse, TEarSide::Left, TDegreeClassification::Clark1981).toStdString(),
              "Left ear: 3FA (500, 1000, 2000 Hz) 27 dB HL; 4FA (500, 1000, 2000, 4000 Hz) not computed (no "
              "response at 4000 Hz); degree: mild");
    // WHO needs the average of four, so the same exam gets no degree. The bound of that average is
    // not graded in its place.
    EXPECT_EQ(DegreeSummary(noResponse, TEarSide::Left, TDegreeClassification::Who2021).toStdString(),
              "Left ear: 3FA (500, 1000, 2000 Hz) 27 dB HL; 4FA (500, 1000, 2000, 4000 Hz) not computed (no "
              "response at 4000 Hz); degree: not computed (no response at 4000 Hz)");
}

// WHO grades hearing by the better ear and names unilateral loss and asymmetry.
TEST_F(HearingChange, BetterEarUnilateralAndAsymmetry)
{
    struct Case
    {
        const char *right, *left; // the same threshold at 500, 1000, 2000 and 4000 Hz
        std::string summary;
    };
    const std::string four = "4FA (500, 1000, 2000, 4000 Hz) ";
    // With one level at all four frequencies the average is that level, so the cases can be read
    // as averages.
    const auto same = [](const char *level) {
        return Tones{{500, level}, {1000, level}, {2000, level}, {4000, level}};
    };
    // Asymmetry is named from 15 dB: 60 against 45 is, 59 is not. Unilateral loss needs a better
    // ear below 20 and a worse one of at least 35, so 19 with 35 has it, but 20 with 35 and 19
    // with 34 do not. 95+ counts as at least 100, hence 85 above 15. 50+ is at least 55: beside 45
    // it is surely the worse ear, though its bound of 10 dB is too small to name, but beside 60 it
    // could be either, so no better ear is given.
    const Case cases[] = {
        {"45", "60",
         "Better ear (right): " + four + "45 dB HL; grade: moderate; asymmetry of 15 dB between the ears"},
        {"45", "59", "Better ear (right): " + four + "45 dB HL; grade: moderate"},
        {"60", "45",
         "Better ear (left): " + four + "45 dB HL; grade: moderate; asymmetry of 15 dB between the ears"},
        {"30", "30", "Better ear (both alike): " + four + "30 dB HL; grade: mild"},
        {"19", "35",
         "Better ear (right): " + four +
             "19 dB HL; grade: normal; unilateral loss in the left ear; asymmetry of 16 dB "
             "between the ears"},
        {"20", "35",
         "Better ear (right): " + four + "20 dB HL; grade: mild; asymmetry of 15 dB between the ears"},
        {"19", "34",
         "Better ear (right): " + four + "19 dB HL; grade: normal; asymmetry of 15 dB between the ears"},
        {"40", "19",
         "Better ear (left): " + four +
             "19 dB HL; grade: normal; unilateral loss in the right ear; asymmetry of 21 dB "
             "between the ears"},
        // A worse ear without response at a level takes part with its bound.
        {"15", "95+",
         "Better ear (right): " + four +
             "15 dB HL; grade: normal; unilateral loss in the left ear; asymmetry of at "
             "least 85 "
             "dB between the ears"},
        {"45", "50+", "Better ear (right): " + four + "45 dB HL; grade: moderate"},
        {"60", "50+", "Better ear: not computed (no response at 500 Hz in the left ear)"},
        {"CNT", "30", "Better ear: not computed (CNT at 500 Hz in the right ear)"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(BetterEarSummary(examWith(same(c.right), same(c.left))).toStdString(), c.summary)
            << c.right << " / " << c.left;
    }
    // Shown by WHO only, under the lines of each ear.
    const TExamResult exam = examWith(same("19"), same("35"));
    const QStringList who = DegreeLines(exam, TDegreeClassification::Who2021);
    // Guards the access to the entries below: a heading, one line for each ear and the better-ear
    // line last.
    ASSERT_EQ(who.size(), 4);
    EXPECT_EQ(who.at(0),
              QStringLiteral("Degree of loss by WHO (2021) on the 4FA, by ear and by the better ear"));
    EXPECT_TRUE(who.at(3).contains(QStringLiteral("unilateral loss in the left ear")));
    EXPECT_EQ(DegreeLines(exam, TDegreeClassification::Clark1981).size(), 3);
}

} // namespace
