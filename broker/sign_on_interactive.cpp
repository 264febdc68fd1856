/*
 * Stands in for the windows: sign-on and division choice answer false, nothing is shown.
 */
#include "broker/broker_windows.h"

bool SignOnInteractive(TRPCBroker &)
{
    return false;
}

bool SelectDivision(const QStringList &, QString &)
{
    return false;
}

void ShowDebugInfo(const QString &) {}

void ShowErrorWindow(const QString &, const QString &) {}
