// One audiometric exam as the display program sees it: the lines of the exam
// data call, cut into pieces once per fetch, and the threshold values read
// from the frequency lines. Every view (chart, table) reads this object and
// never changes it; a new fetch replaces it as a whole.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <array>
#include <optional>
#include <vector>

// How a threshold text is read depends on the piece it comes from.
enum class TThresholdKind
{
    Air,   // piece 4: "+" no response, "*" masked, "NT"/empty no value
    Bone,  // piece 7: as air, but an empty remainder is level 0
    Reflex // pieces 10, 11: "+" no response, no masked mark
};

struct TThreshold
{
    bool hasValue = false;
    int level = 0;           // dB HL, valid when hasValue
    bool masked = false;     // "*" mark (air and bone only)
    bool noResponse = false; // "+" mark; may hold without a value ("+" alone on air)
};

// Reads a threshold text by the rules of its piece. A text that is not a
// decimal integer once its marks are gone has no value.
TThreshold ReadThreshold(const QString &text, TThresholdKind kind);

// A decimal integer ("-" allowed, surrounding blanks ignored); no value otherwise.
std::optional<int> ReadDecimal(const QString &text);

// The threshold readings of one frequency line (lines 2-11 right, 13-23 left).
struct TFrequencyReading
{
    std::optional<int> frequency; // piece 1, when it is a decimal integer
    bool hasFrequencyText = false;
    QString ear;                    // piece 3: "R" or "L"
    TThreshold air;                 // piece 4
    QString airText;                // piece 4 as sent ("CNT" and "DNT" are told apart by it)
    bool airMaskedByLevel = false;  // piece 6 is a number above 0 ("CNM" or empty: not)
    TThreshold bone;                // piece 7
    bool boneMaskedByLevel = false; // piece 9 not empty once "CNM" is read as empty
    TThreshold ipsi;                // piece 10
    TThreshold contra;              // piece 11
    // The chart series value: piece 4 when it is a plain decimal integer
    // (no "+" or "*" mark, not "CNT"/"DNT").
    std::optional<int> seriesValue;
};

class TExamResult
{
public:
    static constexpr int LineCount = 34;
    static constexpr int FirstRightLine = 2; // 250 Hz of the right ear
    static constexpr int LastRightLine = 11;
    static constexpr int SeriesOnlyLine = 13; // read only by the series points
    static constexpr int FirstLeftLine = 14;
    static constexpr int LastLeftLine = 23;
    // The frequencies of the ear lines, in their order.
    static constexpr std::array<int, 10> Frequencies = {250,  500,  750,  1000, 1500,
                                                        2000, 3000, 4000, 6000, 8000};

    TExamResult() = default;
    explicit TExamResult(QStringList lines);

    bool isEmpty() const { return m_lines.isEmpty(); }
    const QStringList &lines() const { return m_lines; }
    // The whole line; a missing line reads as empty.
    QString line(int index) const;
    // Piece (from 1) of a line cut at "^"; missing lines and pieces read as empty.
    QString piece(int line, int piece) const;

    // The header items that both the chart and the table show.
    QString patientName() const { return piece(0, 2); }
    QString examDate() const { return piece(0, 3); }
    QString audiologist() const { return piece(0, 4); }
    QString age() const { return piece(0, 5); }
    QString ssn() const { return piece(0, 7); }
    QString station() const { return piece(33, 12); }

    // Readings of a frequency line (2 to 11, 13 to 23); an empty reading for
    // any other line.
    const TFrequencyReading &reading(int line) const;

private:
    QStringList m_lines;
    std::vector<QStringList> m_pieces;
    std::vector<TFrequencyReading> m_readings; // lines 2..23, index line - 2
};

// An exam date as the exam sends it ("AUG 03, 2005@10:45", or the day
// alone at midnight); invalid when it is neither.
QDateTime ExamDateTime(const QString &external);

// The response-code rule of the row lines: 1 the value, 2 and 3 the value
// followed by "+", 4 "CNM", 5 "DNT", 6 "CNT", anything else the value.
QString ValueWithResponseCode(const QString &value, const QString &code);

// Tympanogram type code of line 33 pieces 9 and 10: 1 "As", 2 "Ad", 3 "A",
// 4 "B", 5 "C", 6 "FLAT"; any other text unchanged.
QString TympanogramTypeText(const QString &code);
