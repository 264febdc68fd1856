// The seam between the broker core and its windows. The core signs on,
// chooses a server and reports errors through this interface; the windows
// library installs the real one. Without it (a command-line program) these
// moments fail or fall back to the dialog service, and no window is needed.
#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class TRPCBroker;

class TBrokerWindows
{
public:
    virtual ~TBrokerWindows() = default;
    // Interactive sign-on (set-up call, sign-on window, verify-code change,
    // user details, division choice). True when the user is signed on; on
    // failure the reason is in the broker's LogIn error text.
    virtual bool signOnInteractive(TRPCBroker &broker) = 0;
    // The division window over a "QDZ DIVISION GET" reply (line 1 the count,
    // then one division a line). True with the chosen division code.
    virtual bool selectDivision(const QStringList &divisionReply, QString &divisionCode) = 0;
    // The "Connect To" window over two or more "server,port" entries. True
    // with the chosen server and port; false when cancelled.
    virtual bool chooseServer(const QStringList &entries, QString &server, QString &port) = 0;
    // The modal "RPCBroker Debug Info" notice shown before the connect request.
    virtual void showDebugInfo(const QString &text) = 0;
    // The "Error Encountered" window (also used with other titles).
    virtual void showErrorWindow(const QString &text, const QString &title) = 0;
    // The wait cursor while a call blocks the user-interface thread, only
    // over the default cursor: true when it was put up, to be ended by endBusy.
    virtual bool beginBusy() = 0;
    virtual void endBusy() = 0;
};

// The installed windows; null when the program has none.
TBrokerWindows *brokerWindows();
// Installs the windows and returns the ones they replace.
std::unique_ptr<TBrokerWindows> installBrokerWindows(std::unique_ptr<TBrokerWindows> windows);

// Shorthands over the installed windows.
bool SignOnInteractive(TRPCBroker &broker);
bool SelectDivision(const QStringList &divisionReply, QString &divisionCode);
void ShowDebugInfo(const QString &text);
void ShowErrorWindow(const QString &text, const QString &title = QStringLiteral("Error Encountered"));
