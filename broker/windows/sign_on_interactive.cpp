// The interactive sign-on: set-up, sign-on window, user details, division.
#include "broker/windows/qt_broker_windows.h"

#include "broker/dialog_service.h"
#include "broker/rpc_broker.h"
#include "broker/sign_on.h"
#include "broker/windows/err_msg.h"
#include "broker/windows/login_form.h"
#include "broker/windows/sel_div.h"
#include "broker/windows/single_sign_on.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>

namespace {

// "QDZ SIGNON SETUP" into the window's labels; true when the window is needed.
bool runSetUp(TRPCBroker &broker, TfrmSignon &window)
{
    const QStringList setup = CallSignonRpc(broker, QStringLiteral("QDZ SIGNON SETUP"));
    // value() gives an empty string for a line the reply lacks, so a short reply leaves labels
    // empty. signOnThroughWindow relies on this: an empty server label means that no set-up came.
    window.lblServer->setText(setup.value(0));
    window.lblVolume->setText(setup.value(1));
    window.lblUCI->setText(setup.value(2));
    window.lblPort->setText(setup.value(3));
    // Line 6 "1": this job is signed on already; "-1": try single sign-on first.
    const QString state = setup.size() >= 6 ? setup.at(5) : QString();
    if (state == QLatin1String("1")) {
        return false;
    }
    // A successful single sign-on makes the window unnecessary; a failed one falls back to it.
    if (state == QLatin1String("-1")) {
        return !RunSingleSignOn(broker, setup);
    }
    return true;
}

bool signOnThroughWindow(TRPCBroker &broker, TfrmSignon &window)
{
    if (window.lblServer->text().isEmpty()) {
        broker.LogIn()->setErrorText(QStringLiteral("The server sent no sign-on set-up."));
        return false;
    }
    RunGuarded([&] { window.loadIntroText(); });
    // The result of runModal is not used: only successMark tells whether the sign-on worked,
    // however the window was closed.
    dialogs().runModal(window);
    // The cancel text only fills a gap; an error already recorded during the attempt is kept.
    if (!window.successMark() && broker.LogIn()->ErrorText().isEmpty()) {
        broker.LogIn()->setErrorText(QStringLiteral("User Cancelled Login Process"));
    }
    return window.successMark();
}

// The division choice; false when it failed (the reason is in ErrorText
// when the server refused the division).
bool chooseDivision(TRPCBroker &broker)
{
    const QStringList reply = CallSignonRpc(broker, QStringLiteral("QDZ DIVISION GET"));
    // An empty or non-numeric first line also counts as 0, which means there is no division to
    // choose and the sign-on can go on.
    const int count = reply.value(0).toInt();
    if (count == 0) {
        return true;
    }
    QString code;
    if (count < 0 || !SelectDivision(reply, code)) {
        return false;
    }
    // The code is noted in the user's record only after the server has answered "1" to it.
    if (CallSignonRpc(broker, QStringLiteral("QDZ DIVISION SET"), {code}).value(0) == QLatin1String("1")) {
        broker.User().Info4 = code;
        return true;
    }
    // A refused division is not a completed sign-on.
    broker.LogIn()->setErrorText(QStringLiteral("Invalid Division"));
    return false;
}

} // namespace

bool TQtBrokerWindows::signOnInteractive(TRPCBroker &broker)
{
    TTolvaneLogin &login = *broker.LogIn();
    // QPointer turns null if that window is destroyed during the sign-on, which the check before
    // bringing it back depends on.
    const QPointer<QWidget> previous = QApplication::activeWindow();
    bool signedOn = false;
    try {
        TfrmSignon window(broker);
        BringToFront(window);
        // When runSetUp returns false the user is signed on already, and the right-hand side, with
        // the window, is not run. The window is destroyed at the end of this block, before the
        // division step.
        signedOn = !runSetUp(broker, window) || signOnThroughWindow(broker, window);
    } catch (...) {
        // The set-up failed: the window is released without being shown.
        login.setErrorText(ExceptionText(std::current_exception()));
        return false;
    }
    // Being signed on is provisional here: a failure to fetch the user details or to settle the
    // division turns it back to false.
    if (signedOn) {
        try {
            FetchUserAndBrokerInfo(broker);
            if (!chooseDivision(broker)) {
                // chooseDivision has already given the reason when the server refused the
                // division; its other failures get the general text.
                if (login.ErrorText() != QLatin1String("Invalid Division")) {
                    login.setErrorText(QStringLiteral("Failed to select Division"));
                }
                signedOn = false;
            }
        } catch (...) {
            login.setErrorText(ExceptionText(std::current_exception()));
            signedOn = false;
        }
    }
    if (previous != nullptr) {
        BringToFront(*previous);
    }
    RestoreMainWindow();
    return signedOn;
}

bool TQtBrokerWindows::selectDivision(const QStringList &divisionReply, QString &divisionCode)
{
    RestoreMainWindow();
    TSelDivForm window(divisionReply);
    BringToFront(window);
    // Accepted alone does not prove a choice, since the dialog service decides the result;
    // chosen() is filled only by the window's own OK handling. divisionCode is left alone on
    // failure.
    if (dialogs().runModal(window) != QDialog::Accepted || window.chosen().isEmpty()) {
        return false;
    }
    divisionCode = DivisionCodeOf(window.chosen());
    return true;
}
