/*
 * Sends record messages through dialogs(), over the window active at the moment of the call, or
 * null when none is.
 */
#include "records/records_messages.h"

#include <QApplication>
#include <QWidget>

QWidget *activeOwnerWindow()
{
    return QApplication::activeWindow();
}

TMsgButton showRecordsMessage(const QString &text, TMsgKind kind, TMsgButtons buttons)
{
    return dialogs().showMessage({QString(), text, kind, buttons, TMsgButton::None}, activeOwnerWindow());
}
