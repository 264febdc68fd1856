/*
 * Finds pieces of the exam result and words them for the cells of the form. WordTestPieces gives
 * the addresses of a speech test, and MaxScoreAndCache uses them to find the test behind the
 * maximum score. The other functions turn one or two texts into another and keep no state; the
 * cache belongs to the caller.
 */
#include "display/table_cells.h"

#include "broker/utilities.h"
#include "display/exam_result.h"

namespace {

constexpr int kVisitLine = 24;
constexpr int kWordLine = 25;

} // namespace

TWordTestPieces WordTestPieces(TTableSide side, int test)
{
    if (side == TTableSide::Right) {
        return {{kWordLine, test},
                {kVisitLine, 2 * test + 3},
                {kWordLine, 20 + test},
                {kVisitLine, 2 * test + 4}};
    }
    return {{kWordLine, test + 5},
            {kVisitLine, 2 * test + 13},
            {kWordLine, 25 + test},
            {kVisitLine, 2 * test + 14}};
}

QString MaxScore(const TExamResult &exam, TTableSide side)
{
    return exam.piece(kWordLine, side == TTableSide::Right ? 11 : 14);
}

QString MaxScoreAndCache(const TExamResult &exam, TTableSide side, TMaxScoreCache &cache)
{
    const QString maxScore = MaxScore(exam, side);
    if (maxScore.isEmpty()) {
        return {};
    }
    TMaxScoreCache::Ear &ear = cache.ear(side);
    // A test without masking leaves this empty, so the next call searches again.
    if (!ear.masking.isEmpty()) {
        return maxScore;
    }
    // The later test wins when several reached the maximum.
    for (int test = 5; test >= 1; --test) {
        const TWordTestPieces p = WordTestPieces(side, test);
        if (exam.piece(p.score.line, p.score.piece) == maxScore) {
            ear.level = exam.piece(p.level.line, p.level.piece);
            ear.list = exam.piece(p.list.line, p.list.piece);
            ear.masking = exam.piece(p.masking.line, p.masking.piece);
            break;
        }
    }
    return maxScore;
}

QString ClaimText(const QString &claim)
{
    const QString bare = Translate(claim, QStringLiteral(" cC-"), QString());
    if (bare.size() != 8) {
        return claim;
    }
    return QStringLiteral("C-") + bare.left(2) + u' ' + bare.mid(2, 3) + u' ' + bare.mid(5, 3);
}

QString ReferralReasonText(const QString &reason)
{
    if (reason == u"C&&P") {
        return QStringLiteral("C&P");
    }
    if (reason == u"Audiological Assessment") {
        return QStringLiteral("Audiological Evaluation");
    }
    return reason;
}

QString ConvToS(const QString &code)
{
    if (code.isEmpty()) {
        return QStringLiteral(" ");
    }
    static const QString texts[] = {QStringLiteral("Neg"), QStringLiteral("Pos"), QStringLiteral("CNT"),
                                    QStringLiteral("DNT")};
    // The range check also guards the index into `texts`.
    if (code.size() == 1 && code[0] >= u'0' && code[0] <= u'3') {
        return texts[code[0].unicode() - u'0'];
    }
    return QStringLiteral("Err");
}

QString OtherTestText(const QString &result)
{
    return result.size() == 1 ? QStringLiteral("     ") + result : result;
}

QString SrtText(const QString &value, const QString &code)
{
    if (value.isEmpty() && code.isEmpty()) {
        return {};
    }
    return (code == u"2" || code == u"3") ? value + u'+' : value;
}

bool SrtMaskingShown(const QString &srtCode)
{
    // Every string contains the empty one, so without the first test an empty code would hide the
    // masking level.
    return srtCode.isEmpty() || !QStringLiteral("456").contains(srtCode);
}
