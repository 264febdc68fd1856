#include "broker/windows/qt_dialog_service.h"

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <cstdlib>

namespace {

// Room for the window manager's caption buttons, and the widest a text box gets.
constexpr int kCaptionButtons = 120;
constexpr int kWidestTextBox = 800;

struct ButtonMap
{
    TMsgButton ours;
    QMessageBox::StandardButton qt;
};

constexpr ButtonMap kButtons[] = {
    {TMsgButton::Ok, QMessageBox::Ok},         {TMsgButton::Cancel, QMessageBox::Cancel},
    {TMsgButton::Yes, QMessageBox::Yes},       {TMsgButton::No, QMessageBox::No},
    {TMsgButton::Abort, QMessageBox::Abort},   {TMsgButton::Retry, QMessageBox::Retry},
    {TMsgButton::Ignore, QMessageBox::Ignore}, {TMsgButton::Help, QMessageBox::Help},
    {TMsgButton::Close, QMessageBox::Close},
};

QMessageBox::Icon iconFor(TMsgKind kind)
{
    switch (kind) {
    case TMsgKind::Information:
        return QMessageBox::Information;
    case TMsgKind::Warning:
        return QMessageBox::Warning;
    case TMsgKind::Error:
        return QMessageBox::Critical;
    case TMsgKind::Confirmation:
        return QMessageBox::Question;
    case TMsgKind::Plain:
        break;
    }
    return QMessageBox::NoIcon;
}

QString titleOr(const QString &title)
{
    return title.isEmpty() ? QApplication::applicationName() : title;
}

// Makes the window the owner's: above it on the desktop (on top when the
// owner stays on top), given to it by the window manager, and, once shown,
// raised and given the keyboard focus.
void ownBy(QWidget &window, QWidget *owner)
{
    if (owner != nullptr && owner != &window) {
        if (owner->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
            window.setWindowFlag(Qt::WindowStaysOnTopHint, true);
        }
        if (window.parentWidget() == nullptr && owner->windowHandle() != nullptr) {
            window.winId();
            window.windowHandle()->setTransientParent(owner->windowHandle());
        }
    }
    QTimer::singleShot(0, &window, [&window] {
        window.raise();
        window.activateWindow();
    });
}

} // namespace

QWidget *OwnerWindow(QWidget *requested)
{
    if (requested != nullptr) {
        return requested->window();
    }
    if (QWidget *modal = QApplication::activeModalWidget()) {
        return modal;
    }
    return QApplication::activeWindow();
}

TMsgButton TQtDialogService::showMessage(const TMessage &message, QWidget *parent)
{
    QWidget *owner = OwnerWindow(parent);
    QMessageBox box(iconFor(message.kind), titleOr(message.title), message.text, QMessageBox::NoButton,
                    owner);
    box.setTextFormat(Qt::PlainText);
    for (const auto &b : kButtons) {
        if (message.buttons.testFlag(b.ours)) {
            box.addButton(b.qt);
        }
        if (b.ours == message.defaultButton) {
            box.setDefaultButton(b.qt);
        }
    }
    ownBy(box, owner);
    const auto pressed = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const auto &b : kButtons) {
        if (b.qt == pressed) {
            return b.ours;
        }
    }
    return TMsgButton::None;
}

bool TQtDialogService::askText(const QString &title, const QString &prompt, QString &value, QWidget *parent)
{
    QWidget *owner = OwnerWindow(parent);
    QInputDialog box(owner);
    box.setWindowTitle(titleOr(title));
    box.setLabelText(prompt);
    box.setTextValue(value);
    // The caption often says what is asked ("Enter EXAM Date AND Time for NEW
    // entry."): wide enough that the window manager does not cut it short.
    const int captionWidth = box.fontMetrics().horizontalAdvance(box.windowTitle()) * 5 / 4 + kCaptionButtons;
    // The box's own layout sets its minimum size, so the width goes on the entry.
    if (auto *entry = box.findChild<QLineEdit *>()) {
        entry->setMinimumWidth(std::min(captionWidth, kWidestTextBox) - kCaptionButtons / 4);
    }
    ownBy(box, owner);
    if (box.exec() != QDialog::Accepted) {
        return false;
    }
    value = box.textValue();
    return true;
}

int TQtDialogService::runModal(QDialog &dialog)
{
    ownBy(dialog, OwnerWindow(dialog.parentWidget()));
    return dialog.exec();
}

void TQtDialogService::showMessageAndExit(const TMessage &message, int exitCode)
{
    showMessage(message);
    std::exit(exitCode);
}
