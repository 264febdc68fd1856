// The silent sign-on paths against the scripted peer, and sign-on without windows.
#include "broker/broker_windows.h"
#include "broker/rpc_broker.h"
#include "broker/server_list.h"
#include "broker/tests/broker_test_support.h"
#include "broker/utilities.h"
#include "wire/scramble.h"

#include <iostream>
#include <sstream>

namespace {

// Turns each sign-on attempt into one value to compare: the reason of a failure, or the first
// parameters the peer received for an RPC.
class SignOnTest : public BrokerTest
{
protected:
    // Connects and returns the reason of a failure (empty on success).
    QString connect(TRPCBroker &broker)
    {
        try {
            broker.setConnected(true);
        } catch (const EBrokerError &e) {
            // Each refusal these tests provoke must carry the code 20004 and leave the broker
            // disconnected; what tells them apart is the text in LogIn().
            EXPECT_EQ(e.Code, 20004);
            EXPECT_FALSE(broker.Connected());
            return broker.LogIn()->ErrorText();
        }
        EXPECT_TRUE(broker.Connected());
        return {};
    }

    std::vector<std::string> valuesSentTo(const std::string &rpc) const
    {
        std::vector<std::string> values;
        // calls() returns its vector by value, so the loop walks a copy while the peer's threads
        // may go on recording.
        for (const wire::CallRequest &call : m_peer.calls()) {
            if (call.remoteProcedure == rpc) {
                // A call without parameters still adds an entry, an empty one, so the result has
                // one element per call in order of arrival.
                values.push_back(call.params.empty() ? std::string() : call.params[0].value);
            }
        }
        return values;
    }
};

// The first line counts the divisions; in the others the second ^ piece is the name and the third
// the number a test sets as Division, such as 501.
const std::vector<std::string> kTwoDivisions = {"2", "^NORTH CLINIC^500^1", "^SOUTH CLINIC^501^0"};

} // namespace

TEST_F(SignOnTest, SignedOnAlreadySkipsTheCodesAndStillReadsTheUser)
{
    m_peer.onLines("QDZ SIGNON SETUP", {"S", "V", "U", "9200", "", "1"});
    auto broker = silentBroker();
    EXPECT_EQ(connect(*broker), QString());
    EXPECT_EQ(m_peer.countOf("QDZ AV CODE"), 0);
    // Info1 and Info8 are the two ends of the eight fields, so a reply copied short or shifted by
    // a line shows here.
    EXPECT_EQ(broker->User().Info1, QStringLiteral("42"));
    EXPECT_EQ(broker->User().Info8, QStringLiteral("DTIME"));
}

TEST_F(SignOnTest, RefusedCodesNameTheirReason)
{
    struct Case
    {
        std::vector<std::string> reply;
        QString reason;
    };
    // In the first two rows the server's text is replaced by a fixed reason, while in the third it
    // becomes the reason itself. The last row is a refusal that gives no text at all.
    const Case cases[] = {
        {{"0", "0", "1", "Verify code expired"}, QStringLiteral("Expired Verify Code")},
        {{"0", "0", "0", "Not a valid pair"}, QStringLiteral("Invalid Access/Verify Codes")},
        {{"-1", "1", "0", "Too many tries; locked"}, QStringLiteral("Too many tries; locked")},
        {{""}, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        // Handlers queue up per RPC, so without this the previous case's reply would still be
        // first in line and answer this case.
        m_peer.clearScript("QDZ AV CODE");
        m_peer.onLines("QDZ AV CODE", c.reply);
        auto broker = silentBroker();
        EXPECT_EQ(connect(*broker), c.reason);
        // connect() returns an empty string both on success and for a refusal without a text, so
        // the last case depends on this check.
        EXPECT_FALSE(broker->Connected());
        if (!c.reason.isEmpty()) {
            // The newline in front makes sure the reason starts on a line of its own and is not
            // just the tail of a longer sentence.
            EXPECT_TRUE(broker->LastErrorText().endsWith(QLatin1Char('\n') + c.reason));
        }
        EXPECT_TRUE(broker->User().Info1.isEmpty());
    }
    // Checked after the loop, so it covers all four cases: a refused sign-on must stop before it
    // asks for divisions.
    EXPECT_EQ(m_peer.countOf("QDZ DIVISION GET"), 0);
}

TEST_F(SignOnTest, CodesTravelScrambledAndAppHandleTravelsAsItIs)
{
    auto broker = silentBroker();
    EXPECT_EQ(connect(*broker), QString());
    // at(0) throws if the peer got no such call, which fails the test instead of reading past the
    // end.
    const std::string sent = valuesSentTo("QDZ AV CODE").at(0);
    EXPECT_EQ(sent.find("ACCESS1"), std::string::npos);
    std::string plain;
    ASSERT_TRUE(wire::Unscramble(sent, wire::SharedCipherTable(), plain));
    // Both codes travel in one parameter, joined by a semicolon before scrambling.
    EXPECT_EQ(plain, "ACCESS1;VERIFY1");

    // The script accepts only the literal handle, so a successful sign-on proves that the value
    // was sent unscrambled.
    m_peer.on("QDZ AV CODE", [](const wire::CallRequest &call) {
        return TScriptedPeer::lines({call.params.at(0).value == "HANDLE-77" ? "1" : "0"});
    });
    auto handle = silentBroker();
    handle->LogIn()->setMode(lmAppHandle);
    handle->LogIn()->setAppHandle(QStringLiteral("HANDLE-77"));
    EXPECT_EQ(connect(*handle), QString());

    auto token = silentBroker();
    token->LogIn()->setMode(lmNTToken);
    // The reason is not compared here; connect() itself checks the error code when the attempt
    // throws.
    connect(*token);
    EXPECT_FALSE(token->Connected());
}

TEST_F(SignOnTest, ASingleDivisionNeedsNoChoiceAndDoesNotFillTheUser)
{
    auto broker = silentBroker();
    EXPECT_EQ(connect(*broker), QString());
    EXPECT_FALSE(broker->LogIn()->MultiDivision());
    // Unlike the path that is signed on already, this one never asks for the user, which is why
    // the name in Info2 stays empty.
    EXPECT_EQ(m_peer.countOf("QDZ GET USER INFO"), 0);
    EXPECT_TRUE(broker->User().Info2.isEmpty());
}

TEST_F(SignOnTest, DivisionsAreSetFromTheLogInDivision)
{
    m_peer.onLines("QDZ DIVISION GET", kTwoDivisions);
    m_peer.on("QDZ DIVISION SET", [](const wire::CallRequest &call) {
        return TScriptedPeer::lines({call.params.at(0).value == "501" ? "1" : "0"});
    });
    auto broker = silentBroker();
    broker->LogIn()->setDivision(QStringLiteral("501"));
    EXPECT_EQ(connect(*broker), QString());
    EXPECT_TRUE(broker->LogIn()->MultiDivision());
    // DivList keeps the count line too: one count and two divisions make 3.
    EXPECT_EQ(broker->LogIn()->DivList().size(), 3);
    // Has to come before the next broker signs on, because the peer's record covers all brokers of
    // the test.
    EXPECT_EQ(valuesSentTo("QDZ DIVISION SET"), std::vector<std::string>{"501"});
    EXPECT_EQ(broker->User().Info2, QStringLiteral("TEST,USER"));

    auto refused = silentBroker();
    refused->LogIn()->setDivision(QStringLiteral("999"));
    EXPECT_EQ(connect(*refused), QStringLiteral("Invalid Division"));

    // With several divisions, no Division set and no prompt asked for, the reason differs from
    // that for an unknown number.
    auto none = silentBroker();
    EXPECT_EQ(connect(*none), QStringLiteral("No Division Selected"));
    EXPECT_TRUE(none->User().Info2.isEmpty());
}

TEST_F(SignOnTest, PromptedDivisionWithoutAChoiceFails)
{
    m_peer.onLines("QDZ DIVISION GET", kTwoDivisions);
    auto broker = silentBroker();
    broker->LogIn()->setPromptDivision(true);
    // The scripted dialogs close the division window without a choice.
    EXPECT_EQ(connect(*broker), QStringLiteral("Invalid Division"));
    // Closing the window must end the sign-on at the client; no empty division may reach the
    // server.
    EXPECT_EQ(m_peer.countOf("QDZ DIVISION SET"), 0);
}

TEST_F(SignOnTest, SignOnRestoresTheCallSetUpAndLeavesNoResults)
{
    auto broker = silentBroker();
    // Sign-on makes RPC calls of its own, so the caller's procedure name, version, parameter and
    // both clear flags have to be put back afterwards.
    broker->setClearParameters(false);
    broker->setClearResults(false);
    broker->setResults({QStringLiteral("before")});
    broker->setRemoteProcedure(QStringLiteral("MINE"));
    broker->setRpcVersion(QStringLiteral("2"));
    broker->Param()[0].Value = QStringLiteral("kept");
    broker->Param()[0].Kind = TParamType::Literal;
    EXPECT_EQ(connect(*broker), QString());
    EXPECT_FALSE(broker->ClearParameters());
    EXPECT_FALSE(broker->ClearResults());
    // Results are the exception: the old line is gone even though ClearResults is false.
    EXPECT_TRUE(broker->Results().isEmpty());
    EXPECT_EQ(broker->RemoteProcedure(), QStringLiteral("MINE"));
    EXPECT_EQ(broker->RpcVersion(), QStringLiteral("2"));
    EXPECT_EQ(broker->Param()[0].Value, QStringLiteral("kept"));
    EXPECT_FALSE(broker->KernelLogIn());
}

// A program without the windows library (tolvane-rpc): the moments that need
// a window fail with a reason or fall back to messages on standard error.
TEST_F(SignOnTest, WithoutWindowsInteractiveSignOnFailsWithAReasonAndMessagesGoToStandardError)
{
    // Both install functions hand back what was installed before; keep the results, as they are
    // put back below.
    auto windows = installBrokerWindows(nullptr);
    auto dialogsBefore = installDialogService(std::make_unique<TConsoleDialogService>());
    std::ostringstream err;
    // While cerr points into err, nothing may leave the test early: an ASSERT_ here would return
    // with cerr still using a destroyed buffer. That is why the outcomes are stored first and
    // checked after the restore.
    std::streambuf *saved = std::cerr.rdbuf(err.rdbuf());

    auto broker = silentBroker();
    broker->setKernelLogIn(true);
    const QString reason = connect(*broker);
    QString server = QStringLiteral("unchanged");
    QString port = QStringLiteral("unchanged");
    WriteRegData(TRegRoot::Machine, kServersKey, QStringLiteral("a.example.org,1"), QString());
    WriteRegData(TRegRoot::Machine, kServersKey, QStringLiteral("b.example.org,2"), QString());
    const int chosen = ChooseServer(server, port);
    ShowErrorWindow(QStringLiteral("refused\x1b[2J"));

    std::cerr.rdbuf(saved);
    installDialogService(std::move(dialogsBefore));
    installBrokerWindows(std::move(windows));
    EXPECT_EQ(reason, QStringLiteral("This program has no sign-on window; it signs on only with codes."));
    // With two servers listed and no window to choose in, the call returns 2 and leaves the name
    // as it was.
    EXPECT_EQ(chosen, 2);
    EXPECT_EQ(server, QStringLiteral("unchanged"));
    // The comparison is exact, so it also shows that the failed sign-on and ChooseServer printed
    // nothing. The escape byte appears as the four characters \x1b.
    EXPECT_EQ(err.str(), "Error Encountered: refused\\x1b[2J\n");
}
