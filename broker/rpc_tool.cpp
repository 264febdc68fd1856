/*
 * Turns a command line into one server call and prints the reply. Parsing comes first and touches
 * no network: the options, the procedure name and its parameters, given as short words or as a
 * JSON array, are gathered in one TRpcToolOptions, and a mistake is thrown as EUsageError.
 * RunRpcTool answers that with the usage text and exit code 2. Otherwise it signs a broker on,
 * sets the context if one was asked for, and then hands over the procedure and parameters for the
 * call. A broker failure or a refused context gives exit code 1.
 */
#include "broker/rpc_tool.h"

#include "broker/link.h"
#include "broker/utilities.h"
#include "platform/platform.h"
#include "wire/error_names.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

const char *const kUsage =
    "usage: tolvane-rpc -s HOST -p PORT [--version V] [--context OPTION] [--division STATION]\n"
    "                   [--trace] [--params-json JSON] RPC [PARAM...]\n"
    "  PARAM     TEXT (literal), ref:TEXT (reference), list:SUB=VALUE[,SUB=VALUE...] (list)\n"
    "  STATION   the station number of the division to sign on to; needed when the\n"
    "            user has several divisions\n"
    "  The codes come from TOLVANE_ACCESS and TOLVANE_VERIFY, else from a prompt.\n";

// Leaves i on the value, so the caller's own ++i steps past it. The value is not examined, so it
// may begin with a dash.
QString takeValue(const QStringList &arguments, int &i)
{
    if (i + 1 >= arguments.size()) {
        throw EUsageError("option " + arguments.at(i).toStdString() + " needs a value");
    }
    return arguments.at(++i);
}

// Every comma separates entries, so a value that contains one has to come through --params-json. A
// repeated subscript keeps its first position and takes the later value: "A=1,B=2,A=3" gives A=3,
// then B=2.
void addListEntries(const QString &text, TParamRecord &record)
{
    // Splitting an empty text would yield one empty entry, which the check below refuses.
    // Returning here lets "list:" stand for a list without entries.
    if (text.isEmpty()) {
        return;
    }
    for (const QString &entry : text.split(QLatin1Char(','))) {
        const qsizetype equals = entry.indexOf(QLatin1Char('='));
        // Refuses both a missing "=" (-1) and an empty subscript (0). Only the first "=" divides,
        // so "A=B=C" stores "B=C" under A, and "A=" stores an empty value.
        if (equals <= 0) {
            throw EUsageError("list entry \"" + entry.toStdString() + "\" is not SUB=VALUE");
        }
        record.Mult[entry.left(equals)] = entry.mid(equals + 1);
    }
}

// The prefixes are matched exactly, case included. A literal that itself starts with "ref:" or
// "list:" can only be given through --params-json.
void addShortParam(const QString &text, TParamRecord &record)
{
    if (text.startsWith(QLatin1String("ref:"))) {
        record.Kind = TParamType::Reference;
        record.Value = text.mid(4);
    } else if (text.startsWith(QLatin1String("list:"))) {
        record.Kind = TParamType::List;
        addListEntries(text.mid(5), record);
    } else {
        record.Kind = TParamType::Literal;
        record.Value = text;
    }
}

// A missing key arrives as an undefined value and is refused here too. Numbers are not converted:
// 5 has to be written "5".
QString jsonText(const QJsonValue &value, const char *what)
{
    if (!value.isString()) {
        throw EUsageError(std::string("--params-json: ") + what + " must be a string");
    }
    return value.toString();
}

void addJsonParam(const QJsonValue &item, TParamRecord &record)
{
    if (!item.isObject()) {
        throw EUsageError("--params-json: every parameter must be an object");
    }
    const QJsonObject object = item.toObject();
    const QString kind = jsonText(object.value(QLatin1String("kind")), "\"kind\"");
    if (kind == QLatin1String("literal") || kind == QLatin1String("reference")) {
        record.Kind = kind == QLatin1String("literal") ? TParamType::Literal : TParamType::Reference;
        record.Value = jsonText(object.value(QLatin1String("value")), "\"value\"");
        return;
    }
    if (kind != QLatin1String("list")) {
        throw EUsageError("--params-json: unknown kind \"" + kind.toStdString() + "\"");
    }
    record.Kind = TParamType::List;
    const QJsonValue entries = object.value(QLatin1String("entries"));
    // A list may leave out "entries" and is then empty, since toArray() of an undefined value has
    // no elements. An explicit null is refused.
    if (!entries.isArray() && !entries.isUndefined()) {
        throw EUsageError("--params-json: \"entries\" must be an array");
    }
    for (const QJsonValue &entry : entries.toArray()) {
        const QJsonArray pair = entry.toArray();
        if (!entry.isArray() || pair.size() != 2) {
            throw EUsageError("--params-json: every entry must be [subscript, value]");
        }
        record.Mult[jsonText(pair.at(0), "a subscript")] = jsonText(pair.at(1), "a value");
    }
}

// The stations a failed sign-on offered ("QDZ DIVISION GET": the count, then entry^name^station^default).
std::string offeredDivisions(const QStringList &divList)
{
    std::string text;
    // Starts at 1 because the first line holds the count. Sections count from 0, so
    // "1^NORTH^500^1" is shown as "500 (NORTH)"; a line without a station is skipped.
    for (qsizetype i = 1; i < divList.size(); ++i) {
        const QString station = divList.at(i).section(QLatin1Char('^'), 2, 2);
        if (!station.isEmpty()) {
            text += (text.empty() ? "" : ", ") + ForTerminal(station) + " (" +
                    ForTerminal(divList.at(i).section(QLatin1Char('^'), 1, 1)) + ")";
        }
    }
    return text;
}

// The broker's reason stays as it is; this only says what to do about it.
void printDivisionHint(const TTolvaneLogin &login, std::ostream &err)
{
    const std::string offered = offeredDivisions(login.DivList());
    // The hint depends on the exact error text; with any other text nothing is printed.
    if (login.ErrorText() == QLatin1String("No Division Selected")) {
        err << "tolvane-rpc: this user has several divisions; use --division STATION to choose one";
    } else if (login.ErrorText() == QLatin1String("Invalid Division")) {
        err << "tolvane-rpc: the server did not accept that division for this user; use --division "
               "with one of the user's stations";
    } else {
        return;
    }
    err << (offered.empty() ? std::string(".") : ": " + offered) << '\n';
}

// A variable that is set but empty counts as unset and leads to the prompt.
QString code(const char *variable, const char *prompt, const TCodePrompt &ask)
{
    const QString fromEnvironment = qEnvironmentVariable(variable);
    return fromEnvironment.isEmpty() ? ask(prompt) : fromEnvironment;
}

} // namespace

// Items are stored by position and params is not cleared first, so callers pass an empty list.
// When a later item is refused, the earlier ones are already stored.
void ParseParamsJson(const QByteArray &json, TParams &params)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        throw EUsageError("--params-json: " + error.errorString().toStdString());
    }
    if (!document.isArray()) {
        throw EUsageError("--params-json: expected an array of parameters");
    }
    const QJsonArray items = document.array();
    for (int i = 0; i < items.size(); ++i) {
        addJsonParam(items.at(i), params[i]);
    }
}

TRpcToolOptions ParseRpcToolArguments(const QStringList &arguments)
{
    TRpcToolOptions options;
    // Kept apart from the parameter count so that even an empty array "[]" rules out parameters on
    // the command line.
    bool haveJson = false;
    int i = 0;
    // Options end at the first argument that is not one, the procedure name. What follows is
    // parameters, so "-5" after the name is a literal; a lone "-" also ends the options.
    for (; i < arguments.size(); ++i) {
        const QString &argument = arguments.at(i);
        if (argument == QLatin1String("-s")) {
            options.server = takeValue(arguments, i);
        } else if (argument == QLatin1String("-p")) {
            bool ok = false;
            options.port = takeValue(arguments, i).toInt(&ok);
            if (!ok || options.port < 1 || options.port > 65535) {
                throw EUsageError("-p needs a port from 1 to 65535");
            }
        } else if (argument == QLatin1String("--version")) {
            options.rpcVersion = takeValue(arguments, i);
        } else if (argument == QLatin1String("--context")) {
            options.context = takeValue(arguments, i);
        } else if (argument == QLatin1String("--division")) {
            options.division = takeValue(arguments, i);
            // An empty station would look the same as no --division at all.
            if (options.division.isEmpty()) {
                throw EUsageError("--division needs a station number");
            }
        } else if (argument == QLatin1String("--trace")) {
            options.trace = true;
        } else if (argument == QLatin1String("--params-json")) {
            ParseParamsJson(takeValue(arguments, i).toUtf8(), options.params);
            haveJson = true;
        } else if (argument.startsWith(QLatin1Char('-')) && argument.size() > 1) {
            throw EUsageError("unknown option " + argument.toStdString());
        } else {
            break;
        }
    }
    // Port 0 can only mean that -p was absent, since the range check above refuses it.
    if (options.server.isEmpty() || options.port == 0) {
        throw EUsageError("-s HOST and -p PORT are required");
    }
    if (i >= arguments.size()) {
        throw EUsageError("no RPC named");
    }
    options.remoteProcedure = arguments.at(i++);
    if (haveJson && i < arguments.size()) {
        throw EUsageError("give the parameters either with --params-json or on the command line");
    }
    for (int index = 0; i < arguments.size(); ++i, ++index) {
        addShortParam(arguments.at(i), options.params[index]);
    }
    return options;
}

QString PromptWithoutEcho(const char *prompt)
{
    // Prompt and newline go to the error stream, which keeps standard output for the reply lines.
    // With piped input neither is written.
    const bool terminal = platform::isTerminal(platform::StandardStream::Input);
    if (terminal) {
        std::cerr << prompt << std::flush;
    }
    std::string text;
    {
        const platform::EchoOff silent;
        std::getline(std::cin, text);
    }
    // The user's Enter was not echoed, so the line is ended here.
    if (terminal) {
        std::cerr << '\n';
    }
    return QString::fromStdString(text);
}

std::string EscapeBytes(std::string_view bytes)
{
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        // A plain char may be negative from 0x80 up and would index outside the digit table. As
        // unsigned, 0xe9 gives digits 14 and 9, written "\xe9".
        const auto u = static_cast<unsigned char>(c);
        // Doubled so that a backslash in the data cannot be mistaken for the start of an escape.
        if (c == '\\') {
            out += "\\\\";
        } else if (u >= 0x20 && u < 0x7f) {
            out += c;
        } else {
            out += "\\x";
            out += kHex[u >> 4];
            out += kHex[u & 0xf];
        }
    }
    return out;
}

int RunRpcTool(const QStringList &arguments, std::ostream &out, std::ostream &err, const TCodePrompt &prompt,
               bool outIsTerminal)
{
    TRpcToolOptions options;
    try {
        options = ParseRpcToolArguments(arguments);
    } catch (const EUsageError &e) {
        err << "tolvane-rpc: " << e.what() << '\n' << kUsage;
        return 2;
    }
    // Installed before the broker exists, so the sign-on traffic is traced as well.
    if (options.trace) {
        SetLinkTrace([&err](TTraceDirection direction, std::string_view bytes) {
            err << (direction == TTraceDirection::Sent ? "> " : "< ") << EscapeBytes(bytes) << '\n';
        });
    }
    // The trace is process-wide and refers to err, so it must not outlive this call; the
    // destructor removes it on every way out. Being declared before the broker, it is destroyed
    // after it.
    struct TraceOff
    {
        ~TraceOff() { SetLinkTrace({}); }
    } traceOff;

    TRPCBroker broker;
    broker.setServer(options.server);
    broker.setListenerPort(options.port);
    broker.setKernelLogIn(false);
    broker.LogIn()->setMode(lmAVCodes);
    broker.LogIn()->setAccessCode(code("TOLVANE_ACCESS", "Access code: ", prompt));
    broker.LogIn()->setVerifyCode(code("TOLVANE_VERIFY", "Verify code: ", prompt));
    broker.LogIn()->setDivision(options.division);
    // No OnCallFailure is set and ShowErrorMsgs keeps its default semRaise, so connect and call
    // failures arrive here as exceptions.
    try {
        broker.setConnected(true);
        if (!options.context.isEmpty() && !broker.CreateContext(options.context)) {
            err << "tolvane-rpc: the option " << options.context.toStdString() << " was not granted\n";
            return 1;
        }
        broker.setRpcVersion(options.rpcVersion);
        broker.setRemoteProcedure(options.remoteProcedure);
        broker.Param().Assign(options.params);
        broker.Call();
    } catch (const EBrokerError &e) {
        // LastErrorText is preferred because it can also carry the sign-on's own error text.
        const QString text = broker.LastErrorText().isEmpty() ? e.message() : broker.LastErrorText();
        err << "tolvane-rpc: " << ForTerminal(text) << '\n';
        if (e.Code == wire::kSignOnNotCompleted) {
            printDivisionHint(*broker.LogIn(), err);
        }
        return 1;
    }
    for (const QString &line : broker.Results()) {
        out << (outIsTerminal ? ForTerminal(line) : line.toStdString()) << '\n';
    }
    // The reply is handed on before the disconnect, so a reader does not wait for the link to
    // close.
    out.flush();
    broker.setConnected(false);
    return 0;
}
