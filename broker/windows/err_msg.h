// The "Error Encountered" window, its "About RPCBroker" use, and the guard
// that shows exceptions thrown from the broker windows' handlers in it.
#pragma once

#include <QDialog>
#include <QString>

#include <functional>

class QPlainTextEdit;
class QPushButton;

class TfrmErrMsg : public QDialog
{
    Q_OBJECT

public:
    explicit TfrmErrMsg(QWidget *parent = nullptr);

    QPlainTextEdit *mmoErrorMessage;
    QPushButton *btnOk;
};

// The window with the broker's version, titled "About RPCBroker".
void ShowAboutBroker(const QString &brokerVersion);

// Runs a window handler. Qt gives a library no application-wide exception
// hook, and an exception must not cross the event loop, so every handler of
// the broker windows runs through this: an exception is shown in the
// "Error Encountered" window and the handler ends. True when none was thrown.
bool RunGuarded(const std::function<void()> &handler);

// The text of any exception, for the error window.
QString ExceptionText(const std::exception_ptr &error);

// The text with CR LF and lone CR as line breaks a Qt widget shows.
QString WithLineBreaks(const QString &text);

// Brings the application's main window back from the task bar before a
// broker window asks the user something.
void RestoreMainWindow();

// A broker window is placed above the others and takes the keyboard.
void BringToFront(QWidget &window);

// A named push button that Enter does not press unless it is made the default.
QPushButton *MakeButton(const QString &name, const QString &text, QWidget *parent);
