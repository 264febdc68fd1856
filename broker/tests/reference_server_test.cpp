// The broker against the reference server in-process on loopback.
#include "broker/rpc_broker.h"
#include "broker/tests/broker_test_support.h"
#include "broker/settings.h"
#include "broker/windows/scripted_dialogs.h"
#include "server/testing/test_server.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Has its own set-up instead of BrokerTest, as it needs a real server and no scripted peer. The
// settings folder is just as temporary, so the start values brokers write do not reach the user's
// own settings.
class ReferenceServerTest : public ::testing::Test
{
protected:
    ReferenceServerTest() { qputenv(kSettingsDirVariable, m_settingsDir.path().toLocal8Bit()); }
    ~ReferenceServerTest() override { qunsetenv(kSettingsDirVariable); }

    // Returns a broker that is not connected yet, so a test decides when sign-on happens and with
    // which codes.
    std::unique_ptr<TRPCBroker> broker(const QString &access, const QString &verify)
    {
        auto b = std::make_unique<TRPCBroker>();
        b->setServer(QString::fromStdString(m_server.host()));
        b->setListenerPort(m_server.port());
        b->setKernelLogIn(false);
        b->LogIn()->setAccessCode(access);
        b->LogIn()->setVerifyCode(verify);
        return b;
    }


    QTemporaryDir m_settingsDir;
    TScriptedDialogsGuard m_dialogs;
    server::testing::TestServer m_server;
};

} // namespace

// The user holds ZEHLPILU3 only. The second name differs by one letter at the end, so a server
// that compared just the beginning would wrongly grant it.
TEST_F(ReferenceServerTest, SignsOnSetsContextsAndRunsCalls)
{
    m_server.addUser("DOE,JANE", "ACCESS1", "VERIFY1!", {"ZEHLPILU3"});
    auto b = broker(QStringLiteral("ACCESS1"), QStringLiteral("VERIFY1!"));
    ASSERT_EQ(ConnectionRefusal(*b), QString()) << b->LastErrorText().toStdString();
    EXPECT_TRUE(b->Connected());
    EXPECT_FALSE(b->LogIn()->UserNumber().isEmpty());

    EXPECT_TRUE(b->CreateContext(QStringLiteral("ZEHLPILU3")));
    EXPECT_FALSE(b->CreateContext(QStringLiteral("ZEHLPILU3E")));

    b->setRemoteProcedure(QStringLiteral("QDZ GET USER INFO"));
    b->Call();
    ASSERT_GE(b->Results().size(), 2);
    // The name is in the second line of the reply, so the size is asserted first.
    EXPECT_EQ(b->Results().at(1), QStringLiteral("DOE,JANE"));

    b->KeepAlive();
    b->setConnected(false);
    EXPECT_EQ(b->SocketHandle(), 0);
}

TEST_F(ReferenceServerTest, RefusedAndExpiredCodes)
{
    const auto duz = m_server.addUser("ROE,RICHARD", "ACCESS2", "VERIFY2!", {"ZEHLPILU3"});
    auto wrong = broker(QStringLiteral("ACCESS2"), QStringLiteral("WRONG22!"));
    EXPECT_EQ(ConnectionRefusal(*wrong), QStringLiteral("Invalid Access/Verify Codes"));
    EXPECT_FALSE(wrong->Connected());

    // Expired only after the wrong code was tried, so that the first refusal is about the code
    // alone. The right code is then refused as well, with the other text.
    m_server.expireVerifyCode(duz);
    auto expired = broker(QStringLiteral("ACCESS2"), QStringLiteral("VERIFY2!"));
    EXPECT_EQ(ConnectionRefusal(*expired), QStringLiteral("Expired Verify Code"));
}
