// Readable gtest failure messages for Qt strings. Every test file of the
// folder includes this, so that one printer is instantiated for all of them.
#pragma once

#include <QString>
#include <QStringList>

#include <ostream>

inline void PrintTo(const QString &text, std::ostream *out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QStringList &lines, std::ostream *out)
{
    *out << '{';
    for (qsizetype i = 0; i < lines.size(); ++i) {
        *out << (i ? ", " : "") << '"' << lines.at(i).toStdString() << '"';
    }
    *out << '}';
}
