/*
 * Fills a TCommandLine from key=value arguments by way of a table that ties each key to the member
 * it sets. A new key needs a member and a row there.
 */
#include "shell/command_line.h"

TCommandLine ParseCommandLine(const QStringList &arguments)
{
    TCommandLine line;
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
        // "dfn=123=4" splits into key "dfn" and value "123"; the rest is dropped.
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
