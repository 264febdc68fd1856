// The one seam for modal moments: message boxes, text prompts, modal windows
// and ending the program. Programs get the Qt service (broker/windows); tests
// install a scripted one that answers by script and records every text shown.
#pragma once

#include <QFlags>
#include <QString>

#include <memory>

class QDialog;
class QWidget;

enum class TMsgKind
{
    Information,
    Warning,
    Error,
    Confirmation,
    Plain
};

enum class TMsgButton : unsigned
{
    None = 0,
    Ok = 1u << 0,
    Cancel = 1u << 1,
    Yes = 1u << 2,
    No = 1u << 3,
    Abort = 1u << 4,
    Retry = 1u << 5,
    Ignore = 1u << 6,
    Help = 1u << 7,
    Close = 1u << 8,
};
Q_DECLARE_FLAGS(TMsgButtons, TMsgButton)
Q_DECLARE_OPERATORS_FOR_FLAGS(TMsgButtons)

struct TMessage
{
    QString title; // empty: the application's title
    QString text;
    TMsgKind kind = TMsgKind::Information;
    TMsgButtons buttons = TMsgButton::Ok;
    TMsgButton defaultButton = TMsgButton::None;
};

class TDialogService
{
public:
    virtual ~TDialogService() = default;
    // Shows a message and returns the button pressed (Cancel or None when closed).
    virtual TMsgButton showMessage(const TMessage &message, QWidget *parent = nullptr) = 0;
    // Asks for a text; false when cancelled. `value` holds the start text.
    virtual bool askText(const QString &title, const QString &prompt, QString &value,
                         QWidget *parent = nullptr) = 0;
    // Runs a window modally and returns its result code (QDialog::Accepted...).
    virtual int runModal(QDialog &dialog) = 0;
    // Shows the message and ends the program; never returns to the caller.
    [[noreturn]] virtual void showMessageAndExit(const TMessage &message, int exitCode) = 0;
};

// The installed service. When none was installed, the first use creates the
// default one: the windows library's Qt service when the program links it,
// else one that writes to standard error.
TDialogService &dialogs();
using TDialogServiceFactory = std::unique_ptr<TDialogService> (*)();
void setDefaultDialogService(TDialogServiceFactory factory);
// Installs a service and returns the one it replaces.
std::unique_ptr<TDialogService> installDialogService(std::unique_ptr<TDialogService> service);

// Shorthands.
TMsgButton showMessage(const QString &text, TMsgKind kind = TMsgKind::Information,
                       TMsgButtons buttons = TMsgButton::Ok, const QString &title = {});
[[noreturn]] void showMessageAndExit(const QString &text, int exitCode = 1, TMsgKind kind = TMsgKind::Error,
                                     const QString &title = {});

// Without windows: each message goes to standard error (control characters
// escaped) and is answered with its default button; nothing modal can run.
class TConsoleDialogService : public TDialogService
{
public:
    TMsgButton showMessage(const TMessage &message, QWidget *parent = nullptr) override;
    bool askText(const QString &title, const QString &prompt, QString &value,
                 QWidget *parent = nullptr) override;
    int runModal(QDialog &dialog) override;
    [[noreturn]] void showMessageAndExit(const TMessage &message, int exitCode) override;
};

// The button a box answers with when nobody presses one: its default button,
// else the first of Ok, Yes, Close, Cancel that it offers.
TMsgButton DefaultAnswer(const TMessage &message);
