// The start-up steps under each program's choice of what follows a failure,
// against the reference server on loopback. The programs' own tests meet
// each step with their texts; here each failure is met under every choice,
// with texts that name it.
#include "broker/broker_error.h"
#include "broker/rpc_broker.h"
#include "broker/windows/scripted_dialogs.h"
#include "records/testing/dialog_answers.h"
#include "records/tests/qt_printers.h"
#include "server/testing/test_server.h"
#include "start_up/connect_steps.h"

#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

using server::testing::TestServer;

// Only the two failures whose follow-up a test varies are parameters; the other two carry a text
// alone. The "%1" takes the port as given, so 92x0 shows as "bad port 92x0".
TConnectFailures connectFailures(TAfterFailure badPort, TAfterFailure connectRaised)
{
    return {.noServer = {QStringLiteral("no server")},
            .badPort = {QStringLiteral("bad port %1"), badPort},
            .connectRaised = {QStringLiteral("connect raised"), connectRaised},
            .notConnected = {QStringLiteral("not connected")}};
}

// Members are built in declaration order and before the constructor's body runs, so srv must stay
// above the two initialisers that call it, and the settings variable is set only once broker
// exists. Destruction runs the other way: broker goes first, while dialogs and srv are still
// there.
class StartUpSteps : public testing::Test
{
protected:
    StartUpSteps()
    {
        qputenv("TOLVANE_SETTINGS_DIR", settings.path().toLocal8Bit());
        broker.setClearParameters(true);
        broker.setClearResults(true);
        broker.setKernelLogIn(true);
    }
    // The body runs before the members are destroyed, so the variable is gone before settings
    // removes its folder. An earlier value is not restored.
    ~StartUpSteps() override { qunsetenv("TOLVANE_SETTINGS_DIR"); }

    // The port of a listener that was closed again: connecting to it is refused.
    static QString closedPort()
    {
        QTcpServer closed;
        closed.listen(QHostAddress::LocalHost);
        // The port is read while the listener is open; it closes on return, after the text is
        // made. listen() was given no port, so the system picks a free one.
        return QString::number(closed.serverPort());
    }

    QString serverPort() const { return QString::number(srv.port()); }

    // Runs a step; the text it ended the program with, empty when it did not.
    static QString endingOf(const std::function<void()> &step)
    {
        // Only TProgramEnded is caught, so another exception passes on to the caller. An ending
        // with an empty text would look like no ending, so an expected ending needs a text.
        try {
            step();
        } catch (const TProgramEnded &ended) {
            return ended.message;
        }
        return {};
    }

    QTemporaryDir settings;
    TestServer srv;
    std::int64_t division = srv.addDivision("TEST MEDICAL CENTER", "600");
    std::int64_t viewer = srv.addUser("VIEWER,VICTOR", "VIEWER1", "VIEWER1!", {"ZEHLPILU3"}, {"600"});
    TScriptedDialogsGuard dialogs;
    TRPCBroker broker;
};

// The failing rows share the fixture's broker, as each must leave it unconnected; the successful
// connect comes last. With NextCheck after a refused connection, the step shows "connect raised",
// goes on to the connected check, shows "not connected" and ends with it, so shown holds two
// messages and ended the second.
TEST_F(StartUpSteps, ConnectFailuresEndStopOrGoOnAsTheProgramChose)
{
    const struct
    {
        const char *what;
        QString port;
        TConnectFailures failures;
        QStringList shown; // every message, the ending one last
        QString ended;
    } cases[] = {
        {"a port that is no number ends the program",
         QStringLiteral("92x0"),
         connectFailures(TAfterFailure::EndProgram, TAfterFailure::EndProgram),
         {"bad port 92x0"},
         "bad port 92x0"},
        {"or only stops the step",
         QStringLiteral("92x0"),
         connectFailures(TAfterFailure::StopStartUp, TAfterFailure::EndProgram),
         {"bad port 92x0"},
         ""},
        {"a port has no next check: it stops",
         QStringLiteral("x9200"),
         connectFailures(TAfterFailure::NextCheck, TAfterFailure::EndProgram),
         {"bad port x9200"},
         ""},
        {"a refused connection ends the program",
         closedPort(),
         connectFailures(TAfterFailure::EndProgram, TAfterFailure::EndProgram),
         {"connect raised"},
         "connect raised"},
        {"or goes on to the connected check",
         closedPort(),
         connectFailures(TAfterFailure::EndProgram, TAfterFailure::NextCheck),
         {"connect raised", "not connected"},
         "not connected"},
        {"or stops the step",
         closedPort(),
         connectFailures(TAfterFailure::EndProgram, TAfterFailure::StopStartUp),
         {"connect raised"},
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        dialogs->clear();
        std::optional<TServerAddress> address;
        // When the step ends by exception, the assignment inside the lambda never happens and
        // address stays empty, just as it must when the step stops without an ending.
        const QString ended = endingOf(
            [&] { address = ConnectToServer(broker, QStringLiteral("127.0.0.1"), c.port, c.failures); });
        EXPECT_EQ(dialogs->messageTexts(), c.shown);
        EXPECT_EQ(ended, c.ended);
        EXPECT_FALSE(address.has_value());
        EXPECT_FALSE(broker.Connected());
    }

    AnswerSignOn(*dialogs, QStringLiteral("VIEWER1"), QStringLiteral("VIEWER1!"));
    const std::optional<TServerAddress> address =
        ConnectToServer(broker, QStringLiteral("127.0.0.1"), serverPort(),
                        connectFailures(TAfterFailure::EndProgram, TAfterFailure::EndProgram));
    // A failure stops the test here, because the lines below dereference address.
    ASSERT_TRUE(address.has_value()) << dialogs->messageTexts().join(" | ").toStdString();
    EXPECT_EQ(address->server, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(address->port, serverPort());
    EXPECT_TRUE(broker.Connected());
    EXPECT_EQ(broker.ListenerPort(), srv.port());
}

// The server's own tables are taken away after the sign-on, so the step's
// call fails as a broken server database fails it.
TEST_F(StartUpSteps, CallsTheServerCannotCompleteEndOrPassOnTheError)
{
    const struct
    {
        const char *what;
        const char *table;
        std::function<void(TRPCBroker &)> step;
        QString ended; // empty: the broker error reaches the caller
    } cases[] = {
        {"the user's information", "users",
         [](TRPCBroker &b) { ReadUserInformation(b, QStringLiteral("no user information")); },
         "no user information"},
        {"the option, with a text for its error", "user_options",
         [](TRPCBroker &b) {
             // This row and the next break the same table and differ only in raised: with a text
             // the step shows it and ends the program, with an empty one the broker error goes
             // through.
             OpenOption(b, QStringLiteral("ZEHLPILU3"),
                        {.refused = QStringLiteral("refused"), .raised = QStringLiteral("option raised")});
         },
         "option raised"},
        {"the option, without one", "user_options",
         [](TRPCBroker &b) {
             OpenOption(b, QStringLiteral("ZEHLPILU3"), {.refused = QStringLiteral("refused"), .raised = {}});
         },
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // Each row signs on with a broker of its own while all tables are in place, so no row
        // depends on a connection that an earlier failure went through.
        TRPCBroker signedOn;
        signedOn.setKernelLogIn(true);
        AnswerSignOn(*dialogs, QStringLiteral("VIEWER1"), QStringLiteral("VIEWER1!"));
        ASSERT_TRUE(ConnectToServer(signedOn, QStringLiteral("127.0.0.1"), serverPort(),
                                    connectFailures(TAfterFailure::EndProgram, TAfterFailure::EndProgram)));
        // Drops whatever the sign-on showed, so the last check sees the step's messages alone.
        dialogs->clear();
        ASSERT_NO_THROW(srv.db()->exec(std::string("ALTER TABLE ") + c.table + " RENAME TO away"));
        bool passedOn = false;
        const QString ended = endingOf([&] {
            // This catch sits inside endingOf to tell the two outcomes apart: an ending leaves
            // passedOn false and gives a text, a broker error sets passedOn and leaves ended
            // empty.
            try {
                c.step(signedOn);
            } catch (const EBrokerError &) {
                passedOn = true;
            }
        });
        // The table must be back before the next row, which signs on again and needs the name away
        // to be free.
        ASSERT_NO_THROW(srv.db()->exec(std::string("ALTER TABLE away RENAME TO ") + c.table));
        EXPECT_EQ(ended, c.ended);
        EXPECT_EQ(passedOn, c.ended.isEmpty());
        EXPECT_EQ(dialogs->messageTexts(), c.ended.isEmpty() ? QStringList() : QStringList{c.ended});
    }
}

} // namespace
