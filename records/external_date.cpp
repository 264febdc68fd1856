/*
 * Splits the text at its first "@" and reads day and time apart: "AUG 03, 2005" alone becomes
 * midnight, while an unreadable part makes the whole result invalid.
 */
#include "records/external_date.h"

#include <QLocale>

QDateTime ExternalDateTime(const QString &external)
{
    const QString day = external.section(u'@', 0, 0).trimmed();
    const QString time = external.section(u'@', 1).trimmed();
    // Fixed to English so that the month names do not depend on the user's locale.
    const QLocale english(QLocale::English);
    const QDate date = english.toDate(day, QStringLiteral("MMM dd, yyyy"));
    if (!date.isValid()) {
        return {};
    }
    const QTime at = time.isEmpty() ? QTime(0, 0) : QTime::fromString(time, QStringLiteral("hh:mm"));
    return at.isValid() ? QDateTime(date, at) : QDateTime();
}
