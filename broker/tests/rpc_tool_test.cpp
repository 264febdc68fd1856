// tolvane-rpc: argument forms, runs against the scripted peer and, for the
// division choice, against the reference server.
#include "broker/rpc_tool.h"
#include "broker/tests/broker_test_support.h"
#include "wire/text.h"

#include <QProcess>

#if __has_include("server/testing/test_server.h")
#include "server/testing/test_server.h"
#define TOLVANE_HAVE_TEST_SERVER 1
#endif

#include <sstream>

namespace {

// Runs the tool in-process against the scripted peer and captures both of its streams. The codes
// travel through environment variables, which are process-wide, so the destructor unsets them
// again to keep them out of later tests.
class RpcToolTest : public BrokerTest
{
protected:
    RpcToolTest()
    {
        qputenv("TOLVANE_ACCESS", "ACCESS1");
        qputenv("TOLVANE_VERIFY", "VERIFY1");
    }
    ~RpcToolTest() override
    {
        qunsetenv("TOLVANE_ACCESS");
        qunsetenv("TOLVANE_VERIFY");
    }

    // Puts the peer's address in front, so a test passes only its options, the procedure name and
    // the parameters. Both streams are emptied first, so checks see the latest run alone;
    // m_prompts is left as it is and adds up over the runs of a test.
    int run(QStringList arguments, bool outIsTerminal = false)
    {
        arguments = QStringList{QStringLiteral("-s"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                                QString::number(m_peer.port())} +
                    arguments;
        m_out.str({});
        m_err.str({});
        return RunRpcTool(
            arguments, m_out, m_err,
            [this](const char *prompt) {
                // Noting the prompt and handing back a null string keeps a run without codes from
                // waiting for keyboard input, and lets a test count how often it was asked.
                m_prompts.push_back(prompt);
                return QString();
            },
            outIsTerminal);
    }

    std::ostringstream m_out;
    std::ostringstream m_err;
    std::vector<std::string> m_prompts;
};

const QStringList kHost = {QStringLiteral("-s"), QStringLiteral("h"), QStringLiteral("-p"),
                           QStringLiteral("9200")};

} // namespace

TEST(RpcToolArguments, ShortFormsAndJson)
{
    // A bare word becomes a literal, ref: a reference and list: a list of comma-separated pairs. A
    // pair splits at its first equals sign, so B=x=y stores x=y under B. A list: with nothing
    // after it is an empty list, not an error.
    TRpcToolOptions options = ParseRpcToolArguments(
        kHost + QStringList{QStringLiteral("--version"), QStringLiteral("1"), QStringLiteral("--division"),
                            QStringLiteral("500"), QStringLiteral("LMK LISTER"), QStringLiteral("plain"),
                            QStringLiteral("ref:NAME"), QStringLiteral("list:A=1,B=x=y"),
                            QStringLiteral("list:")});
    EXPECT_EQ(options.server, QStringLiteral("h"));
    EXPECT_EQ(options.port, 9200);
    EXPECT_EQ(options.rpcVersion, QStringLiteral("1"));
    EXPECT_EQ(options.division, QStringLiteral("500"));
    EXPECT_EQ(options.remoteProcedure, QStringLiteral("LMK LISTER"));
    ASSERT_EQ(options.params.Count(), 4);
    EXPECT_EQ(options.params[0].Kind, TParamType::Literal);
    EXPECT_EQ(options.params[0].Value, QStringLiteral("plain"));
    EXPECT_EQ(options.params[1].Kind, TParamType::Reference);
    EXPECT_EQ(options.params[1].Value, QStringLiteral("NAME"));
    EXPECT_EQ(options.params[2].Kind, TParamType::List);
    EXPECT_EQ(options.params[2].Mult.value(QStringLiteral("B")), QStringLiteral("x=y"));
    EXPECT_EQ(options.params[3].Kind, TParamType::List);
    EXPECT_EQ(options.params[3].Mult.Count(), 0);

    // The JSON form exists for values that the short forms would misread: a literal may begin with
    // ref:, and list entries may hold the comma and equals sign that list: uses as separators.
    options = ParseRpcToolArguments(
        kHost + QStringList{QStringLiteral("--params-json"),
                            QStringLiteral(R"([{"kind":"literal","value":"ref:not a reference"},)"
                                           R"({"kind":"list","entries":[["a,b","1=2"]]}])"),
                            QStringLiteral("X")});
    EXPECT_EQ(options.params[0].Value, QStringLiteral("ref:not a reference"));
    EXPECT_EQ(options.params[1].Mult.value(QStringLiteral("a,b")), QStringLiteral("1=2"));
}

TEST(RpcToolArguments, UnusableCommandLinesAreRefused)
{
    // The rows break one rule at a time: no server or port, no procedure, JSON that is not an
    // array, an unknown kind, a positional parameter next to --params-json, an unknown option, a
    // list entry without an equals sign, --division without a value or with an empty one, and a
    // port above 65535.
    const QStringList cases[] = {
        {QStringLiteral("RPC")},
        kHost,
        kHost + QStringList{QStringLiteral("--params-json"), QStringLiteral("{}"), QStringLiteral("X")},
        kHost + QStringList{QStringLiteral("--params-json"), QStringLiteral("[{\"kind\":\"big\"}]"),
                            QStringLiteral("X")},
        kHost + QStringList{QStringLiteral("--params-json"), QStringLiteral("[]"), QStringLiteral("X"),
                            QStringLiteral("extra")},
        kHost + QStringList{QStringLiteral("--bogus"), QStringLiteral("X")},
        kHost + QStringList{QStringLiteral("X"), QStringLiteral("list:novalue")},
        kHost + QStringList{QStringLiteral("--division")},
        kHost + QStringList{QStringLiteral("--division"), QString(), QStringLiteral("X")},
        {QStringLiteral("-s"), QStringLiteral("h"), QStringLiteral("-p"), QStringLiteral("70000"),
         QStringLiteral("X")},
    };
    for (const QStringList &arguments : cases) {
        // The joined arguments identify the failing row, since the assertion text is the same for
        // the whole table.
        EXPECT_THROW(ParseRpcToolArguments(arguments), EUsageError)
            << arguments.join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(RpcToolTest, PrintsTheReplyLines)
{
    // Sends back the version and then the parameter values as received. The expected output 2,
    // one, two therefore shows that --version reached the wire and that ref: was stripped from the
    // value.
    m_peer.on("ECHO", [](const wire::CallRequest &call) {
        std::vector<std::string> lines{call.rpcVersion};
        for (const wire::Param &p : call.params) {
            lines.push_back(p.value);
        }
        return TScriptedPeer::lines(lines);
    });
    EXPECT_EQ(run({QStringLiteral("--version"), QStringLiteral("2"), QStringLiteral("--context"),
                   QStringLiteral("ZEHLPILU3"), QStringLiteral("ECHO"), QStringLiteral("one"),
                   QStringLiteral("ref:two")}),
              0)
        << m_err.str();
    EXPECT_EQ(m_out.str(), "2\none\ntwo\n");
    EXPECT_TRUE(m_prompts.empty());
    // The peer counts the disconnect on its own thread, so the count may lag behind the tool's
    // return; hence a wait of up to two seconds and not a plain comparison.
    EXPECT_TRUE(m_peer.waitForDisconnects(1, 2000));
}

TEST_F(RpcToolTest, TraceShowsTheBytesButNotTheCodes)
{
    m_peer.onLines("PING", {"pong"});
    EXPECT_EQ(run({QStringLiteral("--trace"), QStringLiteral("PING")}), 0) << m_err.str();
    const std::string trace = m_err.str();
    EXPECT_NE(trace.find("> {YLQ}"), std::string::npos);
    EXPECT_NE(trace.find("PING"), std::string::npos);
    // Unprintable bytes appear as \x escapes: two zero bytes stand before the reply text and \x04
    // closes it.
    EXPECT_NE(trace.find("< \\x00\\x00pong\\x04"), std::string::npos);
    // The sign-on call stays visible by name, while <hidden> takes the place of what must not be
    // printed.
    EXPECT_NE(trace.find("QDZ AV CODE^"), std::string::npos);
    EXPECT_NE(trace.find("<hidden>"), std::string::npos);
}

TEST_F(RpcToolTest, FailuresGoToStandardErrorWithANonZeroExit)
{
    // The peer now expects other codes than the environment supplies, so its default sign-on
    // answer is a refusal. The text looked for below is not the peer's own wording, which speaks
    // of a pair that is not valid.
    m_peer.setCodes("SOMEONE", "ELSE");
    EXPECT_EQ(run({QStringLiteral("PING")}), 1);
    EXPECT_TRUE(m_out.str().empty());
    EXPECT_NE(m_err.str().find("Sign-on was not completed."), std::string::npos);
    EXPECT_NE(m_err.str().find("Invalid Access/Verify Codes"), std::string::npos);

    // Sign-on has to succeed again here, or the next failure would not come from the call itself.
    m_peer.setCodes("ACCESS1", "VERIFY1");
    m_peer.on("PING", [](const wire::CallRequest &) { return TScriptedPeer::segmentError("not allowed"); });
    EXPECT_EQ(run({QStringLiteral("PING")}), 1);
    EXPECT_NE(m_err.str().find("not allowed"), std::string::npos);

    // Without the variables the tool must ask for both codes. The count of two covers the whole
    // test, so it also shows that the two earlier runs did not prompt.
    qunsetenv("TOLVANE_ACCESS");
    qunsetenv("TOLVANE_VERIFY");
    EXPECT_EQ(run({QStringLiteral("PING")}), 1);
    EXPECT_EQ(m_prompts.size(), 2u);
}

TEST_F(RpcToolTest, UsageNamesTheDivisionOption)
{
    // The option stands last and has no value. Exit code 2 marks a usage error, as against 1 for a
    // failed sign-on or call.
    EXPECT_EQ(run({QStringLiteral("--division")}), 2);
    EXPECT_NE(m_err.str().find("[--division STATION]"), std::string::npos) << m_err.str();
}

#ifdef TOLVANE_HAVE_TEST_SERVER

namespace {

// A user with two divisions on the reference server.
class RpcToolDivisionTest : public ::testing::Test
{
protected:
    // Two divisions for one user make the choice necessary. The verify code must be the same in
    // addUser and in the environment, or sign-on would fail before divisions matter.
    RpcToolDivisionTest()
    {
        m_server.addDivision("NORTH CLINIC", "500");
        m_server.addDivision("SOUTH CLINIC", "612");
        m_server.addUser("DOE,JANE", "ACCESS1", "VERIFY1!", {}, {"500", "612"});
        qputenv("TOLVANE_ACCESS", "ACCESS1");
        qputenv("TOLVANE_VERIFY", "VERIFY1!");
    }
    ~RpcToolDivisionTest() override
    {
        qunsetenv("TOLVANE_ACCESS");
        qunsetenv("TOLVANE_VERIFY");
    }

    // The procedure name is appended after the options, so an empty list still makes a complete
    // command line.
    int run(const QStringList &options)
    {
        m_out.str({});
        m_err.str({});
        return RunRpcTool(QStringList{QStringLiteral("-s"), QString::fromStdString(m_server.host()),
                                      QStringLiteral("-p"), QString::number(m_server.port())} +
                              options + QStringList{QStringLiteral("QDZ GET USER INFO")},
                          m_out, m_err, [](const char *) { return QString(); });
    }

    server::testing::TestServer m_server;
    std::ostringstream m_out;
    std::ostringstream m_err;
};

} // namespace

TEST_F(RpcToolDivisionTest, TheChosenDivisionSignsOnAndTheLackOfOneIsExplained)
{
    ASSERT_EQ(run({QStringLiteral("--division"), QStringLiteral("612")}), 0) << m_err.str();
    std::istringstream lines(m_out.str());
    std::vector<std::string> info;
    for (std::string line; std::getline(lines, line);) {
        info.push_back(line);
    }
    // Must be an ASSERT: the next check reads info[3], which would be out of range in a shorter
    // reply.
    ASSERT_GE(info.size(), 4u) << m_out.str();
    // The reference server sends the division as a line of ^-separated pieces with the station
    // number in piece 3, whereas the scripted peer's default is a bare number.
    EXPECT_EQ(wire::Piece(info[3], "^", 3), "612") << info[3];

    // Leaving the option out and naming a station the user lacks give different reasons, but both
    // hints must list the user's stations with their names.
    const struct
    {
        QStringList options;
        const char *reason;
        const char *hint;
    } failures[] = {
        {{},
         "No Division Selected",
         "use --division STATION to choose one: 500 (NORTH CLINIC), 612 (SOUTH CLINIC)"},
        {{QStringLiteral("--division"), QStringLiteral("999")},
         "Invalid Division",
         "did not accept that division for this user; use --division with one of the user's stations: 500 "
         "(NORTH CLINIC), 612 (SOUTH CLINIC)"},
    };
    for (const auto &failure : failures) {
        EXPECT_EQ(run(failure.options), 1) << failure.reason;
        EXPECT_TRUE(m_out.str().empty());
        const std::string err = m_err.str();
        // The broker's own message, unchanged, then the hint.
        EXPECT_NE(err.find("Sign-on was not completed.\n" + std::string(failure.reason) + "\n"),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find(failure.hint), std::string::npos) << err;
    }
}

#endif

TEST_F(RpcToolTest, TheServersTextsReachATerminalWithControlCharactersEscaped)
{
    // The length 23 is given because the zero byte would otherwise end the text: 6 for denied, 4
    // for the escape sequence, 2 for \r and \x00, 11 for the rest. The literal is split because
    // the f of forged is a hex digit and would be taken into the \x00 escape.
    m_peer.on("FORGED", [](const wire::CallRequest &) {
        return TScriptedPeer::segmentError(std::string("denied\x1b[2J\r\x00"
                                                       "forged line",
                                                       23));
    });
    m_peer.onLines("LINES", {"ok\x1b]0;title\x07", "second"});
    EXPECT_EQ(run({QStringLiteral("FORGED")}), 1);
    const std::string err = m_err.str();
    EXPECT_EQ(err.find('\x1b'), std::string::npos);
    EXPECT_EQ(err.find('\0'), std::string::npos);
    EXPECT_EQ(err.find('\r'), std::string::npos);
    EXPECT_NE(err.find("denied\\x1b[2J\\x0d\\x00forged line"), std::string::npos) << err;

    // Reply lines: escaped for a terminal, as they are for a pipe.
    EXPECT_EQ(run({QStringLiteral("LINES")}, true), 0);
    EXPECT_EQ(m_out.str(), "ok\\x1b]0;title\\x07\nsecond\n");
    // Same reply, but outIsTerminal is false: the raw control bytes pass through, so a program
    // reading the pipe gets the text unaltered.
    EXPECT_EQ(run({QStringLiteral("LINES")}, false), 0);
    EXPECT_EQ(m_out.str(), "ok\x1b]0;title\x07\nsecond\n");
}

// The program itself, so that the cipher table is read as the user's run reads it.
TEST_F(RpcToolTest, ASilentSignOnThatCannotScrambleSaysWhy)
{
    QProcess program;
    // Starting from the system environment keeps what the child needs to run; the changes apply to
    // the child alone.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TOLVANE_CIPHER_TABLE"), QStringLiteral("/nonexistent/cipher.txt"));
    environment.insert(QStringLiteral("TOLVANE_ACCESS"), QStringLiteral("ACCESS1"));
    environment.insert(QStringLiteral("TOLVANE_VERIFY"), QStringLiteral("VERIFY1"));
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(TOLVANE_RPC_PROGRAM),
                  {QStringLiteral("-s"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                   QString::number(m_peer.port()), QStringLiteral("PING")});
    // The exit code means something only once the process has ended, so a timeout stops the test
    // here.
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitCode(), 1);
    const QString err = QString::fromUtf8(program.readAllStandardError());
    // No script is set for PING, so a refused call would exit with 1 as well. Only the texts show
    // that sign-on failed and that the missing table was the cause.
    EXPECT_TRUE(err.contains(QStringLiteral("Sign-on was not completed."))) << err.toStdString();
    EXPECT_TRUE(err.contains(
        QStringLiteral("cipher table /nonexistent/cipher.txt cannot be read: there is no such file")))
        << err.toStdString();
}
