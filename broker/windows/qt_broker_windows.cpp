/*
 * Connects the core's window seam to Qt: supplies the wait cursor and registers the dialog service
 * factory and window set.
 */
#include "broker/windows/qt_broker_windows.h"

#include "broker/windows/qt_dialog_service.h"

#include <QApplication>

bool TQtBrokerWindows::beginBusy()
{
    // False means nothing was pushed; calling endBusy then would pop a cursor set elsewhere.
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) == nullptr ||
        QApplication::overrideCursor() != nullptr) {
        return false;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    return true;
}

void TQtBrokerWindows::endBusy()
{
    QApplication::restoreOverrideCursor();
}

namespace {

std::unique_ptr<TDialogService> makeQtDialogService()
{
    return std::make_unique<TQtDialogService>();
}

} // namespace

void InstallQtBrokerWindows()
{
    setDefaultDialogService(&makeQtDialogService);
    installBrokerWindows(std::make_unique<TQtBrokerWindows>());
}
