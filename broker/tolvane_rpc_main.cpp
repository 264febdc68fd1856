// tolvane-rpc: one RPC against a server, from the command line.
#include "broker/rpc_tool.h"
#include "platform/platform.h"

#include <QCoreApplication>

#include <iostream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return RunRpcTool(arguments, std::cout, std::cerr, PromptWithoutEcho,
                      platform::isTerminal(platform::StandardStream::Output));
}
