/*
 * Holds the one installed set of windows and routes the core's requests to it. Each shorthand
 * checks for null first: sign-on fails with an error text, the division choice returns false, and
 * the two notices go to the dialog service instead.
 */
#include "broker/broker_windows.h"

#include "broker/dialog_service.h"
#include "broker/rpc_broker.h"

namespace {

// A function-local static is created on first use, so installing works even during another file's
// static initialization.
std::unique_ptr<TBrokerWindows> &installedWindows()
{
    static std::unique_ptr<TBrokerWindows> windows;
    return windows;
}

} // namespace

TBrokerWindows *brokerWindows()
{
    return installedWindows().get();
}

std::unique_ptr<TBrokerWindows> installBrokerWindows(std::unique_ptr<TBrokerWindows> windows)
{
    // After the swap the parameter holds the previous windows, whose ownership passes to the
    // caller.
    std::swap(installedWindows(), windows);
    return windows;
}

bool SignOnInteractive(TRPCBroker &broker)
{
    if (brokerWindows() == nullptr) {
        broker.LogIn()->setErrorText(
            QStringLiteral("This program has no sign-on window; it signs on only with codes."));
        return false;
    }
    return brokerWindows()->signOnInteractive(broker);
}

bool SelectDivision(const QStringList &divisionReply, QString &divisionCode)
{
    return brokerWindows() != nullptr && brokerWindows()->selectDivision(divisionReply, divisionCode);
}

void ShowDebugInfo(const QString &text)
{
    if (brokerWindows() == nullptr) {
        showMessage(text, TMsgKind::Information, TMsgButton::Ok, QStringLiteral("RPCBroker Debug Info"));
        return;
    }
    brokerWindows()->showDebugInfo(text);
}

void ShowErrorWindow(const QString &text, const QString &title)
{
    if (brokerWindows() == nullptr) {
        showMessage(text, TMsgKind::Error, TMsgButton::Ok, title);
        return;
    }
    brokerWindows()->showErrorWindow(text, title);
}
