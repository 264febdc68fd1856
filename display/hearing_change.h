// What the exam says beyond the paper form: the change of the air thresholds
// since an earlier exam, with the monitoring flags, and the degree of loss
// of one exam. Pure functions over the exam result; every threshold is the
// one the chart draws (piece 4 of the frequency line, the best of the row).
#pragma once

#include "display/exam_result.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <span>
#include <vector>

enum class TEarSide
{
    Right,
    Left
};

QString EarName(TEarSide ear); // "Right ear", "Left ear"

// The air threshold of one ear at one frequency.
struct TToneValue
{
    enum class Kind
    {
        None, // not sent, not a number, or "NT"
        Level,
        NoResponse, // "+": the level, when there is one, is the limit that gave no response
        CNT,
        DNT
    };
    Kind kind = Kind::None;
    std::optional<int> level;

    bool tested() const { return kind != Kind::None; }
    // As the exam sends it: "45", "105+", "CNT", "DNT"; empty when there is none.
    QString text() const;
};

// The ear's frequency line of that frequency (right lines 2-11, left 14-23
// with "L"), read as the chart reads it.
TToneValue ToneValue(const TExamResult &exam, TEarSide ear, int frequency);

// One row of the shift table.
struct TShiftRow
{
    int frequency = 0;
    TToneValue earlier;
    TToneValue now;
    // Now minus earlier, in dB: between two levels, or a lower bound when a
    // response was lost (see atLeast).
    std::optional<int> shift;
    // A response at T before, no response at L >= T now: the threshold lies
    // above L, at least the next 5 dB step, so the shift is at least L + 5 - T.
    bool atLeast = false;
    // No response now at a level below the earlier threshold: that says
    // nothing about change, so the frequency counts for no criterion.
    bool notComparable = false;

    bool lostResponse() const; // a response before, none now at or above its level
    // The shift as shown: "+20", "-5", "0", "lost ≥ +80", "lost response",
    // "not comparable", "no response", "response regained", "CNT", "DNT", or
    // empty when either exam has no value.
    QString shiftText() const;
};

// A row for every chart frequency at which either exam has a value.
std::vector<TShiftRow> ShiftRows(const TExamResult &earlier, const TExamResult &now, TEarSide ear);

// One monitoring rule that fired, and where.
struct TShiftFlag
{
    QString rule;   // "ASHA (1994) ototoxicity monitoring" or "OSHA standard threshold shift"
    QString detail; // which criterion, at which frequencies, in which ear
    QString text() const { return rule + QStringLiteral(": ") + detail; }
};

inline const QString kAshaRule = QStringLiteral("ASHA (1994) ototoxicity monitoring");
inline const QString kOshaRule = QStringLiteral("OSHA standard threshold shift");

// The three ototoxicity criteria over one ear's rows. Frequencies are
// adjacent when no frequency tested in both exams lies between them; a lost
// response enters the shift criteria with its lower bound, named "at least".
std::vector<TShiftFlag> AshaFlags(const std::vector<TShiftRow> &rows, TEarSide ear);

// The average shift at 2000, 3000 and 4000 Hz, without age correction.
struct TOshaShift
{
    std::optional<double> average; // dB
    bool atLeast = false;          // a lost response entered with its lower bound
    QString notComputed;           // the reason when there is no average
    bool fired() const;
};
TOshaShift OshaShift(const std::vector<TShiftRow> &rows);
std::optional<TShiftFlag> OshaFlag(const TOshaShift &shift, TEarSide ear);

// ---- degree of loss ----------------------------------------------------------

inline constexpr int kThreeFrequencies[] = {500, 1000, 2000};
inline constexpr int kFourFrequencies[] = {500, 1000, 2000, 4000};

// An average in whole dB HL, rounded as the exam form rounds its own.
struct TThresholdAverage
{
    std::optional<int> value;
    // With no value: the rounded mean when every no response counts at its
    // level + 5, a lower bound of the average; none when a value is missing.
    std::optional<int> atLeast;
    QString reason; // why there is no value: "no response at 4000 Hz", "CNT at 500 Hz", ...
};

// The mean of the ear's air thresholds at those frequencies; a no response,
// CNT, DNT or missing value at any of them leaves it not computed.
TThresholdAverage ThresholdAverage(const TExamResult &exam, TEarSide ear, std::span<const int> frequencies);

// "3FA (0.5, 1, 2 kHz)", "4FA (0.5, 1, 2, 4 kHz)": the degree line's averages
// named with their frequencies, unlike the form's 4FA of 1000-4000 Hz.
QString AverageName(std::span<const int> frequencies);

enum class TDegreeClassification
{
    Clark1981, // on the three-frequency average
    Who2021    // on the four-frequency average
};

QString ClassificationName(TDegreeClassification classification); // "Clark (1981)", "WHO (2021)"

// One degree of a classification. Clark's bands end at their upper limit
// inclusive (mild is 26-40: above 25 up to 40); WHO's below it.
struct TDegreeBand
{
    QString name;
    std::optional<double> upper; // none for the last band
};
const std::vector<TDegreeBand> &DegreeBands(TDegreeClassification classification);

// The degree in words ("normal", "mild", ...) of an average in whole dB.
QString DegreeOfLoss(int average, TDegreeClassification classification);

// The summary line of one ear: both averages and the degree by the classification.
QString DegreeSummary(const TExamResult &exam, TEarSide ear, TDegreeClassification classification);
// The line above both: which classification names the degree, on which average.
QString DegreeCaption(TDegreeClassification classification);

// Both ears by WHO (2021) on the four-frequency averages: the grade of the
// better ear, unilateral loss (better ear below 20, worse ear 35 dB HL or
// more) and an asymmetry of 15 dB or more between the ears. A worse ear
// without an average takes part with its lower bound when that settles it.
struct TBetterEar
{
    std::optional<TEarSide> ear; // none when both ears have the same average
    int average = 0;             // the better ear's
    QString grade;
    bool unilateral = false;
    std::optional<int> asymmetry; // dB between the averages, when 15 or more
    bool asymmetryAtLeast = false;
    QString notComputed; // why there is no better ear; everything else is empty then
};
TBetterEar BetterEar(const TExamResult &exam);
QString BetterEarSummary(const TExamResult &exam);

// Every line shown under the chart: the caption, one line per ear, and by
// WHO (2021) the line of both ears.
QStringList DegreeLines(const TExamResult &exam, TDegreeClassification classification);

// A level in dB with one decimal, in the user's locale.
QString DecibelText(double value);
