// The data routines with the programs' own broker client on loopback: list
// parameters as the record-access components build them (quoted words,
// numbered changes, word-processing lines, empty values), replies as lines.
#include "broker/rpc_broker.h"
#include "broker/windows/scripted_dialogs.h"
#include "broker/settings.h"
#include "server/data/data_routines.h"
#include "server/data/seed.h"
#include "server/testing/test_server.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Drives a test server's data routines through the broker client over a real connection, so a call
// is encoded, sent, run and decoded as a program would see it. The fixture starts the server, adds
// a user and one patient, signs the broker on and opens the context. A test then sets a routine
// and its parameters, calls, and compares the reply. The one broker object carries routine and
// parameters as state, so they have to be set before the call that needs them.
class BrokerClientTest : public ::testing::Test
{
protected:
    BrokerClientTest()
    {
        // The variable belongs to the whole process, so the destructor unsets it; a later test
        // would otherwise be pointed at a folder that is gone.
        qputenv(kSettingsDirVariable, m_settingsDir.path().toLocal8Bit());
        m_server.addUser("AUDIOLOGIST,ANNA", "EDITOR1", "EDITOR1!", {"ZEHLPILU3", "ZEHLPILU3E"});
        m_patient =
            server::data::addSampleEntry(m_server.db(), "2", {{".01", "SMITH,JOHN A"}, {".09", "666123456"}});
        // Host, port and codes must be in place before setConnected(true) uses them. The context
        // comes last and names one of the options given to the user above.
        m_broker.setServer(QString::fromStdString(m_server.host()));
        m_broker.setListenerPort(m_server.port());
        m_broker.setKernelLogIn(false);
        m_broker.LogIn()->setAccessCode(QStringLiteral("EDITOR1"));
        m_broker.LogIn()->setVerifyCode(QStringLiteral("EDITOR1!"));
        m_broker.setConnected(true);
        // GoogleTest's ASSERT macros cannot be used in a constructor, so a failure here is
        // recorded and the test body still runs.
        EXPECT_TRUE(m_broker.CreateContext(QStringLiteral("ZEHLPILU3E")));
    }
    ~BrokerClientTest() override { qunsetenv(kSettingsDirVariable); }

    // Starts a call whose parameter 0 is a list of quoted words.
    TMult &listCall(const QString &routine, int listIndex = 0)
    {
        m_broker.setRemoteProcedure(routine);
        m_broker.setRpcVersion(QStringLiteral("1"));
        m_broker.Param()[listIndex].Kind = TParamType::List;
        // The reference lets a test fill the list inside the broker; that must be finished before
        // call() sends it.
        return m_broker.Param()[listIndex].Mult;
    }
    QStringList call()
    {
        m_broker.Call();
        // Returned by value, so a reply a test has kept is not changed by the next call.
        return m_broker.Results();
    }

    QTemporaryDir m_settingsDir;
    TScriptedDialogsGuard m_dialogs;
    server::testing::TestServer m_server{
        server::testing::TestServer::Setup{server::dataRoutines(), {{"data", server::dataSchema()}}, {}}};
    std::int64_t m_patient = 0;
    // Declared last and therefore destroyed first, while the server and the dialogs guard still
    // exist.
    TRPCBroker m_broker;
};

TEST_F(BrokerClientTest, FilesReadsListsAndDeletesAnExam)
{
    // The list is parameter 1 here because parameter 0 carries the mode, ADD.
    TMult &changes = listCall(QStringLiteral("LMK FILER"), 1);
    // A change reads file^field^entry^value. "+1," stands for an entry without a number yet, and
    // repeating it puts these values on one new exam.
    changes[QStringLiteral("1")] = QStringLiteral("509850.9^.01^+1,^AUG 03, 2005@10:45");
    changes[QStringLiteral("2")] = QStringLiteral("509850.9^.02^+1,^%1").arg(m_patient);
    // The text is given by reference: LMKROOT(3) points to node 3 of this same list, whose
    // children 3,1 to 3,3 are the lines in order.
    changes[QStringLiteral("3")] = QStringLiteral("509850.9^122^+1,^LMKROOT(3)");
    changes[QStringLiteral("3,1")] = QStringLiteral("First");
    changes[QStringLiteral("3,2")] = QString(); // travels as byte 1
    changes[QStringLiteral("3,3")] = QStringLiteral("Third");
    changes[QStringLiteral("4")] = QStringLiteral("509850.9^.08^+1,^"); // an empty value deletes nothing here
    // Asks for number 77 for placeholder 1. The reply pairs the two as "+1,^77", and the later
    // calls rely on that number.
    changes[QStringLiteral("\"IENs\",\"1\"")] = QStringLiteral("77");
    m_broker.Param()[0].Kind = TParamType::Literal;
    m_broker.Param()[0].Value = QStringLiteral("ADD");
    m_broker.Param()[2].Kind = TParamType::Literal;
    m_broker.Param()[2].Value = QString();
    const QStringList filed = call();
    // value() gives an empty string for a missing line, so an empty reply fails the check instead
    // of reading out of range.
    ASSERT_EQ(filed.value(0), QStringLiteral("[Data]")) << filed.join('|').toStdString();
    EXPECT_EQ(filed.value(1), QStringLiteral("+1,^77"));

    TMult &gets = listCall(QStringLiteral("LMK GETS ENTRY DATA"));
    gets[QStringLiteral("\"FILE\"")] = QStringLiteral("509850.9");
    gets[QStringLiteral("\"FIELDS\"")] = QStringLiteral(".01;122;");
    gets[QStringLiteral("\"IENS\"")] = QStringLiteral("77,");
    gets[QStringLiteral("\"FLAGS\"")] = QStringLiteral("IE");
    gets[QStringLiteral("\"OPTIONS\"")] = QStringLiteral("U");
    // The field marked B brings two lines, external then internal: 2005 less 1700 is 305, so AUG
    // 03, 2005@10:45 becomes 3050803.1045. W^3 announces three text lines, and the empty one must
    // keep its place.
    EXPECT_EQ(call(),
              (QStringList{"[BEGIN_qyDATA]", "509850.9^77,^.01^B", "AUG 03, 2005@10:45", "3050803.1045",
                           "509850.9^77,^122^W^3", "First", "", "Third", "[END_qyDATA]"}));

    TMult &lister = listCall(QStringLiteral("LMK LISTER"));
    lister[QStringLiteral("\"FILE\"")] = QStringLiteral("509850.9");
    // The columns come back in the order asked for, .02 before .01, after the entry number.
    lister[QStringLiteral("\"FIELDS\"")] = QStringLiteral(".02;.01;");
    lister[QStringLiteral("\"FLAGS\"")] = QStringLiteral("P");
    lister[QStringLiteral("\"MAX\"")] = QStringLiteral("*");
    lister[QStringLiteral("\"XREF\"")] = QStringLiteral("DFN2");
    lister[QStringLiteral("\"OPTIONS\"")] = QString();
    EXPECT_EQ(call(), (QStringList{"[BEGIN_qyDATA]", "77^SMITH,JOHN A^AUG 03, 2005@10:45", "[END_qyDATA]"}));

    m_broker.setRemoteProcedure(QStringLiteral("ZEHLAUD1"));
    // Parameter 0 was a list in the previous call, so its Kind is set again along with the value.
    m_broker.Param()[0].Kind = TParamType::Literal;
    m_broker.Param()[0].Value = QString::number(m_patient);
    m_broker.Param()[1].Kind = TParamType::Literal;
    m_broker.Param()[1].Value = QStringLiteral("77");
    const QStringList result = call();
    ASSERT_EQ(result.size(), 34);
    EXPECT_TRUE(result.at(0).startsWith(QStringLiteral("77^SMITH,JOHN A^AUG 03, 2005@10:45^")));
    // Of the three lines filed in field 122, this one holds just the first.
    EXPECT_EQ(result.at(30), QStringLiteral("First"));

    TMult &remove = listCall(QStringLiteral("LMK DELETE ENTRY"));
    remove[QStringLiteral("\"FILE\"")] = QStringLiteral("509850.9");
    remove[QStringLiteral("\"IENS\"")] = QStringLiteral("77,");
    EXPECT_EQ(m_broker.CallToText(), QStringLiteral("1"));
}

TEST_F(BrokerClientTest, AMissingExamRaisesTheBrokerError)
{
    m_broker.setRemoteProcedure(QStringLiteral("ZEHLAUD1"));
    m_broker.Param()[0].Kind = TParamType::Literal;
    m_broker.Param()[0].Value = QString::number(m_patient);
    m_broker.Param()[1].Kind = TParamType::Literal;
    m_broker.Param()[1].Value = QStringLiteral("404");
    // Only the call stands inside EXPECT_THROW, so an exception from the setup cannot pass for the
    // expected one. This test files no exam, so 404 does not exist.
    EXPECT_THROW(m_broker.Call(), EBrokerError);
}

} // namespace
