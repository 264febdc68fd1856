/*
 * Compares the air thresholds of two exams and grades the hearing loss of one, without keeping any
 * state. ToneValue is the common base: it turns a reading into a kind with an optional level.
 * ShiftRows pairs these values by frequency, and its rows feed the ASHA and OSHA rules;
 * ThresholdAverage takes the same values to the degree of loss and the better ear. A missing
 * response at a known level counts as 5 dB above that level, and a result built on it is marked as
 * a lower bound.
 */
#include "display/hearing_change.h"

#include "shell/rounded_mean.h"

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
        // Callers pass a value only when it is no plain level, so in practice the text below
        // stands for a missing value.
        break;
    }
    return QStringLiteral("no threshold at ") + hz(frequency);
}

// Finds the line by the frequency it states, not by its position, so a line out of order is still
// found. The result points into the exam and is valid only as long as the exam is; it is null when
// no line matches.
const TFrequencyReading *findReading(const TExamResult &exam, TEarSide ear, int frequency)
{
    const bool right = ear == TEarSide::Right;
    const int first = right ? TExamResult::FirstRightLine : TExamResult::FirstLeftLine;
    const int last = right ? TExamResult::LastRightLine : TExamResult::LastLeftLine;
    for (int line = first; line <= last; ++line) {
        const TFrequencyReading &r = exam.reading(line);
        // An unreadable frequency is an empty optional and equals no number. Left lines must also
        // carry the ear mark "L"; right lines are taken without it.
        if (r.hasFrequencyText && r.frequency == frequency && (right || r.ear == u"L")) {
            return &r;
        }
    }
    return nullptr;
}

using Rows = std::vector<const TShiftRow *>;

// The rows tested in both exams, in frequency order: adjacency runs over them.
Rows testedInBoth(const std::vector<TShiftRow> &rows)
{
    // Holds pointers into the caller's rows, so that vector must not change while the result is in
    // use.
    Rows tested;
    for (const TShiftRow &row : rows) {
        // A frequency tested in one exam only drops out, and its neighbours become adjacent:
        // without 1500 Hz, 1000 and 2000 Hz count as two in a row.
        if (row.earlier.tested() && row.now.tested()) {
            tested.push_back(&row);
        }
    }
    return tested;
}

bool shiftAtLeast(const TShiftRow *row, int db)
{
    // A row without a shift fails; a lower bound counts with its smallest value, so it passes only
    // when the criterion is surely met.
    return row->shift && *row->shift >= db;
}

// Every run of at least `length` consecutive rows that pass.
template <typename Test> Rows runsOf(const Rows &rows, std::size_t length, Test passes)
{
    // With length 2 and rows 0, 1 and 3 passing, rows 0 and 1 are taken and row 3 is left out as a
    // run of one. Separate runs that are long enough end up in one list.
    Rows found;
    std::size_t start = 0;
    while (start < rows.size()) {
        std::size_t end = start;
        while (end < rows.size() && passes(rows[end])) {
            ++end;
        }
        if (end - start >= length) {
            found.insert(found.end(), rows.begin() + long(start), rows.begin() + long(end));
        }
        // After a failing row end equals start; the + 1 keeps the loop moving.
        start = std::max(end, start + 1);
    }
    return found;
}

std::vector<int> frequenciesOf(const Rows &rows)
{
    std::vector<int> frequencies;
    for (const TShiftRow *row : rows) {
        frequencies.push_back(row->frequency);
    }
    return frequencies;
}

// ": at least 80 dB worse at 4000 Hz, ..." for the rows whose shift is a bound.
QString lowerBounds(const Rows &rows)
{
    QStringList bounds;
    for (const TShiftRow *row : rows) {
        if (row->atLeast) {
            // The shift can be read without a test: ShiftRows sets atLeast only together with it.
            bounds << QStringLiteral("at least %1 dB worse at %2").arg(*row->shift).arg(hz(row->frequency));
        }
    }
    return bounds.isEmpty() ? QString() : QStringLiteral(": ") + bounds.join(QStringLiteral(", "));
}

} // namespace

QString EarName(TEarSide ear)
{
    return ear == TEarSide::Right ? QStringLiteral("Right ear") : QStringLiteral("Left ear");
}

// A missing response shows the level it was tested at, if known: "90+", or "+" alone. An untested
// value gives an empty text.
QString TToneValue::text() const
{
    switch (kind) {
    case Kind::Level:
        return QString::number(*level);
    case Kind::NoResponse:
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

TToneValue ToneValue(const TExamResult &exam, TEarSide ear, int frequency)
{
    TToneValue value;
    const TFrequencyReading *r = findReading(exam, ear, frequency);
    if (!r) {
        return value;
    }
    const QString sent = r->airText.trimmed();
    // Tested on the text as sent, because both marks are no numbers and the threshold reading
    // alone could not tell them from a missing value.
    if (sent == u"CNT" || sent == u"DNT") {
        value.kind = sent == u"CNT" ? Kind::CNT : Kind::DNT;
    } else if (r->air.noResponse) {
        // Comes before hasValue, since a text such as "90+" has both a level and the mark and must
        // not pass for a threshold of 90.
        value.kind = Kind::NoResponse;
    } else if (r->air.hasValue) {
        value.kind = Kind::Level;
    }
    // A missing response keeps its level too; ShiftRows and ThresholdAverage build their lower
    // bounds on it.
    if (r->air.hasValue && value.tested()) {
        value.level = r->air.level;
    }
    return value;
}

bool TShiftRow::lostResponse() const
{
    // A response missing at a level below the earlier threshold proves no loss, so such rows are
    // left out. A "+" without a level does count.
    return earlier.kind == Kind::Level && now.kind == Kind::NoResponse && !notComparable;
}

// The order of the tests matters: the untested and CNT or DNT cases have no shift to show, and the
// texts at the end rely on the earlier returns.
QString TShiftRow::shiftText() const
{
    if (!earlier.tested() || !now.tested()) {
        return {};
    }
    // When both exams carry a mark, the present one is shown.
    for (const TToneValue *v : {&now, &earlier}) {
        if (v->kind == Kind::CNT || v->kind == Kind::DNT) {
            return v->text();
        }
    }
    if (notComparable) {
        return QStringLiteral("not comparable");
    }
    if (shift) {
        const QString number = (*shift > 0 ? QStringLiteral("+") : QString()) + QString::number(*shift);
        return atLeast ? QStringLiteral("lost \u2265 ") + number : number;
    }
    // An earlier level gets here only when the present exam has "+" without a level, so the loss
    // is known but not its size.
    if (earlier.kind == Kind::Level) {
        return QStringLiteral("lost response");
    }
    return now.kind == Kind::Level ? QStringLiteral("response regained") : QStringLiteral("no response");
}

std::vector<TShiftRow> ShiftRows(const TExamResult &earlier, const TExamResult &now, TEarSide ear)
{
    std::vector<TShiftRow> rows;
    for (int frequency : TExamResult::Frequencies) {
        TShiftRow row;
        row.frequency = frequency;
        row.earlier = ToneValue(earlier, ear, frequency);
        row.now = ToneValue(now, ear, frequency);
        // One tested side is enough to keep the row: the table then shows the single value beside
        // an empty shift.
        if (!row.earlier.tested() && !row.now.tested()) {
            continue;
        }
        if (row.earlier.kind == Kind::Level && row.now.kind == Kind::Level) {
            // Positive means worse: 20 earlier and 35 now give +15.
            row.shift = *row.now.level - *row.earlier.level;
        } else if (row.earlier.kind == Kind::Level && row.now.kind == Kind::NoResponse && row.now.level) {
            if (*row.now.level >= *row.earlier.level) {
                // Earlier 60 and no response at 90 now give 90 + 5 - 60 = 35, a lower bound
                // because the real threshold may lie higher still.
                row.shift = *row.now.level + 5 - *row.earlier.level;
                row.atLeast = true;
            } else {
                // With 60 earlier and no response at 50 now, the threshold may be better or worse
                // than before, so no shift is given.
                row.notComparable = true;
            }
        }
        rows.push_back(row);
    }
    return rows;
}

// The three criteria are tested independently, so one frequency can appear in several flags.
// Shifts of 10, 25 and 5 at 2000, 3000 and 4000 Hz flag 3000 for 20 dB or more, and 2000 with 3000
// for 10 dB or more.
std::vector<TShiftFlag> AshaFlags(const std::vector<TShiftRow> &rows, TEarSide ear)
{
    const Rows tested = testedInBoth(rows);
    std::vector<TShiftFlag> flags;
    const auto add = [&](const Rows &found, const QString &criterion) {
        if (!found.empty()) {
            flags.push_back({kAshaRule, criterion + frequencyList(frequenciesOf(found)) + inEar(ear) +
                                            lowerBounds(found)});
        }
    };
    // A run length of 1 makes runsOf a plain filter.
    add(runsOf(tested, 1, [](const TShiftRow *r) { return shiftAtLeast(r, 20); }),
        QStringLiteral("shift of 20 dB or more at "));
    add(runsOf(tested, 2, [](const TShiftRow *r) { return shiftAtLeast(r, 10); }),
        QStringLiteral("shift of 10 dB or more at two adjacent frequencies, "));
    // Uses the kinds and not the shifts, so responses lost without a known level count here
    // although the two criteria above pass them over.
    const Rows lost = runsOf(tested, 3, [](const TShiftRow *r) { return r->lostResponse(); });
    if (!lost.empty()) {
        flags.push_back({kAshaRule, QStringLiteral("loss of response at three consecutive frequencies, ") +
                                        frequencyList(frequenciesOf(lost)) + inEar(ear)});
    }
    return flags;
}

// False when no average was computed. The small margin absorbs the rounding of dividing by 3 and
// multiplying again; a sum of 29 stays well below it.
bool TOshaShift::fired() const
{
    // The average of three whole shifts is 10 or more exactly when they sum to 30.
    return average && *average * 3 >= 30 - 1e-9;
}

// Needs a shift at all three frequencies. The first one lacking it ends the work with a reason and
// leaves the average empty, so a partial average is never returned. Shifts of 10, 15 and 5 sum to
// 30 and average 10.0, which fires; 10, 10 and 5 give 8.3, which does not.
TOshaShift OshaShift(const std::vector<TShiftRow> &rows)
{
    TOshaShift result;
    int total = 0;
    for (int frequency : {2000, 3000, 4000}) {
        const auto row = std::find_if(rows.begin(), rows.end(),
                                      [frequency](const TShiftRow &r) { return r.frequency == frequency; });
        // ShiftRows leaves out a frequency that neither exam tested, so the reason names no exam.
        if (row == rows.end()) {
            result.notComputed = QStringLiteral("no threshold at ") + hz(frequency);
            return result;
        }
        if (row->notComparable) {
            // Both levels are present here: notComparable is set only after comparing them.
            result.notComputed = QStringLiteral("no response at %1 dB at %2 in this exam, below the earlier "
                                                "%3 dB: not comparable")
                                     .arg(*row->now.level)
                                     .arg(hz(frequency))
                                     .arg(*row->earlier.level);
            return result;
        }
        if (!row->shift) {
            // The present exam is named first when both lack a level. If it has one, the missing
            // shift must come from the earlier exam.
            const bool nowLacks = row->now.kind != Kind::Level;
            result.notComputed =
                reasonFor(nowLacks ? row->now : row->earlier, frequency) +
                (nowLacks ? QStringLiteral(" in this exam") : QStringLiteral(" in the earlier exam"));
            return result;
        }
        total += *row->shift;
        // One lower bound among the three makes the whole average a lower bound.
        result.atLeast = result.atLeast || row->atLeast;
    }
    result.average = total / 3.0;
    return result;
}

std::optional<TShiftFlag> OshaFlag(const TOshaShift &shift, TEarSide ear)
{
    if (!shift.fired()) {
        return std::nullopt;
    }
    return TShiftFlag{kOshaRule, QStringLiteral("average shift of ") +
                                     (shift.atLeast ? QStringLiteral("at least ") : QString()) +
                                     DecibelText(*shift.average) +
                                     QStringLiteral(" dB at 2000, 3000 and 4000 Hz") + inEar(ear) +
                                     QStringLiteral(", no age correction")};
}

// Gives a value when every frequency has a level, otherwise a reason and, where possible, a lower
// bound. Levels 40, 50 and 60 give the value 50; 40, 45 and no response at 90 count as 40 + 45 +
// 95 and give at least 60.
TThresholdAverage ThresholdAverage(const TExamResult &exam, TEarSide ear, std::span<const int> frequencies)
{
    TThresholdAverage average;
    // Keeps the division by the number of frequencies away from zero; the result then has neither
    // value nor reason.
    if (frequencies.empty()) {
        return average;
    }
    int total = 0;
    bool bounded = true; // every value is a level or a no response at a level
    for (int frequency : frequencies) {
        const TToneValue value = ToneValue(exam, ear, frequency);
        if (value.kind == Kind::Level) {
            total += *value.level;
            continue;
        }
        // Only the first obstacle is named, but the loop goes on, because the lower bound needs
        // the remaining values.
        if (average.reason.isEmpty()) {
            average.reason = reasonFor(value, frequency);
        }
        if (value.kind == Kind::NoResponse && value.level) {
            total += *value.level + 5;
        } else {
            // CNT, DNT, a missing threshold and a "+" without a level say nothing about how high
            // the threshold is, so no bound can be given.
            bounded = false;
        }
    }
    // When a value was skipped above, the total is incomplete; this mean is then stored in neither
    // member.
    const int mean = RoundedMean(total, int(frequencies.size()));
    if (average.reason.isEmpty()) {
        average.value = mean;
    } else if (bounded) {
        average.atLeast = mean;
    }
    return average;
}

// The count comes from the list itself: 500, 1000 and 2000 give "3FA (500, 1000, 2000 Hz)".
QString AverageName(std::span<const int> frequencies)
{
    QStringList texts;
    for (int f : frequencies) {
        texts << QString::number(f);
    }
    return QString::number(frequencies.size()) + QStringLiteral("FA (") + texts.join(QStringLiteral(", ")) +
           QStringLiteral(" Hz)");
}

QString ClassificationName(TDegreeClassification classification)
{
    return classification == TDegreeClassification::Clark1981 ? QStringLiteral("Clark (1981)")
                                                              : QStringLiteral("WHO (2021)");
}

// The bands must stay in ascending order and end with one without an upper limit, because
// DegreeOfLoss takes the first that fits. The lists are static, so the returned reference stays
// valid.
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

QString DegreeOfLoss(int average, TDegreeClassification classification)
{
    // The same kind of limit is read in two ways: 25 is still "slight" by Clark, whose limits
    // belong to the band, while 35 by WHO is already "moderate", as its limits open the next band.
    const bool upperInclusive = classification == TDegreeClassification::Clark1981;
    for (const TDegreeBand &band : DegreeBands(classification)) {
        if (!band.upper || average < *band.upper || (upperInclusive && average == *band.upper)) {
            return band.name;
        }
    }
    // Not reached with the present lists, whose last band takes any average.
    return {};
}

QString DegreeSummary(const TExamResult &exam, TEarSide ear, TDegreeClassification classification)
{
    const TThresholdAverage three = ThresholdAverage(exam, ear, kThreeFrequencies);
    const TThresholdAverage four = ThresholdAverage(exam, ear, kFourFrequencies);
    const auto shown = [](const TThresholdAverage &a) {
        return a.value ? QString::number(*a.value) + QStringLiteral(" dB HL")
                       : QStringLiteral("not computed (") + a.reason + u')';
    };
    // Both averages are shown, but only one decides the degree: the three frequencies for Clark,
    // the four for WHO. DegreeCaption states the same pairing, so change both together.
    const TThresholdAverage &used = classification == TDegreeClassification::Clark1981 ? three : four;
    const QString degree = used.value ? DegreeOfLoss(*used.value, classification)
                                      : QStringLiteral("not computed (") + used.reason + u')';
    return EarName(ear) + QStringLiteral(": ") + AverageName(kThreeFrequencies) + u' ' + shown(three) +
           QStringLiteral("; ") + AverageName(kFourFrequencies) + u' ' + shown(four) +
           QStringLiteral("; degree: ") + degree;
}

QString DegreeCaption(TDegreeClassification classification)
{
    const bool clark = classification == TDegreeClassification::Clark1981;
    return QStringLiteral("Degree of loss by ") + ClassificationName(classification) +
           (clark ? QStringLiteral(" on the 3FA")
                  : QStringLiteral(" on the 4FA, by ear and by the better ear"));
}

// Two averages are compared directly. With one average and one lower bound the ears are ranked
// only if the bound proves the order: right 30 and left at least 60 make the right ear the better
// one, but right 70 and left at least 60 leave it open, and the reason is returned.
TBetterEar BetterEar(const TExamResult &exam)
{
    const TThresholdAverage right = ThresholdAverage(exam, TEarSide::Right, kFourFrequencies);
    const TThresholdAverage left = ThresholdAverage(exam, TEarSide::Left, kFourFrequencies);
    TBetterEar better;
    int worse = 0;
    bool worseAtLeast = false;
    if (right.value && left.value) {
        // Equal averages leave the ear unset, which BetterEarSummary shows as "both alike".
        if (*right.value != *left.value) {
            better.ear = *right.value < *left.value ? TEarSide::Right : TEarSide::Left;
        }
        better.average = std::min(*right.value, *left.value);
        worse = std::max(*right.value, *left.value);
    } else if ((right.value && left.atLeast && *left.atLeast >= *right.value) ||
               (left.value && right.atLeast && *right.atLeast >= *left.value)) {
        // The other ear is at least as bad as this one: this one is the better.
        better.ear = right.value ? TEarSide::Right : TEarSide::Left;
        // Just one ear has a value here, as the branch above took the case of two; the other ear
        // has its lower bound.
        better.average = right.value ? *right.value : *left.value;
        worse = right.value ? *left.atLeast : *right.atLeast;
        worseAtLeast = true;
    } else {
        QStringList reasons;
        for (const auto &[side, average] :
             {std::pair(TEarSide::Right, &right), std::pair(TEarSide::Left, &left)}) {
            if (!average->value) {
                reasons << average->reason + inEar(side);
            }
        }
        better.notComputed = reasons.isEmpty() ? QStringLiteral("the ears cannot be told apart")
                                               : reasons.join(QStringLiteral("; "));
        return better;
    }
    // The grade uses the WHO bands in every case; DegreeLines adds this summary only for that
    // classification.
    better.grade = DegreeOfLoss(better.average, TDegreeClassification::Who2021);
    // A lower bound is good enough for the worse ear: if at least 35 is proven, the real average
    // is no lower.
    better.unilateral = better.average < 20 && worse >= 35;
    // A difference of 15 is the smallest one reported: 20 and 35 give an asymmetry of 15, 20 and
    // 34 none. It is a lower bound when the worse average is one.
    if (worse - better.average >= 15) {
        better.asymmetry = worse - better.average;
        better.asymmetryAtLeast = worseAtLeast;
    }
    return better;
}

QString BetterEarSummary(const TExamResult &exam)
{
    const TBetterEar better = BetterEar(exam);
    if (!better.notComputed.isEmpty()) {
        return QStringLiteral("Better ear: not computed (") + better.notComputed + u')';
    }
    const QString which = !better.ear                      ? QStringLiteral("both alike")
                          : *better.ear == TEarSide::Right ? QStringLiteral("right")
                                                           : QStringLiteral("left");
    QString text = QStringLiteral("Better ear (%1): %2 %3 dB HL; grade: %4")
                       .arg(which, AverageName(kFourFrequencies))
                       .arg(better.average)
                       .arg(better.grade);
    if (better.unilateral) {
        // The ear is set whenever unilateral is true, since averages below 20 and from 35 up
        // cannot be equal. The loss is in the other ear, hence the swapped names.
        text += QStringLiteral("; unilateral loss in the ") +
                (*better.ear == TEarSide::Right ? QStringLiteral("left ear") : QStringLiteral("right ear"));
    }
    if (better.asymmetry) {
        text += QStringLiteral("; asymmetry of ") +
                (better.asymmetryAtLeast ? QStringLiteral("at least ") : QString()) +
                QString::number(*better.asymmetry) + QStringLiteral(" dB between the ears");
    }
    return text;
}

QStringList DegreeLines(const TExamResult &exam, TDegreeClassification classification)
{
    QStringList lines{DegreeCaption(classification), DegreeSummary(exam, TEarSide::Right, classification),
                      DegreeSummary(exam, TEarSide::Left, classification)};
    if (classification == TDegreeClassification::Who2021) {
        lines << BetterEarSummary(exam);
    }
    return lines;
}

QString DecibelText(double value)
{
    // One decimal in the default locale's format: an average of 40 / 3 shows as 13.3, with that
    // locale's decimal sign.
    return QLocale().toString(value, 'f', 1);
}
