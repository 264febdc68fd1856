/*
 * Sorts key=value arguments into text fields through a table of member pointers; a port stays text
 * until ReadPortNumber converts it.
 */
#include "shell/command_line.h"

#include <QRegularExpression>

TCommandLine ParseCommandLine(const QStringList &arguments)
{
    TCommandLine line;
    // A new key needs a row here and a QString field in TCommandLine.
    const struct
    {
        const char *key;
        QString TCommandLine::*value;
    } keys[] = {{"S", &TCommandLine::S},
                {"P", &TCommandLine::P},
                {"DUZ", &TCommandLine::DUZ},
                {"DFN", &TCommandLine::DFN},
                {"IEN", &TCommandLine::IEN}};
    for (const QString &argument : arguments) {
        const QString key = argument.section(u'=', 0, 0);
        const QString value = argument.section(u'=', 1, 1);
        for (const auto &k : keys) {
            if (key.compare(QLatin1String(k.key), Qt::CaseInsensitive) == 0) {
                line.*k.value = value;
            }
        }
    }
    return line;
}

std::optional<int> ReadPortNumber(const QString &text)
{
    // Nine digits at most stay below 2147483647, so toInt cannot overflow; "-1" passes and comes
    // back as -1.
    static const QRegularExpression decimal(QStringLiteral("^-?[0-9]{1,9}$"));
    const QString trimmed = text.trimmed();
    if (!decimal.match(trimmed).hasMatch()) {
        return std::nullopt;
    }
    return trimmed.toInt();
}
