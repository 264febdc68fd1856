#include "broker/windows/qt_broker_windows.h"

#include "broker/windows/qt_dialog_service.h"

#include <QApplication>

bool TQtBrokerWindows::beginBusy()
{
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

bool installWindows()
{
    setDefaultDialogService(&makeQtDialogService);
    installBrokerWindows(std::make_unique<TQtBrokerWindows>());
    return true;
}

} // namespace

// Every program that links this library is linked with this object (the
// library's link option names the symbol), so the windows are installed
// before main runs.
extern "C" {
extern const bool tolvane_broker_windows_installed;
const bool tolvane_broker_windows_installed = installWindows();
}
