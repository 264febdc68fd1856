/*
 * Runs the start-up calls on a broker the caller owns: connect, read the user's information, open
 * the option. ConnectToServer settles server and port before it touches the broker, and passes
 * each failure to report(), whose answer matters only where a further check exists. The other two
 * steps work on the connected broker and end the program on failure, save for a broker error that
 * OpenOption may hand on to its caller.
 */
#include "start_up/connect_steps.h"

#include "broker/broker_error.h"
#include "broker/dialog_service.h"
#include "broker/rpc_broker.h"
#include "broker/server_list.h"
#include "broker/utilities.h"
#include "shell/command_line.h"

namespace {

// Shows the failure's message, or ends the program with it; true when the
// step goes on to its next check.
bool report(const TStartUpFailure &failure, const QString &text)
{
    if (failure.then == TAfterFailure::EndProgram) {
        showMessageAndExit(text);
    }
    showMessage(text, TMsgKind::Error);
    return failure.then == TAfterFailure::NextCheck;
}

QString piece(const QStringList &lines, int line, int number)
{
    // QStringList::value gives an empty string for an index past the end, so a short reply reads
    // as empty fields where at() would be out of range.
    return Piece(lines.value(line), QStringLiteral("^"), number);
}

} // namespace

std::optional<TServerAddress> ConnectToServer(TRPCBroker &broker, const QString &server, const QString &port,
                                              const TConnectFailures &failures)
{
    TServerAddress chosen{server, port};
    if (server.isEmpty() || port.isEmpty()) {
        // The list edits a copy; when it returns 2 the copy is dropped and the values passed in
        // stand, so a missing one is caught by the check below.
        TServerAddress listed{server, port};
        if (ChooseServer(listed.server, listed.port) != 2) {
            chosen = listed;
        }
    }
    if (chosen.server.isEmpty() || chosen.port.isEmpty()) {
        // The answer is ignored here: without a server and port there is nothing left to check, so
        // NextCheck stops as well.
        report(failures.noServer, failures.noServer.message);
        return std::nullopt;
    }
    const std::optional<int> portNumber = ReadPortNumber(chosen.port);
    if (!portNumber) {
        report(failures.badPort, failures.badPort.message.arg(chosen.port));
        return std::nullopt;
    }
    broker.setServer(chosen.server);
    broker.setListenerPort(*portNumber);
    try {
        broker.setConnected(true);
    } catch (const EBrokerError &) {
        // False for StopStartUp. With NextCheck the broker is disconnected and the check below
        // decides, which can show a second message.
        if (!report(failures.connectRaised, failures.connectRaised.message)) {
            return std::nullopt;
        }
        broker.setConnected(false);
    }
    if (!broker.Connected()) {
        report(failures.notConnected, failures.notConnected.message);
        return std::nullopt;
    }
    return chosen;
}

QString TUserInformation::userNumber() const
{
    return piece(lines, 0, 1);
}

QString TUserInformation::name() const
{
    return piece(lines, 1, 1);
}

QString TUserInformation::division() const
{
    return piece(lines, 3, 1);
}

QString TUserInformation::stationNumber() const
{
    return piece(lines, 3, 3);
}

QString TUserInformation::valueForTransmission() const
{
    return piece(lines, 5, 1);
}

TUserInformation ReadUserInformation(TRPCBroker &broker, const QString &callFailed)
{
    try {
        broker.setRemoteProcedure(QStringLiteral("QDZ GET USER INFO"));
        broker.Call();
    } catch (const EBrokerError &) {
        showMessageAndExit(callFailed);
    }
    return TUserInformation{broker.Results()};
}

void OpenOption(TRPCBroker &broker, const QString &option, const TOptionFailures &failures)
{
    bool allowed = false;
    try {
        allowed = broker.CreateContext(option);
    } catch (const EBrokerError &) {
        // Without a text for this case the bare throw passes on the same exception, its type kept.
        if (!failures.raised) {
            throw;
        }
        showMessageAndExit(*failures.raised);
    }
    if (!allowed) {
        showMessageAndExit(failures.refused);
    }
}
