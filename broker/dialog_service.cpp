/*
 * Keeps the one dialog service of the program and the factory for its default. The shorthands go
 * through dialogs(), which creates a service on first need, so a factory has to be set before the
 * first message to have an effect. The console service at the end answers without a user.
 */
#include "broker/dialog_service.h"

#include "broker/utilities.h"

#include <QCoreApplication>

#include <cstdlib>
#include <iostream>

namespace {

std::unique_ptr<TDialogService> &installed()
{
    static std::unique_ptr<TDialogService> service;
    return service;
}

TDialogServiceFactory &defaultFactory()
{
    static TDialogServiceFactory factory = nullptr;
    return factory;
}

} // namespace

TDialogService &dialogs()
{
    auto &service = installed();
    // Also true after a null service was installed, so installing null brings the default back on
    // the next use.
    if (!service) {
        service =
            defaultFactory() != nullptr ? defaultFactory()() : std::make_unique<TConsoleDialogService>();
    }
    return *service;
}

void setDefaultDialogService(TDialogServiceFactory factory)
{
    defaultFactory() = factory;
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

// With Yes and No offered and no default set, the answer is Yes; with only Retry offered it is
// None.
TMsgButton DefaultAnswer(const TMessage &message)
{
    if (message.defaultButton != TMsgButton::None) {
        return message.defaultButton;
    }
    for (TMsgButton b : {TMsgButton::Ok, TMsgButton::Yes, TMsgButton::Close, TMsgButton::Cancel}) {
        if (message.buttons.testFlag(b)) {
            return b;
        }
    }
    return TMsgButton::None;
}

TMsgButton TConsoleDialogService::showMessage(const TMessage &message, QWidget *)
{
    const QString title = message.title.isEmpty() ? QCoreApplication::applicationName() : message.title;
    std::cerr << ForTerminal(title) << ": " << ForTerminal(message.text) << '\n';
    return DefaultAnswer(message);
}

// Reports a cancelled prompt and leaves the caller's value as it was.
bool TConsoleDialogService::askText(const QString &, const QString &, QString &, QWidget *)
{
    return false;
}

int TConsoleDialogService::runModal(QDialog &)
{
    return 0; // rejected: there is no window to show
}

void TConsoleDialogService::showMessageAndExit(const TMessage &message, int exitCode)
{
    // The text is written before exit, which runs static destructors and does not return.
    showMessage(message);
    std::exit(exitCode);
}
