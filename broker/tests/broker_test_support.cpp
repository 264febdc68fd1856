/*
 * Points the settings at the fixture's temporary folder for as long as a test lives and builds
 * brokers that sign on to the scripted peer without a window.
 */
#include "broker/tests/broker_test_support.h"

#include "broker/settings.h"

BrokerTest::BrokerTest()
{
    qputenv(kSettingsDirVariable, m_settingsDir.path().toLocal8Bit());
}

BrokerTest::~BrokerTest()
{
    qunsetenv(kSettingsDirVariable);
}

std::unique_ptr<TRPCBroker> BrokerTest::silentBroker(const QString &name)
{
    auto broker = std::make_unique<TRPCBroker>();
    broker->setObjectName(name);
    broker->setServer(QStringLiteral("127.0.0.1"));
    broker->setListenerPort(m_peer.port());
    broker->setKernelLogIn(false);
    broker->LogIn()->setAccessCode(QStringLiteral("ACCESS1"));
    broker->LogIn()->setVerifyCode(QStringLiteral("VERIFY1"));
    return broker;
}

QString ConnectionRefusal(TRPCBroker &b)
{
    try {
        b.setConnected(true);
    } catch (const EBrokerError &e) {
        // Any other code fails the test, but the text is still returned for the caller's
        // comparison.
        EXPECT_EQ(e.Code, 20004);
        return b.LogIn()->ErrorText();
    }
    return {};
}
