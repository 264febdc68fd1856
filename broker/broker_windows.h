// The broker's windows that the link and the sign-on code call into:
// the interactive sign-on, the division choice, the debug notice and the
// error window. Implemented beside the windows themselves.
#pragma once

#include <QString>
#include <QStringList>

class TRPCBroker;

// Interactive sign-on (set-up call, sign-on window, verify-code change,
// user details, division choice). True when the user is signed on; on
// failure the reason is in the broker's LogIn error text.
bool SignOnInteractive(TRPCBroker &broker);

// Shows the division window over a "QDZ DIVISION GET" reply (line 1 the
// count, then one division a line). True with the chosen division code.
bool SelectDivision(const QStringList &divisionReply, QString &divisionCode);

// The modal "RPCBroker Debug Info" notice shown before the connect request.
void ShowDebugInfo(const QString &text);

// The "Error Encountered" window (also used with other titles).
void ShowErrorWindow(const QString &text, const QString &title = QStringLiteral("Error Encountered"));
