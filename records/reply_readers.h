// Readers of the "LMK" replies: plain functions from reply lines to field,
// error, help and record objects, kept apart from the components that call
// the broker so they can be tested on recorded replies and fuzzed. No reader
// reads past the end of a reply; a count that announces more lines than the
// reply holds ends the read and adds a malformed-reply error object.
#pragma once

#include "records/zov_objects.h"

#include <QString>
#include <QStringList>

namespace zovreply {

inline const QString kBeginData = QStringLiteral("[BEGIN_qyDATA]");
inline const QString kEndData = QStringLiteral("[END_qyDATA]");
inline const QString kBeginErrors = QStringLiteral("[BEGIN_qyERRORS]");
inline const QString kEndErrors = QStringLiteral("[END_qyERRORS]");
inline const QString kBeginHelp = QStringLiteral("[BEGIN_qyHELP]");
inline const QString kEndHelp = QStringLiteral("[END_qyHELP]");
inline const QString kMisc = QStringLiteral("[Misc]");
inline const QString kData = QStringLiteral("[Data]");

// Error number of the error object that reports a malformed reply.
inline const QString kMalformedErrorNumber = QStringLiteral("0");
std::unique_ptr<TZovErrorObj> malformedReply(const QString &what);

// A count piece; missing, empty or not a number counts as 0.
int countPiece(const QString &line, int piece);

// The data section of "LMK GETS ENTRY DATA" (line 0 is skipped).
TZovFieldList readGetsData(const QStringList &lines, TZovErrorList &malformed);

// One error block per header from the line after `index` (the opening
// line) until "[END_qyERRORS]" or the end; `index` ends on the last line read.
void loadErrors(const QStringList &lines, int &index, TZovErrorList &errors);
// One help object per header from the line after `index` until
// "[END_qyHELP]" or the end; `index` ends on the last line read.
void loadHelp(const QStringList &lines, int &index, TZovHelpList &help, TZovErrorList &malformed);
// The help object of the header at `index`; `index` ends on its last text line.
std::unique_ptr<TZovHelpObj> makeHelpObj(const QStringList &lines, int &index, TZovErrorList &malformed);

struct TErrorsAndHelp
{
    TZovErrorList errors;
    TZovHelpList help;
    bool helpSection = false;
};
// Help first, then errors, whatever their order in the reply.
TErrorsAndHelp readErrorsAndHelp(const QStringList &lines);

// Position of the help header holding file^field^? inside the help
// section (opening line above 0); -1 when there is none.
int findFieldHelp(const QStringList &lines, const QString &file, const QString &field);

// The data lines of a validator or filer reply: from line 0 until
// "[BEGIN_qyERRORS]", every line after "[Data]".
QStringList readDataLines(const QStringList &lines);

struct TListerReply
{
    std::vector<TZovRecordPtr> records;
    bool more = false; // the reply began with "[Misc]"
    QString nextFrom;
    QString nextFromIEN;
    TZovErrorList malformed;
};

struct TListerShape
{
    QStringList fieldNumbers; // non-empty lines only
    QString parentIENS;
    bool internal = false;
    bool writeIDs = false;
    // Most entries taken (what the request asked for); 0 takes all. A reply
    // that carries more is cut there.
    int limit = 0;
};

// The most entries a MAX value asks for: 0 for "*" or anything but a
// positive number.
int entryLimit(const QString &number);

// A packed lister reply ("P" flag).
TListerReply readPacked(const QStringList &lines, const TListerShape &shape);
// An unpacked lister or finder reply; a finder reads no index values and
// puts identifier values in External.
TListerReply readUnpacked(const QStringList &lines, const TListerShape &shape, bool indexValues);

} // namespace zovreply
