// Dates as the server shows them ("AUG 03, 2005@10:45"), for ordering and
// naming what a list or a window holds.
#pragma once

#include <QDateTime>
#include <QString>

// An external date-time ("AUG 03, 2005@10:45", or the day alone at midnight);
// invalid when it is neither.
QDateTime ExternalDateTime(const QString &external);
