/*
 * Turns the raw lines of an exam into pieces and typed threshold readings, once, in the
 * constructor. Later calls only look up what was stored, and out-of-range lines or pieces give
 * empty values instead of failing. The free functions below hold the text rules for numbers,
 * marks, dates and codes, and keep no state.
 */
#include "display/exam_result.h"

#include <QLocale>

namespace {

// One shared static object, so reading() can return a reference that stays valid.
const TFrequencyReading &emptyReading()
{
    static const TFrequencyReading empty;
    return empty;
}

bool isFrequencyLine(int line)
{
    return (line >= TExamResult::FirstRightLine && line <= TExamResult::LastRightLine) ||
           (line >= TExamResult::SeriesOnlyLine && line <= TExamResult::LastLeftLine);
}

std::optional<int> readSeriesValue(const QString &air)
{
    if (air.contains(u'+') || air.contains(u'*') || air == u"CNT" || air == u"DNT") {
        return std::nullopt;
    }
    return ReadDecimal(air);
}

} // namespace

std::optional<int> ReadDecimal(const QString &text)
{
    const QString trimmed = text.trimmed();
    // For "-10" the digits start at index 1 and there are 2 of them; the loop builds 10 and the
    // sign is applied at the end. A lone "-" has no digits and gives no value.
    const qsizetype digitsFrom = trimmed.startsWith(u'-') ? 1 : 0;
    const qsizetype digits = trimmed.size() - digitsFrom;
    // Nine digits keep the value inside an int.
    if (digits < 1 || digits > 9) {
        return std::nullopt;
    }
    int value = 0;
    for (qsizetype i = digitsFrom; i < trimmed.size(); ++i) {
        const QChar c = trimmed.at(i);
        if (c < u'0' || c > u'9') {
            return std::nullopt;
        }
        value = value * 10 + (c.unicode() - u'0');
    }
    return digitsFrom ? -value : value;
}

// The marks are taken out first and the rest is read as a number: "105+*" on air gives level 105,
// masked, no response. On a reflex the "*" stays in the text, so the number fails and there is no
// value.
TThreshold ReadThreshold(const QString &text, TThresholdKind kind)
{
    TThreshold result;
    if (text.isEmpty() || text.contains(u"NT")) {
        return result;
    }
    QString rest = text;
    result.noResponse = rest.contains(u'+');
    rest.remove(u'+');
    if (kind != TThresholdKind::Reflex) {
        result.masked = rest.contains(u'*');
        rest.remove(u'*');
    }
    if (rest.isEmpty()) {
        // A bone mark without a number sits at 0 dB; air and reflexes have no value.
        result.hasValue = kind == TThresholdKind::Bone;
        return result;
    }
    if (const auto level = ReadDecimal(rest)) {
        result.hasValue = true;
        result.level = *level;
    }
    return result;
}

TExamResult::TExamResult(QStringList lines) : m_lines(std::move(lines))
{
    m_pieces.reserve(m_lines.size());
    for (const QString &text : m_lines) {
        m_pieces.push_back(text.split(u'^'));
    }
    m_readings.resize(LastLeftLine - FirstRightLine + 1);
    for (int line = FirstRightLine; line <= LastLeftLine; ++line) {
        if (!isFrequencyLine(line)) {
            continue;
        }
        TFrequencyReading &r = m_readings[line - FirstRightLine];
        const QString frequencyText = piece(line, 1);
        r.hasFrequencyText = !frequencyText.isEmpty();
        r.frequency = ReadDecimal(frequencyText);
        r.ear = piece(line, 3);
        const QString air = piece(line, 4);
        r.air = ReadThreshold(air, TThresholdKind::Air);
        r.airText = air;
        r.seriesValue = readSeriesValue(air);
        const QString airMasking = piece(line, 6);
        // Air needs a number above 0, so "0" is not masked here, while for bone below any text but
        // "CNM" counts, even "0".
        r.airMaskedByLevel = airMasking != u"CNM" && ReadDecimal(airMasking).value_or(0) > 0;
        r.bone = ReadThreshold(piece(line, 7), TThresholdKind::Bone);
        const QString boneMasking = piece(line, 9);
        r.boneMaskedByLevel = !boneMasking.isEmpty() && boneMasking != u"CNM";
        r.ipsi = ReadThreshold(piece(line, 10), TThresholdKind::Reflex);
        r.contra = ReadThreshold(piece(line, 11), TThresholdKind::Reflex);
    }
}

QString TExamResult::line(int index) const
{
    return index >= 0 && index < m_lines.size() ? m_lines.at(index) : QString();
}

QString TExamResult::piece(int line, int piece) const
{
    // Pieces count from 1 while the list counts from 0, so piece 3 is at index 2.
    if (line < 0 || line >= qsizetype(m_pieces.size()) || piece < 1) {
        return {};
    }
    const QStringList &pieces = m_pieces[line];
    return piece <= pieces.size() ? pieces.at(piece - 1) : QString();
}

const TFrequencyReading &TExamResult::reading(int line) const
{
    // A default-constructed exam has no readings at all, so the second test keeps the index in
    // range.
    if (!isFrequencyLine(line) || m_readings.empty()) {
        return emptyReading();
    }
    return m_readings[line - FirstRightLine];
}

QDateTime ExamDateTime(const QString &external)
{
    const QString day = external.section(u'@', 0, 0).trimmed();
    const QString time = external.section(u'@', 1).trimmed();
    // A fixed English locale keeps month names readable whatever the system language.
    const QLocale english(QLocale::English);
    const QDate date = english.toDate(day, QStringLiteral("MMM dd, yyyy"));
    if (!date.isValid()) {
        return {};
    }
    // No time means midnight, but a time that does not fit hh:mm makes the whole result invalid,
    // not just the time.
    const QTime at = time.isEmpty() ? QTime(0, 0) : QTime::fromString(time, QStringLiteral("hh:mm"));
    return at.isValid() ? QDateTime(date, at) : QDateTime();
}

QString ValueWithResponseCode(const QString &value, const QString &code)
{
    if (code == u"2" || code == u"3") {
        return value + u'+';
    }
    if (code == u"4") {
        return QStringLiteral("CNM");
    }
    if (code == u"5") {
        return QStringLiteral("DNT");
    }
    if (code == u"6") {
        return QStringLiteral("CNT");
    }
    return value;
}

QString TympanogramTypeText(const QString &code)
{
    static const QStringList types = {QStringLiteral("As"), QStringLiteral("Ad"), QStringLiteral("A"),
                                      QStringLiteral("B"),  QStringLiteral("C"),  QStringLiteral("FLAT")};
    if (code.size() == 1 && code.at(0) >= u'1' && code.at(0) <= u'6') {
        // The code is an index from 1: "3" gives index 2, "A". The size test keeps out "" and
        // "12", and the range matches the six entries.
        return types.at(code.at(0).unicode() - u'1');
    }
    return code;
}
