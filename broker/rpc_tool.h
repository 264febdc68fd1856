// tolvane-rpc: runs one RPC from the command line and prints its reply lines.
#pragma once

#include "broker/rpc_broker.h"

#include <QStringList>

#include <functional>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <string_view>

// A command line that cannot be run; the text says why.
class EUsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct TRpcToolOptions
{
    QString server;
    int port = 0;
    QString rpcVersion = QStringLiteral("0");
    QString context;
    QString division; // station number, for users with several divisions
    bool trace = false;
    QString remoteProcedure;
    TParams params;
};

// Parses the arguments after the program name. Throws EUsageError.
TRpcToolOptions ParseRpcToolArguments(const QStringList &arguments);

// Fills params from the --params-json array. Throws EUsageError.
void ParseParamsJson(const QByteArray &json, TParams &params);

// Asks for a code; echo is off on a terminal. Empty when none was given.
using TCodePrompt = std::function<QString(const char *prompt)>;
QString PromptWithoutEcho(const char *prompt);

// Signs on with TOLVANE_ACCESS / TOLVANE_VERIFY (else the prompt), runs the
// RPC and prints the lines on out; errors go to err. Returns the exit code.
// The server's texts in errors are always printed with control characters
// escaped, the reply lines only when out is a terminal (a pipe gets them as
// they are).
int RunRpcTool(const QStringList &arguments, std::ostream &out, std::ostream &err,
               const TCodePrompt &prompt = PromptWithoutEcho, bool outIsTerminal = false);

// Printable form of raw protocol bytes: \xNN for control and non-ASCII bytes.
std::string EscapeBytes(std::string_view bytes);
