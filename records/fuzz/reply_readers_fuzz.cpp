// Feeds arbitrary replies to every reply reader: none may read past the end.
#include "records/reply_readers.h"

#include <QString>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    // Empty input still splits into one empty line, so the isEmpty() exits of the lister readers
    // are not reached from here.
    const QStringList lines =
        QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size)).split(QLatin1Char('\n'));
    TZovErrorList malformed;
    zovreply::readGetsData(lines, malformed);
    zovreply::readErrorsAndHelp(lines);
    zovreply::findFieldHelp(lines, QStringLiteral("2"), QStringLiteral(".01"));
    zovreply::readDataLines(lines);
    zovreply::TListerShape shape;
    // Two field numbers with write identifiers on make readPacked cut both the fixed pieces and
    // the open tail of a line.
    shape.fieldNumbers = {QStringLiteral(".01"), QStringLiteral(".02")};
    shape.writeIDs = true;
    zovreply::readPacked(lines, shape);
    zovreply::readUnpacked(lines, shape, true);
    return 0;
}
