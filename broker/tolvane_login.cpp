/*
 * Names the login object and copies a reply's lines into the user's fields by position.
 */
#include "broker/tolvane_login.h"

#include <algorithm>
#include <iterator>

TTolvaneLogin::TTolvaneLogin(QObject *parent) : QObject(parent)
{
    setObjectName(QStringLiteral("LogIn"));
}

void TTolvaneUser::fillFrom(const QStringList &lines)
{
    QString *fields[] = {&Info1, &Info2, &Info3, &Info4, &Info5, &Info6, &Info7, &Info8};
    // The shorter side sets the limit: after three lines, Info4 to Info8 keep their old values,
    // and lines past eight are ignored.
    const int count = std::min<int>(lines.size(), std::size(fields));
    for (int i = 0; i < count; ++i) {
        *fields[i] = lines.at(i);
    }
}
