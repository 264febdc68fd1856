// TRPCBroker against the scripted peer: connecting, calls and their
// failures, shared links, contexts, keep-alive and start values.
#include "broker/link.h"
#include "broker/rpc_broker.h"
#include "broker/sign_on.h"
#include "broker/tests/broker_test_support.h"
#include "broker/utilities.h"
#include "wire/scramble.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QThread>

namespace {

using RpcBrokerTest = BrokerTest;

// Takes its own copy of the list and removes each entry equal to the name, not just the first.
std::vector<std::string> without(std::vector<std::string> names, const std::string &name)
{
    std::erase(names, name);
    return names;
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines the macro under -fsanitize=address. The constant switches off just the memory
// measurement in the last test; the other checks there still run.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The process's peak resident size in bytes since the last reset.
std::size_t peakResident()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            // The line reads like "VmHWM:   2048 kB": the label of 6 characters is cut off, the
            // first word is the number, and 2048 * 1024 gives 2097152 bytes.
            return line.mid(6).trimmed().split(' ').first().toULongLong() * 1024;
        }
    }
    return 0;
}

// On Linux, writing 5 to clear_refs sets the peak back to the present resident size. Without this
// an earlier, larger peak would hide the growth under test.
void resetPeakResident()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly)) {
        clear.write("5");
    }
}

// The error a call raises.
EBrokerError callError(TRPCBroker &broker, const QString &remoteProcedure)
{
    broker.setRemoteProcedure(remoteProcedure);
    try {
        broker.Call();
    } catch (const EBrokerError &e) {
        return e;
    }
    // Marks the test as failed and returns code -1, so the caller's comparison with the expected
    // code fails too.
    ADD_FAILURE() << "no EBrokerError from " << remoteProcedure.toStdString();
    return EBrokerError({}, {}, -1, {});
}

} // namespace

TEST_F(RpcBrokerTest, ConnectingSignsOnSilentlyAndSetsTheEmptyContext)
{
    auto broker = silentBroker();
    broker->setConnected(true);
    EXPECT_TRUE(broker->Connected());
    EXPECT_GT(broker->SocketHandle(), 0);
    EXPECT_TRUE(broker->keepAliveTimer().isActive());
    // The user's details are not asked for: SignOnSilent returns before FetchUserInfo when the
    // division reply counts no divisions. The context call comes after sign-on.
    EXPECT_EQ(m_peer.callNames(), (std::vector<std::string>{"QDZ SIGNON SETUP", "QDZ AV CODE",
                                                            "QDZ DIVISION GET", "YLQ CREATE CONTEXT"}));
    // Starts with a text so that the later comparison with "" proves that the parameter was
    // decoded to an empty option, and not that the variable was left untouched.
    std::string option = "unset";
    ASSERT_TRUE(
        wire::Unscramble(m_peer.calls().back().params.at(0).value, wire::SharedCipherTable(), option));
    EXPECT_EQ(option, "");
    EXPECT_EQ(broker->LogIn()->UserNumber(), QStringLiteral("42"));
    EXPECT_TRUE(broker->Results().isEmpty());

    broker->setConnected(false);
    EXPECT_EQ(broker->SocketHandle(), 0);
    EXPECT_TRUE(m_peer.waitForDisconnects(1, 2000));
}

// Call connects first, and sign-on uses the same Param and RemoteProcedure for its own calls. The
// echo shows that the caller's values were back in place before the request went out, and that
// letters outside ASCII survive both ways.
TEST_F(RpcBrokerTest, CallBeforeConnectingOpensTheLinkAndSendsTheCallersParameters)
{
    m_peer.on("ECHO",
              [](const wire::CallRequest &call) { return TScriptedPeer::lines({call.params.at(0).value}); });
    auto broker = silentBroker();
    broker->setRemoteProcedure(QStringLiteral("ECHO"));
    broker->Param()[0].Kind = TParamType::Literal;
    broker->Param()[0].Value = QStringLiteral("hello ünïcode");
    broker->Call();
    EXPECT_TRUE(broker->Connected());
    EXPECT_EQ(broker->Results(), QStringList{QStringLiteral("hello ünïcode")});
    EXPECT_EQ(broker->Param().Count(), 0);
}

// A link lost in the middle of a reply resets the broker's state as well: no socket, no running
// timer, and the reason in LastErrorText. Call connects again by itself, so the peer counts two
// connect requests.
TEST_F(RpcBrokerTest, ServerClosingMidReplyLeavesTheBrokerDisconnectedAndTheNextCallReconnects)
{
    m_peer.on("HALF", [](const wire::CallRequest &) {
        return TScriptedPeer::Reply{std::string("\x00\x00", 2) + "cut", 0, true};
    });
    m_peer.onLines("PING", {"pong"});
    auto broker = silentBroker();
    broker->setConnected(true);
    broker->setRemoteProcedure(QStringLiteral("HALF"));
    try {
        broker->Call();
        FAIL() << "no error";
    } catch (const EBrokerError &e) {
        EXPECT_EQ(e.Action, QStringLiteral("connection lost"));
    }
    EXPECT_FALSE(broker->Connected());
    EXPECT_EQ(broker->SocketHandle(), 0);
    EXPECT_FALSE(broker->keepAliveTimer().isActive());
    EXPECT_TRUE(broker->LastErrorText().contains(QStringLiteral("connection lost")));

    broker->setRemoteProcedure(QStringLiteral("PING"));
    broker->Call();
    EXPECT_EQ(broker->Results(), QStringList{QStringLiteral("pong")});
    EXPECT_EQ(m_peer.connectRequests(), 2);
}

// The same failing calls under three ways of reporting: raised by default, handed to
// OnCallFailure, or only stored in LastErrorText. A segment error carries code 0 and the server's
// text as the whole message, and neither the link nor the keep-alive timer suffers from it.
TEST_F(RpcBrokerTest, FailuresAreRaisedReportedOrSilent)
{
    m_peer.on("SEG",
              [](const wire::CallRequest &) { return TScriptedPeer::segmentError("No such patient"); });
    m_peer.on("CAN", [](const wire::CallRequest &) { return TScriptedPeer::serverError("UNDEF+2^ROU"); });
    auto broker = silentBroker();
    broker->setConnected(true);

    broker->setRemoteProcedure(QStringLiteral("SEG"));
    try {
        broker->Call();
        FAIL() << "no error";
    } catch (const EBrokerError &e) {
        EXPECT_EQ(e.message(), QStringLiteral("No such patient"));
        EXPECT_EQ(e.Action, QStringLiteral("Error Returned"));
        EXPECT_EQ(e.Code, 0);
    }
    EXPECT_EQ(broker->LastErrorText(), QStringLiteral("No such patient"));
    EXPECT_TRUE(broker->Connected());
    EXPECT_TRUE(broker->keepAliveTimer().isActive());

    broker->setRemoteProcedure(QStringLiteral("CAN"));
    try {
        broker->Call();
        FAIL() << "no error";
    } catch (const EBrokerError &e) {
        EXPECT_EQ(e.Code, 20002);
        EXPECT_EQ(e.Action, QStringLiteral("UNDEF+2^ROU"));
    }

    int reported = 0;
    broker->OnCallFailure = [&](TRPCBroker &sender) {
        EXPECT_EQ(&sender, broker.get());
        ++reported;
    };
    broker->setRemoteProcedure(QStringLiteral("SEG"));
    EXPECT_NO_THROW(broker->Call());
    EXPECT_EQ(reported, 1);

    // Removed so that the quiet setting alone decides. The call then returns an empty text and the
    // error has to be read from LastErrorText.
    broker->OnCallFailure = nullptr;
    broker->setShowErrorMsgs(semQuiet);
    broker->setRemoteProcedure(QStringLiteral("SEG"));
    EXPECT_EQ(broker->CallToText(), QString());
    EXPECT_EQ(broker->LastErrorText(), QStringLiteral("No such patient"));
}

TEST_F(RpcBrokerTest, ParametersAndResultsAcrossCalls)
{
    // Replies with the number of parameters received, followed by one line of kind and value for
    // each, so the test sees what went over the wire and not what the client holds.
    m_peer.on("COUNT", [](const wire::CallRequest &call) {
        std::vector<std::string> values;
        for (const wire::Param &p : call.params) {
            values.push_back(std::to_string(static_cast<int>(p.kind)) + "=" + p.value);
        }
        values.insert(values.begin(), std::to_string(call.params.size()));
        return TScriptedPeer::lines(values);
    });
    m_peer.on("SEG", [](const wire::CallRequest &) { return TScriptedPeer::segmentError("no"); });
    auto broker = silentBroker();
    broker->setConnected(true);

    // Only item 2 is set; items 0 and 1 stay Unset and are not sent.
    broker->setRemoteProcedure(QStringLiteral("COUNT"));
    broker->Param()[2].Value = QStringLiteral("third");
    broker->Param()[2].Kind = TParamType::Reference;
    EXPECT_EQ(broker->Param().Count(), 3);
    EXPECT_EQ(broker->Param()[0].Kind, TParamType::Unset);
    broker->Call();
    // One parameter arrived although Param counts three: the unset items take up places on the
    // client only. The digit before "third" is the kind as the wire layer numbers it.
    EXPECT_EQ(broker->Results(), (QStringList{QStringLiteral("1"), QStringLiteral("1=third")}));
    EXPECT_EQ(broker->Param().Count(), 0);

    // Param is emptied after a failed call too.
    broker->setShowErrorMsgs(semQuiet);
    broker->setRemoteProcedure(QStringLiteral("SEG"));
    broker->Param()[0].Value = QStringLiteral("x");
    broker->Call();
    EXPECT_EQ(broker->Param().Count(), 0);

    // Without ClearResults the lines of both replies stay.
    broker->setClearResults(false);
    broker->setRemoteProcedure(QStringLiteral("COUNT"));
    broker->Call();
    broker->Call();
    // Two lines and no more: the failed call before them had already emptied the results of the
    // first COUNT. Both are "0" because no parameters were set.
    EXPECT_EQ(broker->Results(), (QStringList{QStringLiteral("0"), QStringLiteral("0")}));
    broker->setClearResults(true);
    EXPECT_TRUE(broker->Results().isEmpty());
}

// A broker that is given an open socket joins that link, and connecting it sends nothing. The link
// closes when its last user disconnects, so the first broker works on after the second has gone,
// and the peer sees a single goodbye.
TEST_F(RpcBrokerTest, SecondBrokerOnTheSameSocketSharesTheLink)
{
    m_peer.onLines("PING", {"pong"});
    auto first = silentBroker();
    first->setConnected(true);
    // Taken after the first sign-on; an unchanged number later proves that the second broker made
    // no calls to connect.
    const auto signOnCalls = m_peer.calls().size();

    auto second = silentBroker(QStringLiteral("Second"));
    second->setSocketHandle(first->SocketHandle());
    second->setConnected(true);
    EXPECT_TRUE(second->Connected());
    EXPECT_EQ(m_peer.calls().size(), signOnCalls); // no second sign-on
    second->setRemoteProcedure(QStringLiteral("PING"));
    EXPECT_EQ(second->CallToText(), QStringLiteral("pong"));

    second->setConnected(false);
    EXPECT_TRUE(LinkOpen(first->SocketHandle()));
    first->setRemoteProcedure(QStringLiteral("PING"));
    EXPECT_EQ(first->CallToText(), QStringLiteral("pong"));
    EXPECT_EQ(m_peer.disconnects(), 0);

    first->setConnected(false);
    EXPECT_TRUE(m_peer.waitForDisconnects(1, 2000));
    EXPECT_EQ(m_peer.connectRequests(), 1);
}

// The counterpart to sharing: the same server and port, but each broker opened its own link.
// Sharing must go by socket and not by server, or the first disconnect would either leave its link
// open or end the second one's.
TEST_F(RpcBrokerTest, BrokersWithLinksOfTheirOwnToOneServerCloseTheirOwnLinks)
{
    m_peer.onLines("PING", {"pong"});
    auto first = silentBroker();
    auto second = silentBroker(QStringLiteral("Second"));
    first->setConnected(true);
    second->setConnected(true);
    ASSERT_NE(first->SocketHandle(), second->SocketHandle());

    first->setConnected(false);
    EXPECT_TRUE(m_peer.waitForDisconnects(1, 2000));
    second->setRemoteProcedure(QStringLiteral("PING"));
    EXPECT_EQ(second->CallToText(), QStringLiteral("pong"));
}

TEST_F(RpcBrokerTest, CreateContextLeavesTheCallerAloneAndTurnsARefusedOptionIntoFalse)
{
    // Both the refusal and the damaged table arrive as segment errors, so their text is all that
    // tells them apart: "does not have access to option" becomes false, anything else is raised.
    // The empty option must be granted, as connecting asks for it.
    m_peer.on("YLQ CREATE CONTEXT", [](const wire::CallRequest &call) {
        std::string option;
        wire::Unscramble(call.params.at(0).value, wire::SharedCipherTable(), option);
        if (option == "ZEHLPILU3") {
            return TScriptedPeer::lines({"1"});
        }
        if (option == "BROKEN") {
            return TScriptedPeer::segmentError("Context table damaged");
        }
        if (option == "") {
            return TScriptedPeer::lines({"1"});
        }
        return TScriptedPeer::segmentError("User TEST,USER does not have access to option " + option);
    });
    m_peer.onLines("PING", {"a", "b"});
    auto broker = silentBroker();
    broker->setConnected(true);
    broker->setRemoteProcedure(QStringLiteral("PING"));
    broker->Call();
    // Set after PING, because a call empties Param. MINE is never sent; it is there to show that
    // CreateContext leaves procedure, parameters and the old results as they were.
    broker->setRemoteProcedure(QStringLiteral("MINE"));
    broker->Param()[0].Kind = TParamType::Literal;
    broker->Param()[0].Value = QStringLiteral("kept");

    EXPECT_TRUE(broker->CreateContext(QStringLiteral("ZEHLPILU3")));
    EXPECT_FALSE(broker->CreateContext(QStringLiteral("ZEHLPILU3E")));
    EXPECT_TRUE(broker->LastErrorText().contains(QStringLiteral("does not have access to option")));
    EXPECT_THROW(broker->CreateContext(QStringLiteral("BROKEN")), EBrokerError);

    EXPECT_EQ(broker->RemoteProcedure(), QStringLiteral("MINE"));
    ASSERT_EQ(broker->Param().Count(), 1);
    EXPECT_EQ(broker->Param()[0].Value, QStringLiteral("kept"));
    EXPECT_EQ(broker->Results(), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(broker->Connected()); // the temporary brokers left the link open
    EXPECT_EQ(m_peer.disconnects(), 0);
}

TEST_F(RpcBrokerTest, ServerSetterDisconnectsOnlyForADifferentText)
{
    auto broker = silentBroker();
    broker->setConnected(true);
    broker->setServer(QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(broker->Connected());
    broker->setServer(QStringLiteral("127.0.0.01"));
    EXPECT_FALSE(broker->Connected());
    EXPECT_EQ(broker->Server(), QStringLiteral("127.0.0.01"));
}

// 30 is the start value and the lower bound: 10 is raised to 30 without an error, and 45 is taken
// as given.
TEST_F(RpcBrokerTest, CallTimeLimitIsNeverBelowThirtySeconds)
{
    TRPCBroker broker;
    EXPECT_EQ(broker.CallTimeLimit(), 30);
    broker.setCallTimeLimit(10);
    EXPECT_EQ(broker.CallTimeLimit(), 30);
    broker.setCallTimeLimit(45);
    EXPECT_EQ(broker.CallTimeLimit(), 45);
}

TEST_F(RpcBrokerTest, KeepAliveIntervalComesFromTheBrokerInfo)
{
    struct Case
    {
        std::vector<std::string> reply;
        int interval;
    };
    // The interval is 450 ms for each second the server reports, 600 giving 270000, but not less
    // than 81000, which is what 180 gives. So 14 ends at 81000, and so does "abc", which converts
    // to 0.
    const Case cases[] = {
        {{"14"}, 81000}, {{"180"}, 81000}, {{"600"}, 270000}, {{}, 81000}, {{"abc"}, 81000}};
    auto broker = silentBroker();
    broker->setConnected(true);
    EXPECT_EQ(broker->keepAliveTimer().interval(), 81000);
    for (const Case &c : cases) {
        // Put back before each case because an empty reply does not touch the timer: after the
        // case with 600 it would otherwise still show 270000.
        broker->keepAliveTimer().setInterval(81000);
        m_peer.clearScript("YLQ GET BROKER INFO");
        m_peer.onLines("YLQ GET BROKER INFO", c.reply);
        FetchUserAndBrokerInfo(*broker);
        EXPECT_EQ(broker->keepAliveTimer().interval(), c.interval) << (c.reply.empty() ? "" : c.reply[0]);
    }
    EXPECT_EQ(broker->User().Info2, QStringLiteral("TEST,USER"));

    // The old answer is removed before the failing one is set. The failure must only show a
    // message, with the server's text at its end, and not throw out of FetchUserAndBrokerInfo.
    m_peer.clearScript("YLQ GET BROKER INFO");
    m_peer.on("YLQ GET BROKER INFO",
              [](const wire::CallRequest &) { return TScriptedPeer::segmentError("gone"); });
    FetchUserAndBrokerInfo(*broker);
    EXPECT_EQ(m_dialogs->messageTexts(),
              QStringList{QStringLiteral("A problem was encountered getting Broker information.  gone")});
}

TEST_F(RpcBrokerTest, KeepAliveSendsImHereAndRestoresTheCallSetUp)
{
    auto broker = silentBroker();
    broker->setConnected(true);
    // Turned off so that the parameter set below is meant to outlive a call. KeepAlive has to send
    // its own request without parameters and still give this one back.
    broker->setClearParameters(false);
    broker->setRemoteProcedure(QStringLiteral("MINE"));
    broker->setRpcVersion(QStringLiteral("3"));
    broker->Param()[0].Value = QStringLiteral("kept");
    broker->Param()[0].Kind = TParamType::Literal;
    broker->setResults({QStringLiteral("old")});

    broker->KeepAlive();
    const wire::CallRequest last = m_peer.calls().back();
    EXPECT_EQ(last.remoteProcedure, "YLQ IM HERE");
    // The keep-alive call has its own version; the "3" set above does not reach the server and is
    // back afterwards.
    EXPECT_EQ(last.rpcVersion, "1.106");
    EXPECT_TRUE(last.params.empty());
    EXPECT_EQ(broker->RemoteProcedure(), QStringLiteral("MINE"));
    EXPECT_EQ(broker->RpcVersion(), QStringLiteral("3"));
    EXPECT_FALSE(broker->ClearParameters());
    EXPECT_EQ(broker->Param()[0].Value, QStringLiteral("kept"));
    EXPECT_EQ(broker->Results(), QStringList{QStringLiteral("old")});
    EXPECT_TRUE(broker->keepAliveTimer().isActive());

    // A failing keep-alive goes to OnKeepAliveFailure and does not throw, which matters as the
    // call normally comes from a timer. The call set-up is restored on this path too.
    m_peer.on("YLQ IM HERE",
              [](const wire::CallRequest &) { return TScriptedPeer::segmentError("idle too long"); });
    QString failure;
    broker->OnKeepAliveFailure = [&](TRPCBroker &, const QString &message) { failure = message; };
    broker->KeepAlive();
    EXPECT_EQ(failure, QStringLiteral("idle too long"));
    EXPECT_EQ(broker->RemoteProcedure(), QStringLiteral("MINE"));
}

TEST_F(RpcBrokerTest, KeepAliveTimerFiresThroughTheEventLoop)
{
    auto broker = silentBroker();
    broker->setConnected(true);
    broker->keepAliveTimer().setInterval(20);
    broker->keepAliveTimer().start();
    // Timers fire only while events are processed, so the loop pumps them by hand. It ends at the
    // first keep-alive or after 100 rounds, each with a pause of 10 ms, which is ample for an
    // interval of 20 ms.
    for (int i = 0; i < 100 && m_peer.countOf("YLQ IM HERE") == 0; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    EXPECT_GE(m_peer.countOf("YLQ IM HERE"), 1);
}

// Values present in the machine key win over the built-in ones, and the server name is taken from
// DefaultServer. What was missing is written back, so afterwards the key also holds Server and
// ClearResults.
TEST_F(RpcBrokerTest, StartValuesComeFromTheMachineKeyAndMissingOnesAreWritten)
{
    WriteRegData(TRegRoot::Machine, kBrokerKey, QStringLiteral("ClearParameters"), QStringLiteral("0"));
    WriteRegData(TRegRoot::Machine, kBrokerKey, QStringLiteral("ListenerPort"), QStringLiteral("9300"));
    WriteRegData(TRegRoot::Machine, kBrokerKey, QStringLiteral("DefaultServer"), QStringLiteral("site-db"));
    TRPCBroker broker;
    EXPECT_FALSE(broker.ClearParameters());
    EXPECT_TRUE(broker.ClearResults());
    EXPECT_EQ(broker.ListenerPort(), 9300);
    EXPECT_EQ(broker.Server(), QStringLiteral("site-db"));
    EXPECT_EQ(broker.RpcVersion(), QStringLiteral("0"));
    EXPECT_TRUE(broker.KernelLogIn());
    EXPECT_EQ(broker.BrokerVersion(), QStringLiteral("YLQ*1.1*31"));
    EXPECT_EQ(ReadRegData(TRegRoot::Machine, kBrokerKey, QStringLiteral("Server")),
              QStringLiteral("site-db"));
    EXPECT_EQ(ReadRegData(TRegRoot::Machine, kBrokerKey, QStringLiteral("ClearResults")),
              QStringLiteral("1"));

    // Points to a folder without settings. As nothing is cached, the next broker starts from the
    // built-in values although the first one read others in the same process.
    qputenv(kSettingsDirVariable, QDir(m_settingsDir.path()).filePath(QStringLiteral("empty")).toLocal8Bit());
    TRPCBroker defaults;
    EXPECT_EQ(defaults.Server(), QStringLiteral("localhost"));
    EXPECT_EQ(defaults.ListenerPort(), 9200);
}

TEST_F(RpcBrokerTest, ClientAgentIsStartedFromBrokerDrAndAMissingOneChangesNothing)
{
    QTemporaryDir agentDir;
    const QString marker = agentDir.filePath(QStringLiteral("started"));
    QFile agent(agentDir.filePath(QStringLiteral("Trivox.Exe")));
    ASSERT_TRUE(agent.open(QIODevice::WriteOnly));
    // The agent is a small shell script that creates the marker file, so the existence of that
    // file proves that the program was run and not merely found.
    agent.write(("#!/bin/sh\ntouch '" + marker + "'\n").toUtf8());
    // Closed before it is made executable and started: Linux refuses to run a file that is still
    // open for writing.
    agent.close();
    agent.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    WriteRegData(TRegRoot::Machine, kBrokerKey, QStringLiteral("BrokerDr"), agentDir.path());

    auto broker = silentBroker();
    broker->setConnected(true);
    // The agent runs as a process of its own, so the test waits up to about 2 seconds for the
    // marker.
    for (int i = 0; i < 200 && !QFile::exists(marker); ++i) {
        QThread::msleep(10);
    }
    EXPECT_TRUE(QFile::exists(marker));
    // The second half needs a new connection, because connecting is what starts the agent. With an
    // empty folder there is nothing to start, and the connection must succeed all the same.
    broker->setConnected(false);

    QTemporaryDir emptyDir;
    WriteRegData(TRegRoot::Machine, kBrokerKey, QStringLiteral("BrokerDr"), emptyDir.path());
    broker->setConnected(true);
    EXPECT_TRUE(broker->Connected());
}

// The exception only says that sign-on was not completed; the reason stands in the LogIn error
// text, which LastErrorText adds on a line of its own. OnFailedLogin must run exactly once, and
// the link must be gone on both sides.
TEST_F(RpcBrokerTest, FailedSignOnLeavesNoLinkAndNamesTheReason)
{
    m_peer.setCodes("OTHER", "CODES");
    auto broker = silentBroker();
    int failedLogins = 0;
    broker->LogIn()->OnFailedLogin = [&](TTolvaneLogin &) { ++failedLogins; };
    try {
        broker->setConnected(true);
        FAIL() << "no error";
    } catch (const EBrokerError &e) {
        EXPECT_EQ(e.Code, 20004);
        EXPECT_EQ(e.message(), QStringLiteral("Error encountered.\r\nFunction was: \r\nError was: "
                                              "Sign-on was not completed."));
    }
    EXPECT_EQ(failedLogins, 1);
    EXPECT_FALSE(broker->Connected());
    EXPECT_EQ(broker->SocketHandle(), 0);
    EXPECT_EQ(broker->LastErrorText(),
              QStringLiteral("Error encountered.\r\nFunction was: \r\nError was: "
                             "Sign-on was not completed.\nInvalid Access/Verify Codes"));
    EXPECT_TRUE(m_peer.waitForDisconnects(1, 2000));
    // Sign-on stops at the refused codes: neither the divisions nor the context are asked for.
    EXPECT_EQ(without(m_peer.callNames(), "QDZ SIGNON SETUP"), std::vector<std::string>{"QDZ AV CODE"});
}

TEST_F(RpcBrokerTest, RepliesOverTheLimitAreRefusedAndMillionsOfShortLinesTakeNoGigabytes)
{
    // 3 million lines of 2 characters: 12 MB on the wire, several hundred MB as a list.
    std::string data;
    data.reserve(12'000'000);
    for (int i = 0; i < 3'000'000; ++i) {
        // At 64 bytes a line, 3 million lines count as 192 million bytes and pass the limit of 64
        // MB, although the data itself is only 12 million bytes.
        data += "ab\r\n";
    }
    std::string lines = wire::BuildReply(data);
    data = {};
    std::string large = wire::BuildReply(std::string(70 * 1024 * 1024, 'x'));
    // Each is asked for once; handed over, not copied, so that only the client's memory is measured.
    m_peer.on("LINES",
              [&lines](const wire::CallRequest &) { return TScriptedPeer::Reply{std::move(lines)}; });
    m_peer.on("LARGE",
              [&large](const wire::CallRequest &) { return TScriptedPeer::Reply{std::move(large)}; });
    m_peer.on("SOME", [](const wire::CallRequest &) {
        // 300000 lines count as 19.2 million bytes: under 64 MB, but over the 16 MB set later. The
        // same reply therefore passes once and is refused once.
        return TScriptedPeer::lines(std::vector<std::string>(300'000, "line"));
    });
    auto broker = silentBroker();
    // Refused at the limit: the broker grows by about the limit at most (here by
    // far less, as lines count 64 bytes each), not by what the server sends.
    // AddressSanitizer keeps freed memory in quarantine, so only a plain build measures it.
    const auto refusedWithin = [&broker](const char *rpc, const QString &limit, std::size_t grownMB) {
        // The reset comes directly before the first reading, so that reading is the present size.
        // The peak can only rise from there, which keeps the unsigned difference below from
        // wrapping around.
        resetPeakResident();
        const std::size_t before = peakResident();
        const EBrokerError refused = callError(*broker, QString::fromLatin1(rpc));
        EXPECT_EQ(refused.Code, 10040) << rpc;
        EXPECT_TRUE(refused.message().contains(QStringLiteral("larger than the limit of ") + limit)) << rpc;
        // A refused reply ends the link, as the rest of it is still on its way. The next call
        // connects afresh.
        EXPECT_FALSE(broker->Connected()) << rpc;
        if (!kSanitized) {
            EXPECT_LT(peakResident() - before, grownMB * 1024 * 1024) << rpc;
        }
    };
    refusedWithin("LINES", QStringLiteral("64 MB"), 40);

    // Within the limit a reply is taken whole; a site may lower the limit.
    broker->setRemoteProcedure(QStringLiteral("SOME"));
    broker->Call();
    EXPECT_EQ(broker->Results().size(), 300'000);
    // Disconnected before the new limit is written, so that the following call opens a new link
    // with 16 MB in force.
    broker->setConnected(false);
    WriteRegData(TRegRoot::Machine, kBrokerKey, QStringLiteral("ReplyLimitMB"), QStringLiteral("16"));
    refusedWithin("SOME", QStringLiteral("16 MB"), 40);
    // Here the 70 MB are a single line, so it is the plain size and not the number of lines that
    // passes the limit.
    refusedWithin("LARGE", QStringLiteral("16 MB"), 50);
}
