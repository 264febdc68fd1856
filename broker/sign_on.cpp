/*
 * Signs a user on over an open link by a run of RPCs: setup, then the codes, then the division
 * where there is one to choose. SignOn frames the run: it keeps a copy of the caller's call
 * set-up, signs on by window or silently, puts the set-up back and turns a failure into one
 * exception. The steps share the broker's Param and Results, read replies by line position with a
 * missing line as empty text, and leave the reason for a refusal in the LogIn error text.
 */
#include "broker/sign_on.h"

#include "broker/broker_windows.h"
#include "broker/dialog_service.h"
#include "broker/hash.h"
#include "broker/link.h"
#include "broker/rpc_broker.h"
#include "wire/error_names.h"

namespace {

QString line(const QStringList &lines, int index)
{
    return index < lines.size() ? lines.at(index) : QString();
}

// Runs an RPC with at most one literal parameter and returns its lines.
QStringList callLines(TRPCBroker &broker, const QString &remoteProcedure, const QString *literal = nullptr)
{
    // Param must be empty on entry, since only item 0 is written here and a leftover item 1 would
    // stay in the request. SignOn sees to that with setClearParameters(true).
    broker.setRemoteProcedure(remoteProcedure);
    if (literal != nullptr) {
        broker.Param()[0].Kind = TParamType::Literal;
        broker.Param()[0].Value = *literal;
    }
    broker.Call();
    return broker.Results();
}

QStringList callWith(TRPCBroker &broker, const QString &remoteProcedure, const QString &literal)
{
    return callLines(broker, remoteProcedure, &literal);
}

bool codesAccepted(TRPCBroker &broker, TTolvaneLogin &login)
{
    QStringList reply;
    bool accepted = false;
    switch (login.Mode()) {
    case lmAVCodes:
        reply = callWith(broker, QStringLiteral("QDZ AV CODE"),
                         Scramble(login.AccessCode() + QLatin1Char(';') + login.VerifyCode()));
        // Compares text, not numbers: "42" sorts after "0" and is accepted, while "0", "-1" and an
        // empty line are not. The accepted line is itself the user number.
        accepted = QString::compare(line(reply, 0), QStringLiteral("0")) > 0;
        if (accepted) {
            login.setUserNumber(line(reply, 0));
        }
        break;
    case lmAppHandle:
        reply = callWith(broker, QStringLiteral("QDZ AV CODE"), login.AppHandle());
        accepted = line(reply, 0).toInt() >= 1;
        break;
    case lmNTToken:
        break;
    }
    if (!accepted) {
        if (line(reply, 2) == QLatin1String("1")) {
            login.setErrorText(QStringLiteral("Expired Verify Code"));
        } else if (line(reply, 0) == QLatin1String("0")) {
            login.setErrorText(QStringLiteral("Invalid Access/Verify Codes"));
        } else {
            login.setErrorText(line(reply, 3));
        }
    }
    return accepted;
}

bool setDivision(TRPCBroker &broker, TTolvaneLogin &login, const QString &code)
{
    if (line(callWith(broker, QStringLiteral("QDZ DIVISION SET"), code), 0) == QLatin1String("1")) {
        return true;
    }
    login.setErrorText(QStringLiteral("Invalid Division"));
    return false;
}

bool chooseDivision(TRPCBroker &broker, TTolvaneLogin &login)
{
    if (login.PromptDivision()) {
        if (login.DivList().isEmpty()) {
            login.setDivList(callLines(broker, QStringLiteral("QDZ DIVISION GET")));
        }
        QString code;
        if (!SelectDivision(login.DivList(), code)) {
            login.setErrorText(QStringLiteral("Invalid Division"));
            return false;
        }
        if (!setDivision(broker, login, code)) {
            return false;
        }
        broker.User().Info4 = code;
        return true;
    }
    if (!login.Division().isEmpty()) {
        return setDivision(broker, login, login.Division());
    }
    login.setErrorText(QStringLiteral("No Division Selected"));
    return false;
}

} // namespace

bool SignOnSilent(TRPCBroker &broker)
{
    TTolvaneLogin &login = *broker.LogIn();
    try {
        const QStringList setup = callLines(broker, QStringLiteral("QDZ SIGNON SETUP"));
        // With "1" in the sixth line the codes and the division are skipped. The size test comes
        // first because at(5) needs six lines.
        if (setup.size() >= 6 && setup.at(5) == QLatin1String("1")) {
            FetchUserInfo(broker);
            return true;
        }
        if (!codesAccepted(broker, login)) {
            return false;
        }
        const QStringList divisions = callLines(broker, QStringLiteral("QDZ DIVISION GET"));
        // An empty or non-numeric first line converts to 0 and counts as no division; sign-on then
        // succeeds without FetchUserInfo.
        if (line(divisions, 0).toInt() < 1) {
            login.setMultiDivision(false);
            return true;
        }
        login.setDivList(divisions);
        login.setMultiDivision(true);
        if (!chooseDivision(broker, login)) {
            return false;
        }
        FetchUserInfo(broker);
        return true;
    } catch (const EBrokerError &e) {
        // Every failure says why: the step that failed and what went wrong.
        login.setErrorText(e.Action.isEmpty() ? e.ErrorName : e.Action + QStringLiteral(": ") + e.ErrorName);
        return false;
    } catch (const std::exception &e) {
        login.setErrorText(QString::fromLocal8Bit(e.what()));
        return false;
    }
}

void FetchUserInfo(TRPCBroker &broker)
{
    try {
        const QStringList lines = callLines(broker, QStringLiteral("QDZ GET USER INFO"));
        broker.User().fillFrom(lines);
    } catch (const EBrokerError &) {
        // A short or failed reply fills User as far as it goes.
    }
}

void FetchUserAndBrokerInfo(TRPCBroker &broker)
{
    FetchUserInfo(broker);
    try {
        const QStringList lines = callLines(broker, QStringLiteral("YLQ GET BROKER INFO"));
        if (!lines.isEmpty()) {
            // Text that is not a number is passed on as 0; an empty reply leaves the interval
            // alone.
            broker.setKeepAliveBase(lines.first().toInt());
        }
    } catch (const EBrokerError &e) {
        showMessage(QStringLiteral("A problem was encountered getting Broker information.  ") + e.message(),
                    TMsgKind::Plain);
    }
}

void SignOn(TRPCBroker &broker)
{
    // Copied before the flags change, because setClearParameters(true) empties Param at once and
    // would take the caller's parameters with it.
    const TParams savedParam(broker.Param());
    const QString savedProcedure = broker.RemoteProcedure();
    const QString savedVersion = broker.RpcVersion();
    const bool savedClearParameters = broker.ClearParameters();
    const bool savedClearResults = broker.ClearResults();
    const bool savedKernelLogIn = broker.KernelLogIn();
    broker.setClearParameters(true);
    broker.setClearResults(true);

    bool signedOn = false;
    try {
        signedOn = broker.KernelLogIn() ? SignOnInteractive(broker) : SignOnSilent(broker);
    } catch (const std::exception &) {
        // Swallowed so that the restoring below also runs after a failure; callers get the
        // exception raised at the end instead.
        signedOn = false;
    }

    // The flags go back before the contents: a saved ClearParameters of true empties Param again,
    // so Assign has to come after it.
    broker.setClearParameters(savedClearParameters);
    broker.setClearResults(savedClearResults);
    broker.setResults({});
    broker.Param().Assign(savedParam);
    broker.setRemoteProcedure(savedProcedure);
    broker.setRpcVersion(savedVersion);
    broker.setKernelLogIn(savedKernelLogIn);

    if (!signedOn) {
        // By now the call set-up is the caller's again and the link is closed, so OnFailedLogin
        // runs in that state and can read the reason from the LogIn error text before the
        // exception leaves.
        CloseLinkQuietly(broker.SocketHandle());
        TTolvaneLogin &login = *broker.LogIn();
        if (login.OnFailedLogin) {
            login.OnFailedLogin(login);
        }
        throw EBrokerError::fromCode(QString(), wire::kSignOnNotCompleted);
    }
}
