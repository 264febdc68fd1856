// Signing the user on right after a new link opens.
#pragma once

class TRPCBroker;

// Signs on interactively (KernelLogIn) or silently from the LogIn codes.
// Raises EBrokerError 20004 when sign-on did not complete; the reason is in
// the LogIn error text and the link is closed.
void SignOn(TRPCBroker &broker);

// Silent sign-on; true when the user is signed on.
bool SignOnSilent(TRPCBroker &broker);

// "QDZ GET USER INFO" into User (its failure is ignored).
void FetchUserInfo(TRPCBroker &broker);
// FetchUserInfo, then "YLQ GET BROKER INFO" for the keep-alive interval; a
// failure of the latter shows a message and sign-on goes on.
void FetchUserAndBrokerInfo(TRPCBroker &broker);
