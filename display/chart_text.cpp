/*
 * Puts an exam's thresholds into sentences. ChartTextEquivalent goes through air and then bone,
 * the right ear before the left, and earSentence walks that ear's lines and has thresholdWords
 * phrase each reading. An empty string stands for nothing to say at both inner levels, so silent
 * frequencies and whole sentences drop out without leaving stray commas or gaps.
 */
#include "display/chart_text.h"

#include <QStringList>

namespace {

QString thresholdWords(const TThreshold &threshold, bool maskedByLevel, const QString &sent)
{
    // Sent text of CNT or DNT, in either case and with spaces around it, wins over a stored level;
    // bone readings pass an empty string and go straight to the threshold.
    const QString plain = sent.trimmed().toUpper();
    if (plain == u"CNT") {
        return QStringLiteral("could not test");
    }
    if (plain == u"DNT") {
        return QStringLiteral("did not test");
    }
    if (!threshold.hasValue) {
        return threshold.noResponse ? QStringLiteral("no response") : QString();
    }
    QString words = threshold.noResponse ? QStringLiteral("no response at %1 dB").arg(threshold.level)
                                         : QStringLiteral("%1 dB").arg(threshold.level);
    // Either mark is enough, and the word follows a missing response too: "no response at 105 dB
    // masked".
    if (threshold.masked || maskedByLevel) {
        words += QStringLiteral(" masked");
    }
    return words;
}

// One sentence for one ear and conduction; empty when no frequency has a value.
QString earSentence(const TExamResult &exam, int firstLine, int lastLine, const QString &ear, bool bone)
{
    QStringList said;
    for (int line = firstLine; line <= lastLine; ++line) {
        const TFrequencyReading &r = exam.reading(line);
        if (!r.frequency) {
            continue;
        }
        const QString words = bone ? thresholdWords(r.bone, r.boneMaskedByLevel, QString())
                                   : thresholdWords(r.air, r.airMaskedByLevel, r.airText);
        if (!words.isEmpty()) {
            said << QStringLiteral("%1 Hz %2").arg(*r.frequency).arg(words);
        }
    }
    if (said.isEmpty()) {
        return {};
    }
    // The three texts go into one arg call, so a percent sign inside one of them is not taken for
    // a placeholder.
    return QStringLiteral("%1 ear %2: %3.")
        .arg(ear, bone ? QStringLiteral("bone") : QStringLiteral("air"), said.join(QStringLiteral(", ")));
}

} // namespace

QString ChartTextEquivalent(const TExamResult &exam)
{
    QStringList sentences;
    for (bool bone : {false, true}) {
        for (const auto &[ear, first, last] :
             {std::tuple{QStringLiteral("Right"), TExamResult::FirstRightLine, TExamResult::LastRightLine},
              std::tuple{QStringLiteral("Left"), TExamResult::FirstLeftLine, TExamResult::LastLeftLine}}) {
            const QString sentence = earSentence(exam, first, last, ear, bone);
            if (!sentence.isEmpty()) {
                sentences << sentence;
            }
        }
    }
    if (sentences.isEmpty()) {
        return QStringLiteral("No thresholds.");
    }
    return sentences.join(u' ');
}
