// The reading rules of the table window's cells and header fields: how a
// piece of the exam result becomes the text the paper form shows.
#pragma once

#include <QString>

class TExamResult;

enum class TTableSide
{
    Right,
    Left
};

// A piece of the exam result: line from 0, piece from 1.
struct TPieceRef
{
    int line = 0;
    int piece = 0;
};

// The four pieces of one word-recognition test (1 to 5) of an ear.
struct TWordTestPieces
{
    TPieceRef score, level, list, masking;
};
TWordTestPieces WordTestPieces(TTableSide side, int test);

// The maximum-score cache the main window keeps for the table window: per
// ear the level, list and masking level of the test that reached the
// maximum score. Cleared at each opening of the window.
struct TMaxScoreCache
{
    struct Ear
    {
        QString level, list, masking;
    };
    Ear right, left;

    Ear &ear(TTableSide side) { return side == TTableSide::Right ? right : left; }
    void clear() { right = left = {}; }
};

// The ear's maximum score ("PBMAX"), as sent.
QString MaxScore(const TExamResult &exam, TTableSide side);
// The ear's maximum score ("" when none); fills the cache from the latest
// test that reached it, unless a masking level is cached already.
QString MaxScoreAndCache(const TExamResult &exam, TTableSide side, TMaxScoreCache &cache);

// Claim number: spaces, "c", "C" and "-" dropped; eight characters left are
// shown as "C-12 345 678", anything else as sent.
QString ClaimText(const QString &claim);
// Referral reason as the form words it ("C&&P" is "C&P").
QString ReferralReasonText(const QString &reason);
// Reflex-decay code: "" " ", "0" "Neg", "1" "Pos", "2" "CNT", "3" "DNT", else "Err".
QString ConvToS(const QString &code);
// Other-test result: a single character is set in by five spaces.
QString OtherTestText(const QString &result);
// A speech reception threshold with its code: "+" after codes 2 and 3.
QString SrtText(const QString &value, const QString &code);
// The SRT masking level is hidden when the SRT's code is one of 4, 5, 6.
bool SrtMaskingShown(const QString &srtCode);
