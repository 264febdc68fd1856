/*
 * Finds the agent program, first in the folder from the machine setting and otherwise on the
 * search path, and starts it detached.
 */
#include "broker/client_agent.h"

#include "broker/utilities.h"

#include <QDir>
#include <QProcess>
#include <QStandardPaths>

namespace {

const QString kAgentName = QStringLiteral("Trivox.Exe");

QString agentProgram()
{
    const QString folder = ReadRegData(TRegRoot::Machine, kBrokerKey, QStringLiteral("BrokerDr"));
    // A configured folder wins without a check that the program is there; the path search runs
    // only when the setting is empty.
    if (!folder.isEmpty()) {
        return QDir(folder).filePath(kAgentName);
    }
    return QStandardPaths::findExecutable(kAgentName);
}

} // namespace

void StartClientAgent()
{
    const QString program = agentProgram();
    if (program.isEmpty()) {
        return;
    }
    // Whether it starts does not matter to the connection.
    QProcess::startDetached(program, {});
}
