// The command line both programs take: key=value arguments with the keys S,
// P, DUZ, DFN and IEN, keys compared without regard to case.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

struct TCommandLine
{
    QString S;   // broker server
    QString P;   // broker listener port
    QString DUZ; // user number
    QString DFN; // patient
    QString IEN; // exam
};

// The value is the text between the first and the second "="; an argument
// without "=" has an empty value; unknown keys are ignored; a later key wins.
TCommandLine ParseCommandLine(const QStringList &arguments);

// A listener port as the command line or the server list gives it: decimal
// digits (at most nine) with an optional minus, surrounding blanks ignored;
// nothing otherwise.
std::optional<int> ReadPortNumber(const QString &text);
