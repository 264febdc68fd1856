// The real dialog service: QMessageBox, QInputDialog, QDialog::exec, then exit.
#pragma once

#include "broker/dialog_service.h"

// Every box and window it shows is owned by the window that opened it (the
// given parent, else the active modal window, else the active window), so it
// comes up above that window, stays on top when that window does, and takes
// the keyboard focus. Texts are shown as plain text, never as markup.
class TQtDialogService : public TDialogService
{
public:
    TMsgButton showMessage(const TMessage &message, QWidget *parent = nullptr) override;
    bool askText(const QString &title, const QString &prompt, QString &value,
                 QWidget *parent = nullptr) override;
    int runModal(QDialog &dialog) override;
    [[noreturn]] void showMessageAndExit(const TMessage &message, int exitCode) override;
};

// The window that owns what is shown now: requested's window, else the
// active modal window, else the active window (null when there is none).
QWidget *OwnerWindow(QWidget *requested = nullptr);
