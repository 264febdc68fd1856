// Single sign-on: a token from an authentication proxy instead of codes.
#include "broker/windows/single_sign_on.h"

#include "broker/auth_proxy.h"
#include "broker/dialog_service.h"
#include "broker/rpc_broker.h"
#include "broker/server_list.h"
#include "broker/sign_on.h"
#include "broker/utilities.h"
#include "broker/windows/signon_msg.h"
#include "broker/windows/signon_widgets.h"
#include "broker/windows/sso_windows.h"

namespace {

// Kept from the proxy's answer until the next sign-on with codes.
QString g_pendingMappingToken;

QString errorText(const std::exception_ptr &error)
{
    // Rethrowing sorts the stored exception by type. The pointer must not be null, which holds for
    // callers that pass std::current_exception() from inside a handler.
    try {
        std::rethrow_exception(error);
    } catch (const EAuthProxyException &e) {
        return e.message();
    } catch (const EBrokerError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

bool quiet(const TRPCBroker &broker)
{
    return broker.ShowErrorMsgs() == semQuiet;
}

// Piece 1 as a number; an answer without one counts as a failure.
int answerCode(const QString &answer)
{
    bool ok = false;
    const int code = Piece(answer, QStringLiteral("^"), 1).toInt(&ok);
    return ok ? code : -1;
}

QString askProxy(TRPCBroker &broker, const QString &proxyServer, std::chrono::milliseconds waitLimit)
{
    auto api = std::make_shared<TAPi>(ResolveAddress(broker.Server()), broker.ListenerPort());
    api->setAPServer(proxyServer);
    // Shaped like a proxy's answer with code -1, so a timeout is collected as a failure in
    // firstAnswer with no special case.
    const QString preset = QStringLiteral("-1^Unable to get response from AuthenicationProxy Server ") +
                           proxyServer + QStringLiteral(" before timeout.");
    // The lambda holds its own share of the api object, because a request abandoned at the limit
    // can still be running on its thread after this function has returned.
    return WaitForProxyAnswer(
        proxyServer, preset, [api] { return api->GetToken(); }, !quiet(broker), waitLimit);
}

// Returns true or throws; a refusal never comes back as false. The first call hands over the
// token, the second asks the server who is now signed on.
bool signOnWithToken(TRPCBroker &broker, const QString &token)
{
    broker.setClearParameters(true);
    broker.setClearResults(true);
    QStringList reply;
    try {
        reply = CallSignonRpc(broker, QStringLiteral("JARW SIGNON SETUP"), {token});
    } catch (const EBrokerError &error) {
        throw EAuthProxyException(QStringLiteral("Error authenticating with token to Tolvane server ") +
                                  broker.Server() + QStringLiteral(" at port ") +
                                  QString::number(broker.ListenerPort()) + QStringLiteral(" - ") +
                                  error.message());
    }
    // value() gives an empty string past the end, so a reply of fewer than three lines counts as a
    // refusal too.
    if (reply.value(2).isEmpty()) {
        throw EAuthProxyException(QStringLiteral("Signon Setup via Proxy failed - token not accepted"));
    }
    const QStringList details = CallSignonRpc(broker, QStringLiteral("JARW GET SIGNON DETAILS"));
    const QString user = details.value(0);
    // A missing first line and "0" both mean that no user is signed on.
    if (!user.isEmpty() && user != QLatin1String("0")) {
        return true;
    }
    throw EAuthProxyException(QStringLiteral("Signon Setup via Proxy to system ") + broker.Server() +
                              QStringLiteral(" failed - ") + details.value(3) +
                              QStringLiteral(" - Error establishing environment"));
}

// Asks each proxy in turn until one answers with a code of 0 or more.
QString firstAnswer(TRPCBroker &broker, const QStringList &setupReply, QStringList &errors,
                    std::chrono::milliseconds waitLimit)
{
    QString answer;
    // Index 6 is the seventh line. A reply of six lines or fewer skips the loop and leaves both
    // the answer and the errors empty.
    for (int line = 6; line < setupReply.size(); ++line) {
        try {
            answer = askProxy(broker, setupReply.at(line), waitLimit);
        } catch (...) {
            errors << errorText(std::current_exception());
            continue;
        }
        if (answerCode(answer) < 0) {
            errors << answer;
        } else {
            // Earlier failures no longer matter once a proxy has answered, and RunSingleSignOn
            // takes any error left in the list as overall failure.
            errors.clear();
            break;
        }
    }
    // When all proxies failed this is the last failing answer, or empty if each of them threw. Its
    // code is below 0, so useAnswer does nothing with it.
    return answer;
}

// True when signed on with the proxy's token.
bool useAnswer(TRPCBroker &broker, const QString &answer)
{
    // In "0^^token^account" piece 1 is the code, piece 3 the token and piece 4 the account; piece
    // 2 is not used here.
    const int code = answerCode(answer);
    const QString account = Piece(answer, QStringLiteral("^"), 4);
    const QString token = Piece(answer, QStringLiteral("^"), 3);
    if (code == 0) {
        return signOnWithToken(broker, token);
    }
    // Code 1 leads to the offer to map the account. Accepting only keeps the token for
    // SendPendingMapping; the result stays false, since the user must still sign on with codes.
    if (code == 1 && !quiet(broker)) {
        TfrmConfirmMapping window(account);
        if (dialogs().runModal(window) == QDialog::Accepted) {
            g_pendingMappingToken = token;
        }
    }
    return false;
}

// The user confirms who is being signed on, then reads the introduction.
bool confirmSignOn(TRPCBroker &broker)
{
    if (quiet(broker)) {
        return true;
    }
    // Comes before the window is built, which takes the user's name from broker.User().
    FetchUserInfo(broker);
    QString account = OperatingSystemAccount();
    if (account.isEmpty()) {
        account = QStringLiteral("No Username found");
    }
    TfrmESSOConf window(broker.User().Info2, account);
    if (dialogs().runModal(window) != QDialog::Accepted) {
        g_pendingMappingToken.clear();
        return false;
    }
    ShowSignonMessage(CallSignonRpc(broker, QStringLiteral("QDZ INTRO MSG")));
    return true;
}

} // namespace

bool RunSingleSignOn(TRPCBroker &broker, const QStringList &setupReply, std::chrono::milliseconds waitLimit)
{
    // Works in two stages, getting and using an answer and then confirming it. An exception in
    // either stage ends as false, with a message unless the broker is quiet.
    QStringList errors;
    bool signedOn = false;
    try {
        const QString answer = firstAnswer(broker, setupReply, errors, waitLimit);
        // An empty answer with no errors means no proxy was listed; the function then returns
        // false without showing anything.
        signedOn = !answer.isEmpty() && useAnswer(broker, answer);
    } catch (...) {
        if (!quiet(broker)) {
            showMessage(QStringLiteral("Error Encountered during ESSO Signon: ") +
                            errorText(std::current_exception()),
                        TMsgKind::Error);
        }
        signedOn = false;
    }
    // Errors remain only if no proxy gave a usable answer, so they are shown together in one
    // message.
    if (!errors.isEmpty()) {
        if (!quiet(broker)) {
            QString text = QStringLiteral("Unable to Login via ESSO  ");
            for (const QString &error : errors) {
                text += error + QStringLiteral("    ");
            }
            showMessage(text, TMsgKind::Error);
        }
        return false;
    }
    if (!signedOn) {
        return false;
    }
    try {
        return confirmSignOn(broker);
    } catch (...) {
        if (!quiet(broker)) {
            showMessage(QStringLiteral("Error Encountered during ESSO Signon: ") +
                            errorText(std::current_exception()),
                        TMsgKind::Error);
        }
        return false;
    }
}

bool RunSingleSignOn(TRPCBroker &broker, const QStringList &setupReply)
{
    // The limit holds for each proxy separately: two that stay silent take about 20 seconds.
    return RunSingleSignOn(broker, setupReply, kProxyWaitLimit);
}

void SendPendingMapping(TRPCBroker &broker)
{
    if (g_pendingMappingToken.isEmpty()) {
        return;
    }
    const QString token = g_pendingMappingToken;
    // Cleared before the call, so a token is sent at most once even when the call throws.
    g_pendingMappingToken.clear();
    QStringList reply;
    QString reason;
    try {
        reply = CallSignonRpc(broker, QStringLiteral("JARW TOKEN"), {token});
        reason = reply.value(1);
    } catch (...) {
        // The sign-on with codes stands; only the mapping failed.
        reason = errorText(std::current_exception());
    }
    // The mapping has been sent by now; a quiet broker only skips the report.
    if (quiet(broker)) {
        return;
    }
    // An empty reply (a failed call) is no mapping.
    const QString mapped = reply.value(0);
    if (!mapped.isEmpty() && mapped != QLatin1String("0")) {
        showMessage(
            QStringLiteral("Your NT account has been mapped to your Tolvane account - you will not be "
                           "prompted for Tolvane signon information for this system in the future"),
            TMsgKind::Information);
    } else {
        showMessage(QStringLiteral("Could not map NT account to Tolvane account - ") + reason,
                    TMsgKind::Error);
    }
}
