/*
 * Compares the air thresholds of two exams and sums up the hearing level of one. ToneValue turns a
 * frequency line into a kind and a level, and the other calculations start from that. ShiftRows
 * pairs the values of both exams by frequency; AshaFlags and OshaShift then work on these rows
 * alone, and OshaFlag words the result of OshaShift. ThresholdAverage and DegreeOfLoss serve the
 * degree of loss, which DegreeSummary puts into one line. What cannot be computed comes back as a
 * reason text or an empty optional, never as a number.
 */
#include "display/hearing_change.h"

#include <QLocale>

#include <algorithm>

namespace {

using Kind = TToneValue::Kind;

QString hz(int frequency)
{
    return QString::number(frequency) + QStringLiteral(" Hz");
}

// "2000, 3000 Hz"
QString frequencyList(const std::vector<int> &frequencies)
{
    QStringList texts;
    for (int f : frequencies) {
        texts << QString::number(f);
    }
    return texts.join(QStringLiteral(", ")) + QStringLiteral(" Hz");
}

QString inEar(TEarSide ear)
{
    return ear == TEarSide::Right ? QStringLiteral(" in the right ear") : QStringLiteral(" in the left ear");
}

// Why a value cannot enter an average or a shift.
QString reasonFor(const TToneValue &value, int frequency)
{
    switch (value.kind) {
    case Kind::NoResponse:
        return QStringLiteral("no response at ") + hz(frequency);
    case Kind::CNT:
        return QStringLiteral("CNT at ") + hz(frequency);
    case Kind::DNT:
        return QStringLiteral("DNT at ") + hz(frequency);
    case Kind::None:
    case Kind::Level:
        break;
    }
    // Callers come here with a value that is not a plain level, so this text stands for a missing
    // one.
    return QStringLiteral("no threshold at ") + hz(frequency);
}

// Takes the first line that matches, so a frequency sent twice is read from its lower line. A
// right line counts whatever its ear field holds, while a left line must say "L". A line without
// frequency text is passed over even if its number matches.
const TFrequencyReading *findReading(const TExamResult &exam, TEarSide ear, int frequency)
{
    const bool right = ear == TEarSide::Right;
    const int first = right ? TExamResult::FirstRightLine : TExamResult::FirstLeftLine;
    const int last = right ? TExamResult::LastRightLine : TExamResult::LastLeftLine;
    for (int line = first; line <= last; ++line) {
        const TFrequencyReading &r = exam.reading(line);
        if (r.hasFrequencyText && r.frequency == frequency && (right || r.ear == u"L")) {
            return &r;
        }
    }
    return nullptr;
}

// The rows tested in both exams, in frequency order: adjacency runs over them.
std::vector<const TShiftRow *> testedInBoth(const std::vector<TShiftRow> &rows)
{
    // The result points into `rows`, so the caller's vector must stay alive and unchanged while it
    // is used.
    std::vector<const TShiftRow *> tested;
    for (const TShiftRow &row : rows) {
        if (row.earlier.tested() && row.now.tested()) {
            tested.push_back(&row);
        }
    }
    return tested;
}

// Only a worsening counts: a shift of -20 fails. A row tested in both exams but without a shift,
// such as a CNT, fails too and so breaks a run.
bool shiftAtLeast(const TShiftRow *row, int db)
{
    return row->shift && *row->shift >= db;
}

bool lostResponse(const TShiftRow *row)
{
    return row->earlier.kind == Kind::Level && row->now.kind == Kind::NoResponse;
}

// The frequencies of every run of at least `length` consecutive rows that pass.
template <typename Test>
std::vector<int> runsOf(const std::vector<const TShiftRow *> &rows, std::size_t length, Test passes)
{
    std::vector<int> found;
    std::size_t start = 0;
    while (start < rows.size()) {
        // With length 2, the shifts 10, 15, 5, 10 tested for 10 dB give the first two rows; the
        // last is a run of one and is dropped.
        std::size_t end = start;
        while (end < rows.size() && passes(rows[end])) {
            ++end;
        }
        if (end - start >= length) {
            for (std::size_t i = start; i < end; ++i) {
                found.push_back(rows[i]->frequency);
            }
        }
        // When the row at `start` fails, `end` equals `start`, and without the added 1 the loop
        // would stay there forever.
        start = std::max(end, start + 1);
    }
    return found;
}

} // namespace

QString EarName(TEarSide ear)
{
    return ear == TEarSide::Right ? QStringLiteral("Right ear") : QStringLiteral("Left ear");
}

QString TToneValue::text() const
{
    switch (kind) {
    case Kind::Level:
        // Needs `level` to be set, which ToneValue ensures for this kind.
        return QString::number(*level);
    case Kind::NoResponse:
        // A no response without a limit shows as a bare "+".
        return (level ? QString::number(*level) : QString()) + u'+';
    case Kind::CNT:
        return QStringLiteral("CNT");
    case Kind::DNT:
        return QStringLiteral("DNT");
    case Kind::None:
        break;
    }
    return {};
}

// A frequency without a line, or a reading that fits none of the kinds below, returns as None.
TToneValue ToneValue(const TExamResult &exam, TEarSide ear, int frequency)
{
    TToneValue value;
    const TFrequencyReading *r = findReading(exam, ear, frequency);
    if (!r) {
        return value;
    }
    const QString sent = r->airText.trimmed();
    // The words are checked before the parsed fields, so a CNT or DNT keeps its kind whatever the
    // parser made of the text.
    if (sent == u"CNT" || sent == u"DNT") {
        value.kind = sent == u"CNT" ? Kind::CNT : Kind::DNT;
    } else if (r->air.noResponse) {
        value.kind = Kind::NoResponse;
    } else if (r->air.hasValue) {
        value.kind = Kind::Level;
    }
    // A no response keeps its level as well, so a level being present does not make it a
    // threshold. Calculations must test `kind` first.
    if (r->air.hasValue && value.tested()) {
        value.level = r->air.level;
    }
    return value;
}

QString TShiftRow::shiftText() const
{
    if (!earlier.tested() || !now.tested()) {
        return {};
    }
    // This exam is looked at first: CNT now and DNT earlier shows "CNT".
    for (const TToneValue *v : {&now, &earlier}) {
        if (v->kind == Kind::CNT || v->kind == Kind::DNT) {
            return v->text();
        }
    }
    if (shift) {
        return (*shift > 0 ? QStringLiteral("+") : QString()) + QString::number(*shift);
    }
    // For rows built by ShiftRows, a missing shift here means at least one no response. If the
    // earlier value was a level, the one without a response is therefore this exam's.
    if (earlier.kind == Kind::Level) {
        return QStringLiteral("lost response");
    }
    return now.kind == Kind::Level ? QStringLiteral("response regained") : QStringLiteral("no response");
}

// Rows follow the order of TExamResult::Frequencies, and the run search in AshaFlags takes its
// neighbours from that order.
std::vector<TShiftRow> ShiftRows(const TExamResult &earlier, const TExamResult &now, TEarSide ear)
{
    std::vector<TShiftRow> rows;
    for (int frequency : TExamResult::Frequencies) {
        TShiftRow row{frequency, ToneValue(earlier, ear, frequency), ToneValue(now, ear, frequency), {}};
        // A frequency tested in only one exam still gets a row. It appears in the table without a
        // shift, and testedInBoth leaves it out of the runs.
        if (!row.earlier.tested() && !row.now.tested()) {
            continue;
        }
        // A limit such as "105+" is no threshold, so it is not subtracted. Levels of 25 earlier
        // and 45 now give +20, which is a loss.
        if (row.earlier.kind == Kind::Level && row.now.kind == Kind::Level) {
            row.shift = *row.now.level - *row.earlier.level;
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<TShiftFlag> AshaFlags(const std::vector<TShiftRow> &rows, TEarSide ear)
{
    const std::vector<const TShiftRow *> tested = testedInBoth(rows);
    std::vector<TShiftFlag> flags;
    // Each criterion gives at most one flag, which lists the frequencies of all its runs together.
    // The criteria do not exclude each other: shifts of 25 at 3000 Hz and 10 at 4000 Hz raise the
    // first for 3000 Hz and the second for both.
    const auto add = [&](const std::vector<int> &frequencies, const QString &criterion) {
        if (!frequencies.empty()) {
            flags.push_back({kAshaRule, criterion + frequencyList(frequencies) + inEar(ear)});
        }
    };
    add(runsOf(tested, 1, [](const TShiftRow *r) { return shiftAtLeast(r, 20); }),
        QStringLiteral("shift of 20 dB or more at "));
    add(runsOf(tested, 2, [](const TShiftRow *r) { return shiftAtLeast(r, 10); }),
        QStringLiteral("shift of 10 dB or more at two adjacent frequencies, "));
    add(runsOf(tested, 3, lostResponse),
        QStringLiteral("loss of response at three consecutive frequencies, "));
    return flags;
}

// A sum of 30 gives an average of 10.0 and fires; 29 gives 9.67 and does not. The tolerance only
// absorbs rounding from the division, as sums differ by whole decibels.
bool TOshaShift::fired() const
{
    // The average of three whole shifts is 10 or more exactly when they sum to 30.
    return average && *average * 3 >= 30 - 1e-9;
}

TOshaShift OshaShift(const std::vector<TShiftRow> &rows)
{
    TOshaShift result;
    int total = 0;
    for (int frequency : {2000, 3000, 4000}) {
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [frequency](const TShiftRow &r) { return r.frequency == frequency; });
        // ShiftRows makes no row when neither exam has a value, so this reason names no exam.
        if (row == rows.end()) {
            result.notComputed = QStringLiteral("no threshold at ") + hz(frequency);
            return result;
        }
        // The first frequency without a shift ends the calculation. If both exams lack a level
        // there, the reason is taken from this exam.
        if (!row->shift) {
            const bool nowLacks = row->now.kind != Kind::Level;
            result.notComputed =
                reasonFor(nowLacks ? row->now : row->earlier, frequency) +
                (nowLacks ? QStringLiteral(" in this exam") : QStringLiteral(" in the earlier exam"));
            return result;
        }
        total += *row->shift;
    }
    // Dividing by 3.0 keeps the fraction: shifts of 5, 10 and 20 sum to 35 and average 11.67.
    result.average = total / 3.0;
    return result;
}

std::optional<TShiftFlag> OshaFlag(const TOshaShift &shift, TEarSide ear)
{
    if (!shift.fired()) {
        return std::nullopt;
    }
    // A shift that fired has an average, so it can be read here unchecked.
    return TShiftFlag{kOshaRule, QStringLiteral("average shift of ") + DecibelText(*shift.average) +
                                     QStringLiteral(" dB at 2000, 3000 and 4000 Hz") + inEar(ear) +
                                     QStringLiteral(", no age correction")};
}

TThresholdAverage ThresholdAverage(const TExamResult &exam, TEarSide ear, std::span<const int> frequencies)
{
    TThresholdAverage average;
    int total = 0;
    for (int frequency : frequencies) {
        const TToneValue value = ToneValue(exam, ear, frequency);
        // One unusable value ends the average, and the reason names the first such frequency in
        // the order given.
        if (value.kind != Kind::Level) {
            average.reason = reasonFor(value, frequency);
            return average;
        }
        total += *value.level;
    }
    // An empty list leaves both the value and the reason empty.
    if (!frequencies.empty()) {
        average.value = double(total) / double(frequencies.size());
    }
    return average;
}

QString ClassificationName(TDegreeClassification classification)
{
    return classification == TDegreeClassification::Clark1981 ? QStringLiteral("Clark (1981)")
                                                              : QStringLiteral("WHO (2021)");
}

// Bands must stand in rising order with the open one last, because DegreeOfLoss takes the first
// that fits.
const std::vector<TDegreeBand> &DegreeBands(TDegreeClassification classification)
{
    static const std::vector<TDegreeBand> clark = {{QStringLiteral("normal"), 15},
                                                   {QStringLiteral("slight"), 25},
                                                   {QStringLiteral("mild"), 40},
                                                   {QStringLiteral("moderate"), 55},
                                                   {QStringLiteral("moderately severe"), 70},
                                                   {QStringLiteral("severe"), 90},
                                                   {QStringLiteral("profound"), std::nullopt}};
    static const std::vector<TDegreeBand> who = {{QStringLiteral("normal"), 20},
                                                 {QStringLiteral("mild"), 35},
                                                 {QStringLiteral("moderate"), 50},
                                                 {QStringLiteral("moderately severe"), 65},
                                                 {QStringLiteral("severe"), 80},
                                                 {QStringLiteral("profound"), 95},
                                                 {QStringLiteral("complete"), std::nullopt}};
    return classification == TDegreeClassification::Clark1981 ? clark : who;
}

// The limit itself belongs to the lower band in Clark and to the upper one in WHO: 40 is "mild" by
// Clark, while 35 is already "moderate" by WHO. The open last band catches every higher average,
// so the loop returns before the end.
QString DegreeOfLoss(double average, TDegreeClassification classification)
{
    const bool upperInclusive = classification == TDegreeClassification::Clark1981;
    for (const TDegreeBand &band : DegreeBands(classification)) {
        if (!band.upper || average < *band.upper || (upperInclusive && average == *band.upper)) {
            return band.name;
        }
    }
    return {};
}

QString DegreeSummary(const TExamResult &exam, TEarSide ear, TDegreeClassification classification)
{
    const TThresholdAverage three = ThresholdAverage(exam, ear, kThreeFrequencies);
    const TThresholdAverage four = ThresholdAverage(exam, ear, kFourFrequencies);
    const auto shown = [](const TThresholdAverage &a) {
        return a.value ? DecibelText(*a.value) + QStringLiteral(" dB HL")
                       : QStringLiteral("not computed (") + a.reason + u')';
    };
    // Only the average the classification uses decides the degree. With no response at 4000 Hz
    // alone, Clark still names a degree while the 4FA reads "not computed".
    const TThresholdAverage &used = classification == TDegreeClassification::Clark1981 ? three : four;
    const QString degree = used.value ? DegreeOfLoss(*used.value, classification)
                                      : QStringLiteral("not computed (") + used.reason + u')';
    return EarName(ear) + QStringLiteral(": 3FA ") + shown(three) + QStringLiteral("; 4FA ") + shown(four) +
           QStringLiteral("; degree: ") + degree;
}

QString DegreeCaption(TDegreeClassification classification)
{
    const bool clark = classification == TDegreeClassification::Clark1981;
    return QStringLiteral("Degree of loss (3FA: 500, 1000, 2000 Hz; 4FA: 500, 1000, 2000, 4000 Hz), by ") +
           ClassificationName(classification) +
           (clark ? QStringLiteral(" on the 3FA") : QStringLiteral(" on the 4FA"));
}

// Rounds for display only, 11.67 to 11.7; the degree and the OSHA test use the unrounded average.
QString DecibelText(double value)
{
    return QLocale().toString(value, 'f', 1);
}
