// Readers of the "LMK" replies: plain functions from reply lines to field,
// error, help and record objects, kept apart from the components that call
// the broker so they can be tested on recorded replies and fuzzed. No reader
// reads past the end of a reply; a count that announces more lines than the
// reply holds ends the read and adds a malformed-reply error object.
#pragma once

#include "records/zov_objects.h"
#include "wire/reply_markers.h"

#include <QString>
#include <QStringList>

#include <string_view>

namespace zovreply {

// The markers as Qt text, from the one list the server writes with.
inline QString markerText(std::string_view marker)
{
    return QString::fromLatin1(marker.data(), static_cast<qsizetype>(marker.size()));
}
inline const QString kBeginData = markerText(wire::marker::kBeginData);
inline const QString kEndData = markerText(wire::marker::kEndData);
inline const QString kBeginErrors = markerText(wire::marker::kBeginErrors);
inline const QString kEndErrors = markerText(wire::marker::kEndErrors);
inline const QString kBeginHelp = markerText(wire::marker::kBeginHelp);
inline const QString kEndHelp = markerText(wire::marker::kEndHelp);
inline const QString kMisc = markerText(wire::marker::kMisc);
inline const QString kData = markerText(wire::marker::kData);
inline const QString kBeginIdValues = markerText(wire::marker::kBeginIdValues);
inline const QString kEndIdValues = markerText(wire::marker::kEndIdValues);
inline const QString kBeginIndexValues = markerText(wire::marker::kBeginIndexValues);
inline const QString kEndIndexValues = markerText(wire::marker::kEndIndexValues);
inline const QString kBeginIens = markerText(wire::marker::kBeginIens);
inline const QString kEndIens = markerText(wire::marker::kEndIens);
inline const QString kBeginWriteIds = markerText(wire::marker::kBeginWriteIds);
inline const QString kEndWriteIds = markerText(wire::marker::kEndWriteIds);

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
