// Single sign-on through an authentication proxy, as the sign-on set-up
// uses it.
#pragma once

#include <QStringList>

class TRPCBroker;

// Runs single sign-on over the proxy servers listed from line 7 of the
// "QDZ SIGNON SETUP" reply (lines counted from 1), including what follows it:
// the error message, the confirmation window and the sign-on message. True
// when the user is signed on without codes; false when the sign-on window
// must follow.
bool RunSingleSignOn(TRPCBroker &broker, const QStringList &setupReply);

// After a successful sign-on with codes: sends the pending mapping token, if
// one is kept, and reports the outcome.
void SendPendingMapping(TRPCBroker &broker);
