/*
 * Shows texts and caught exceptions in a modal window and holds small helpers for the broker's
 * other windows. RunGuarded is the way in for window handlers: it runs one, turns whatever it
 * throws into text through ExceptionText and has that text shown. The window takes its text
 * through WithLineBreaks, so server texts with any of the usual line ends read properly.
 */
#include "broker/windows/err_msg.h"

#include "broker/broker_error.h"
#include "broker/dialog_service.h"
#include "broker/windows/qt_broker_windows.h"
#include "broker/windows/signon_values.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <exception>

// The edit and the button are children of the dialog, which deletes them; the members are plain
// pointers to them.
TfrmErrMsg::TfrmErrMsg(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint), mmoErrorMessage(new QPlainTextEdit(this)),
      btnOk(new QPushButton(QStringLiteral("OK"), this))
{
    InstallFontSubstitutions();
    setObjectName(QStringLiteral("frmErrMsg"));
    setWindowTitle(QStringLiteral("Error Encountered"));
    mmoErrorMessage->setObjectName(QStringLiteral("mmoErrorMessage"));
    mmoErrorMessage->setAccessibleName(QStringLiteral("Error message"));
    mmoErrorMessage->setReadOnly(true);
    mmoErrorMessage->setFont(QFont(QStringLiteral("Fixedsys"), 10));
    mmoErrorMessage->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOk);
    buttons->addStretch();
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(mmoErrorMessage, 1);
    layout->addLayout(buttons);
    resize(376, 215);
}

void TQtBrokerWindows::showErrorWindow(const QString &text, const QString &title)
{
    TfrmErrMsg window;
    window.setWindowTitle(title);
    // Set as plain text, so markup in a server's message is shown and not interpreted.
    window.mmoErrorMessage->setPlainText(WithLineBreaks(text));
    dialogs().runModal(window);
}

void ShowAboutBroker(const QString &brokerVersion)
{
    ShowErrorWindow(QStringLiteral("RPCBroker Version is ") + brokerVersion,
                    QStringLiteral("About RPCBroker"));
}

QPushButton *MakeButton(const QString &name, const QString &text, QWidget *parent)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    // A button inside a QDialog starts out auto-default and would take Enter when it has the
    // focus.
    button->setAutoDefault(false);
    return button;
}

// Rethrows the exception so that the catch clauses can sort it by type; they are tried in order,
// the broker's own type first. The pointer must hold an exception, as rethrowing a null one is
// undefined.
QString ExceptionText(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EBrokerError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error.");
    }
}

bool RunGuarded(const std::function<void()> &handler)
{
    try {
        handler();
        return true;
    } catch (...) {
        const QString text = ExceptionText(std::current_exception());
        // The error window itself must not let a second exception escape.
        try {
            // If the window cannot be shown the text is dropped, and the result is still false.
            ShowErrorWindow(text);
        } catch (...) {
        }
        return false;
    }
}

QString WithLineBreaks(const QString &text)
{
    QString lines = text;
    // CR LF has to go first: replacing lone CRs before it would turn "a\r\nb" into "a\n\nb", with
    // an empty line between.
    lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    lines.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return lines;
}

void RestoreMainWindow()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        auto *main = qobject_cast<QMainWindow *>(window);
        if (main == nullptr) {
            continue;
        }
        if (main->isMinimized()) {
            main->showNormal();
        }
        // Stops at the first main window found, minimized or not; any others are left as they are.
        return;
    }
}

void BringToFront(QWidget &window)
{
    window.raise();
    window.activateWindow();
}
