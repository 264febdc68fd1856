/*
 * Turns the lines of a server reply into field, error, help and record objects by walking them
 * with a line index. A header line is cut at its carets, one piece tells how many lines belong to
 * it, and the index then jumps over those lines to the next header. Counts come from countPiece,
 * which turns a bad one into 0, and takeLines or blockValues tells when the reply ends too early.
 * The unpacked reader builds its records first and attaches the write identifiers last, since
 * these are matched to the records by IEN. Nothing is kept between calls.
 */
#include "records/reply_readers.h"

#include "broker/utilities.h"

#include <QHash>

#include <algorithm>

namespace zovreply {

namespace {

// Piece n of a reply line. Every data line is cut several times, so the
// piece is found in the line itself instead of through a UTF-8 copy of it.
QString piece(const QString &line, int n)
{
    if (n < 1) {
        return {};
    }
    // Pieces count from 1. For "A^B^C" and n = 2 the loop runs once and leaves start at 2, the
    // next caret is at 3, and the result is "B". A piece beyond the last one comes back empty,
    // like a piece that is there but has no text.
    qsizetype start = 0;
    for (int i = 1; i < n; ++i) {
        start = line.indexOf(QLatin1Char('^'), start);
        if (start < 0) {
            return {};
        }
        ++start;
    }
    const qsizetype end = line.indexOf(QLatin1Char('^'), start);
    return line.mid(start, end < 0 ? -1 : end - start);
}

int pieceCount(const QString &line)
{
    return static_cast<int>(line.count(QLatin1Char('^'))) + 1;
}

// Lines index+1 .. index+count, or false when the reply ends first.
bool takeLines(const QStringList &lines, int index, int count, QStringList &out)
{
    const qsizetype last = static_cast<qsizetype>(index) + count;
    const qsizetype end = std::min<qsizetype>(last, lines.size() - 1);
    for (qsizetype i = index + 1; i <= end; ++i) {
        out << lines.at(i);
    }
    return last < lines.size();
}

void addMalformed(TZovErrorList &errors, const QString &what)
{
    errors.push_back(malformedReply(what));
}

// Data that lacks its end marker still stops where an error or help section opens, so the lines of
// that section are not read as fields.
bool endsDataSection(const QString &line)
{
    return line == kEndData || line == kBeginErrors || line == kBeginHelp;
}

} // namespace

std::unique_ptr<TZovErrorObj> malformedReply(const QString &what)
{
    auto error = std::make_unique<TZovErrorObj>();
    error->ErrorNumber = kMalformedErrorNumber;
    error->ErrorText << QStringLiteral(
                            "The server's reply is incomplete: %1 announces more lines than the reply holds.")
                            .arg(what);
    return error;
}

// Negative and overflowing counts give 0 too, so a caller that steps by count + 1 always moves
// forward and cannot loop on one header.
int countPiece(const QString &line, int n)
{
    bool ok = false;
    const int value = piece(line, n).trimmed().toInt(&ok);
    return ok && value > 0 ? value : 0;
}

TZovFieldList readGetsData(const QStringList &lines, TZovErrorList &malformed)
{
    TZovFieldList fields;
    int i = 1;
    while (i < lines.size() && !endsDataSection(lines.at(i))) {
        const QString &line = lines.at(i);
        auto field = std::make_unique<TZovFieldObj>();
        field->setIENS(piece(line, 2));
        field->FieldNumber = piece(line, 3);
        // The letters in piece 4 tell how the value follows: with W, piece 5 gives the number of
        // text lines; with B, two lines follow, external before internal; with neither, no value
        // lines follow. W is tested first both here and below, so a header with both letters is
        // read as text.
        const QString letters = piece(line, 4);
        int valueLines = 0;
        QStringList values;
        if (letters.contains(QLatin1Char('W'))) {
            valueLines = countPiece(line, 5);
        } else if (letters.contains(QLatin1Char('B'))) {
            valueLines = 2;
        }
        if (!takeLines(lines, i, valueLines, values)) {
            // A partial value would be filed back truncated; leave it out.
            addMalformed(malformed, QStringLiteral("the data line of field ") + field->FieldNumber);
            // The next header can only be found by way of this field's full length, so reading
            // ends; the fields read before it stay in the list.
            break;
        }
        if (letters.contains(QLatin1Char('W'))) {
            field->WPText = values;
        } else if (valueLines == 2) {
            field->External = values.at(0);
            field->Internal = values.at(1);
        }
        fields.push_back(std::move(field));
        i += valueLines + 1;
    }
    return fields;
}

void loadErrors(const QStringList &lines, int &index, TZovErrorList &errors)
{
    int i = index + 1;
    while (i < lines.size() && lines.at(i) != kEndErrors) {
        const QString &header = lines.at(i);
        auto error = std::make_unique<TZovErrorObj>();
        error->ErrorNumber = piece(header, 1);
        error->FileNumber = piece(header, 3);
        error->IENS = piece(header, 4);
        error->Field = piece(header, 5);
        // Parameter lines come before text lines, although the text count is the earlier piece. A
        // header at i with 2 parameters and 1 text line owns i + 1 to i + 3, and the next header
        // is at i + 4. The second takeLines runs only when the first has succeeded, so i +
        // paramCount lies inside the reply.
        const int paramCount = countPiece(header, 6);
        const int textCount = countPiece(header, 2);
        const bool complete = takeLines(lines, i, paramCount, error->ErrorParams) &&
                              takeLines(lines, i + paramCount, textCount, error->ErrorText);
        // The server's own error is still worth showing when cut short.
        errors.push_back(std::move(error));
        if (!complete) {
            addMalformed(errors, QStringLiteral("an error header"));
            i = static_cast<int>(lines.size()) - 1;
            break;
        }
        i += paramCount + textCount + 1;
    }
    // Without an end marker i has run to lines.size() and is brought back to the last line;
    // otherwise index ends on the marker.
    index = std::min<int>(i, static_cast<int>(lines.size()) - 1);
}

std::unique_ptr<TZovHelpObj> makeHelpObj(const QStringList &lines, int &index, TZovErrorList &malformed)
{
    const QString header = lines.value(index);
    auto help = std::make_unique<TZovHelpObj>();
    help->FileNumber = piece(header, 1);
    help->FieldNumber = piece(header, 2);
    const int count = countPiece(header, 4);
    if (!takeLines(lines, index, count, help->HelpText)) {
        addMalformed(malformed, QStringLiteral("a help header"));
        index = static_cast<int>(lines.size()) - 1;
        return help;
    }
    index += count;
    return help;
}

void loadHelp(const QStringList &lines, int &index, TZovHelpList &help, TZovErrorList &malformed)
{
    int i = index + 1;
    while (i < lines.size() && lines.at(i) != kEndHelp) {
        // makeHelpObj returns an object even when its text is cut short, so growth of the list is
        // the sign of failure. The list may already hold entries of the caller, hence the
        // comparison with its earlier size.
        const size_t before = malformed.size();
        help.push_back(makeHelpObj(lines, i, malformed));
        if (malformed.size() != before) {
            break;
        }
        ++i;
    }
    index = std::min<int>(i, static_cast<int>(lines.size()) - 1);
}

TErrorsAndHelp readErrorsAndHelp(const QStringList &lines)
{
    TErrorsAndHelp result;
    int helpAt = static_cast<int>(lines.indexOf(kBeginHelp));
    if (helpAt >= 0) {
        result.helpSection = true;
        // An error about a cut-off help section lands in the same list, ahead of the server's own
        // errors read below.
        loadHelp(lines, helpAt, result.help, result.errors);
    }
    int errorsAt = static_cast<int>(lines.indexOf(kBeginErrors));
    if (errorsAt >= 0) {
        loadErrors(lines, errorsAt, result.errors);
    }
    return result;
}

int findFieldHelp(const QStringList &lines, const QString &file, const QString &field)
{
    const qsizetype helpAt = lines.indexOf(kBeginHelp);
    if (helpAt <= 0) {
        return -1;
    }
    // Walk header by header so a help text line is never taken for a header.
    for (qsizetype i = helpAt + 1; i < lines.size() && lines.at(i) != kEndHelp;
         i += countPiece(lines.at(i), 4) + 1) {
        const QString &header = lines.at(i);
        if (piece(header, 1) == file && piece(header, 2) == field &&
            piece(header, 3).startsWith(QLatin1Char('?'))) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

QStringList readDataLines(const QStringList &lines)
{
    QStringList data;
    bool inData = false;
    for (const QString &line : lines) {
        if (line == kBeginErrors) {
            break;
        }
        // Once inside the data, a further "[Data]" line is kept as an ordinary line.
        if (inData) {
            data << line;
        } else if (line == kData) {
            inData = true;
        }
    }
    return data;
}

int entryLimit(const QString &number)
{
    bool numeric = false;
    // A number too large for int fails to convert and also gives 0, which means no limit.
    const int limit = number.toInt(&numeric);
    return numeric && limit > 0 ? limit : 0;
}

namespace {

QString childIENS(const QString &ien, const QString &parentIENS)
{
    // Entry 12 under the parent "5," becomes "12,5,"; with an empty parent it becomes "12,".
    return ien + QLatin1Char(',') + parentIENS;
}

void setValue(TZovFieldObj &field, const QString &value, bool internal)
{
    (internal ? field.Internal : field.External) = value;
}

void readContinuation(const QStringList &lines, TListerReply &reply)
{
    if (lines.value(0) == kMisc) {
        reply.more = true;
        reply.nextFrom = piece(lines.value(1), 2);
        reply.nextFromIEN = piece(lines.value(1), 3);
    }
}

TZovRecordPtr readPackedLine(const QString &line, const TListerShape &shape)
{
    auto record = std::make_shared<TZovRecordObj>();
    record->IEN = piece(line, 1);
    // Piece 1 is the IEN, so field k stands in piece k + 1. With two fields, "7^A^B^C^D" gives IEN
    // 7, the values A and B and, if writeIDs is set, the identifiers C and D from piece 4 on.
    // Fields missing from a short line get empty values.
    for (int k = 1; k <= shape.fieldNumbers.size(); ++k) {
        TZovFieldObj &field = record->fieldFor(shape.fieldNumbers.at(k - 1));
        field.setIENS(childIENS(record->IEN, shape.parentIENS));
        setValue(field, piece(line, k + 1), shape.internal);
    }
    if (shape.writeIDs) {
        const int pieces = pieceCount(line);
        for (int p = static_cast<int>(shape.fieldNumbers.size()) + 2; p <= pieces; ++p) {
            record->WriteIDs << piece(line, p);
        }
    }
    return record;
}

// The c values of entry j (from 1) in the block whose first value line is
// `first`, ending early at `endMarker`; false when the reply ends first.
bool blockValues(const QStringList &lines, qsizetype first, int c, int j, const QString &endMarker,
                 QStringList &values)
{
    // Values are found by position alone: with c = 2 and j = 3 they start at first + 4. An end
    // marker met among them is no error, and the entry keeps the values before it.
    const qsizetype start = first + static_cast<qsizetype>(c) * (j - 1);
    for (qsizetype i = start; i < start + c; ++i) {
        if (i >= lines.size()) {
            return false;
        }
        if (lines.at(i) == endMarker) {
            return true;
        }
        values << lines.at(i);
    }
    return true;
}

bool underLimit(const TListerReply &reply, const TListerShape &shape)
{
    return shape.limit == 0 || static_cast<int>(reply.records.size()) < shape.limit;
}

void readWriteIDValues(const QStringList &lines, TListerReply &reply)
{
    const qsizetype widAt = lines.indexOf(kBeginWriteIds);
    if (widAt < 0) {
        return;
    }
    // The first record of each IEN (filled last to first), found at once
    // however long the reply.
    QHash<QString, TZovRecordObj *> byIEN;
    // insert replaces the value of an existing key, so the reversed walk leaves the first record
    // of a repeated IEN. The bare pointers stay valid because reply.records owns the records and
    // is not changed here.
    for (auto it = reply.records.rbegin(); it != reply.records.rend(); ++it) {
        byIEN.insert((*it)->IEN, it->get());
    }
    for (qsizetype i = widAt + 1; i < lines.size() && lines.at(i) != kEndWriteIds; ++i) {
        const QString &line = lines.at(i);
        if (piece(line, 1) != QStringLiteral("WID")) {
            continue;
        }
        const QString ien = piece(line, 2);
        const int count = countPiece(line, 3);
        QStringList ids;
        const bool complete = takeLines(lines, static_cast<int>(i), count, ids);
        // Identifiers of an IEN without a record, such as one cut off by the limit, are dropped,
        // but their lines are still skipped below so that i reaches the next header.
        if (TZovRecordObj *record = byIEN.value(ien)) {
            record->WriteIDs << ids;
        }
        if (!complete) {
            addMalformed(reply.malformed, QStringLiteral("a write identifier header"));
            return;
        }
        i += count;
    }
}

} // namespace

TListerReply readPacked(const QStringList &lines, const TListerShape &shape)
{
    TListerReply reply;
    if (lines.isEmpty()) {
        return reply;
    }
    readContinuation(lines, reply);
    const int marker = reply.more ? 2 : 0;
    if (lines.value(marker) != kBeginData) {
        return reply;
    }
    for (qsizetype i = marker + 1; i < lines.size() && lines.at(i) != kEndData && underLimit(reply, shape);
         ++i) {
        reply.records.push_back(readPackedLine(lines.at(i), shape));
    }
    return reply;
}

TListerReply readUnpacked(const QStringList &lines, const TListerShape &shape, bool indexValues)
{
    TListerReply reply;
    if (lines.isEmpty()) {
        return reply;
    }
    const qsizetype idAt = lines.indexOf(kBeginIdValues);
    QStringList idFields;
    int idCount = 0;
    if (idAt >= 0) {
        // The line after the marker is the header of the block: field numbers separated by
        // semicolons, then the number of values per record. The values start at idAt + 2.
        idFields = piece(lines.value(idAt + 1), 1).split(QLatin1Char(';'));
        idCount = countPiece(lines.value(idAt + 1), 2);
    }
    const qsizetype ixAt = indexValues ? lines.indexOf(kBeginIndexValues) : -1;
    const int ixCount = ixAt >= 0 ? countPiece(lines.value(ixAt + 1), 1) : 0;
    readContinuation(lines, reply);

    const qsizetype iensAt = lines.indexOf(kBeginIens);
    if (iensAt < 0) {
        return reply;
    }
    // j counts the records in step with i, because the value blocks are laid out in the order of
    // the IEN list.
    int j = 1;
    for (qsizetype i = iensAt + 1; i < lines.size() && lines.at(i) != kEndIens && underLimit(reply, shape);
         ++i, ++j) {
        auto record = std::make_shared<TZovRecordObj>();
        record->IEN = lines.at(i);
        if (ixCount > 0) {
            QStringList values;
            if (!blockValues(lines, ixAt + 2, ixCount, j, kEndIndexValues, values)) {
                addMalformed(reply.malformed, QStringLiteral("the index value header"));
            }
            (shape.internal ? record->IXInternal : record->IXValues) << values;
        }
        if (idCount > 0) {
            QStringList values;
            if (!blockValues(lines, idAt + 2, idCount, j, kEndIdValues, values)) {
                addMalformed(reply.malformed, QStringLiteral("the identifier value header"));
            }
            for (int v = 0; v < values.size(); ++v) {
                auto field = std::make_unique<TZovFieldObj>();
                field->FieldNumber = idFields.value(v);
                field->setIENS(childIENS(record->IEN, shape.parentIENS));
                setValue(*field, values.at(v), shape.internal);
                record->Fields.push_back(std::move(field));
            }
        }
        reply.records.push_back(std::move(record));
        // A block that is too short would fail again for the later records and repeat the error,
        // so the first failure ends the loop. The record it struck is kept with the values found.
        if (!reply.malformed.empty()) {
            break;
        }
    }
    // Has to wait for the finished record list; it runs after a malformed value block as well.
    readWriteIDValues(lines, reply);
    return reply;
}

} // namespace zovreply
