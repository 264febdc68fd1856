#include "broker/dialog_service.h"

#include <QApplication>
#include <QDialog>
#include <QInputDialog>
#include <QMessageBox>

#include <cstdlib>

namespace {

std::unique_ptr<TDialogService> &installed()
{
    static std::unique_ptr<TDialogService> service;
    return service;
}

struct ButtonMap
{
    TMsgButton ours;
    QMessageBox::StandardButton qt;
};

constexpr ButtonMap kButtons[] = {
    {TMsgButton::Ok, QMessageBox::Ok},       {TMsgButton::Cancel, QMessageBox::Cancel},
    {TMsgButton::Yes, QMessageBox::Yes},     {TMsgButton::No, QMessageBox::No},
    {TMsgButton::Abort, QMessageBox::Abort}, {TMsgButton::Retry, QMessageBox::Retry},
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

} // namespace

TDialogService &dialogs()
{
    auto &service = installed();
    if (!service) {
        service = std::make_unique<TQtDialogService>();
    }
    return *service;
}

std::unique_ptr<TDialogService> installDialogService(std::unique_ptr<TDialogService> service)
{
    std::swap(installed(), service);
    return service;
}

TMsgButton showMessage(const QString &text, TMsgKind kind, TMsgButtons buttons, const QString &title)
{
    return dialogs().showMessage({title, text, kind, buttons, TMsgButton::None});
}

void showMessageAndExit(const QString &text, int exitCode, TMsgKind kind, const QString &title)
{
    dialogs().showMessageAndExit({title, text, kind, TMsgButton::Ok, TMsgButton::None}, exitCode);
    std::abort(); // a service that returns here broke its contract
}

TMsgButton TQtDialogService::showMessage(const TMessage &message, QWidget *parent)
{
    QMessageBox box(iconFor(message.kind), titleOr(message.title), message.text, QMessageBox::NoButton, parent);
    for (const auto &b : kButtons) {
        if (message.buttons.testFlag(b.ours)) {
            box.addButton(b.qt);
        }
    }
    for (const auto &b : kButtons) {
        if (b.ours == message.defaultButton) {
            box.setDefaultButton(b.qt);
        }
    }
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
    bool ok = false;
    const QString text = QInputDialog::getText(parent, titleOr(title), prompt, QLineEdit::Normal, value, &ok);
    if (ok) {
        value = text;
    }
    return ok;
}

int TQtDialogService::runModal(QDialog &dialog)
{
    return dialog.exec();
}

void TQtDialogService::showMessageAndExit(const TMessage &message, int exitCode)
{
    showMessage(message);
    std::exit(exitCode);
}
