// The link layer against the scripted peer: callback opening, byte-exact
// requests, time limits with the stale-reply drain, lost links and errors.
#include "broker/link.h"
#include "broker/rpc_broker.h"
#include "broker/tests/broker_test_support.h"
#include "wire/framing.h"

#include "broker/utilities.h"

#include <QApplication>

#include <chrono>
#include <thread>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Runs each test on one link at a time. The fixture holds the socket, the parameters for the next
// call and what the trace has seen sent, so a test normally goes from scripting the peer to open()
// and then call().
class LinkTest : public BrokerTest
{
protected:
    ~LinkTest() override
    {
        // The trace goes before the link does: its function may refer to m_sent or to a local of
        // the test body, which is already gone here, and closing the link must not reach it.
        SetLinkTrace({});
        if (m_socket > 0) {
            CloseLinkQuietly(m_socket);
        }
    }

    // When OpenLink raises, the assignment never happens and m_socket keeps its old value, so a
    // failed open leaves nothing for the destructor to close.
    void open(int timeLimit = 30)
    {
        m_socket = OpenLink(false, QStringLiteral("127.0.0.1"), m_peer.port(), timeLimit);
    }

    // Sends m_params as they stand; they stay filled after the call, so a test clears or
    // overwrites them before the next one. The two segment texts are dropped here, and a test that
    // needs them calls RunCall itself.
    QByteArray call(const QString &rpc, int timeLimit = 30, const QString &version = QStringLiteral("0"))
    {
        QByteArray s1;
        QByteArray s2;
        return RunCall(m_socket, rpc, version, m_params, timeLimit, s1, s2);
    }

    // Copies each sent block into m_sent, because the view handed to the trace need not outlive
    // the callback.
    void traceSent()
    {
        SetLinkTrace([this](TTraceDirection direction, std::string_view bytes) {
            if (direction == TTraceDirection::Sent) {
                m_sent.emplace_back(bytes);
            }
        });
    }

    // Zero means no link. A test that closes the link itself sets this back to 0, or the
    // destructor would close it a second time.
    int m_socket = 0;
    TParams m_params;
    std::vector<std::string> m_sent;
};

// Runs the action and hands back the EBrokerError it raised. Without one the test is marked failed
// but goes on, and the placeholder with -1 makes the caller's checks on the error fail too instead
// of crashing. Other exception types pass through.
EBrokerError callError(const std::function<void()> &action)
{
    try {
        action();
    } catch (const EBrokerError &e) {
        return e;
    }
    ADD_FAILURE() << "no EBrokerError raised";
    return EBrokerError({}, {}, -1, {});
}

} // namespace

TEST_F(LinkTest, AnnouncesTheListenerAddressAndClosesWithTheDisconnectMessage)
{
    open();
    // The peer stores the connect request before it answers and calls back, so it is complete once
    // open() has returned.
    const wire::ConnectRequest connect = m_peer.lastConnect();
    EXPECT_EQ(connect.address, "127.0.0.1");
    EXPECT_GT(connect.port, 0);
    EXPECT_FALSE(connect.hostName.empty());
    EXPECT_TRUE(LinkOpen(m_socket));

    CloseLink(m_socket);
    EXPECT_FALSE(LinkOpen(m_socket));
    m_socket = 0;
    // The peer counts the disconnect on its own thread, after replying to it, so the count can lag
    // behind CloseLink and has to be waited for.
    EXPECT_TRUE(m_peer.waitForDisconnects(1, 2000));
}

// Pins the request format down to the byte. Lengths are decimal with leading zeros, and every
// parameter starts with a digit for its kind: 0 for a literal, 2 for a list.
TEST_F(LinkTest, CallRequestsMatchTheWorkedExamplesByteForByte)
{
    m_peer.onLines("QDZ DIVISION SET", {"1"});
    m_peer.onLines("LMK LISTER", {"ok"});
    open();
    traceSent();

    m_params[0].Kind = TParamType::Literal;
    m_params[0].Value = QStringLiteral("500");
    EXPECT_EQ(call(QStringLiteral("QDZ DIVISION SET"), 30, QStringLiteral("1")), "1");

    m_params.Clear();
    // The reference is kept because the checks after the call look at what encoding did to this
    // same record.
    TParamRecord &fresh = m_params[0];
    fresh.Kind = TParamType::List;
    fresh.Mult[QStringLiteral("\"FILE\"")] = QStringLiteral("509850.9");
    fresh.Mult[QStringLiteral("\"FIELDS\"")] = QStringLiteral(".01");
    fresh.Mult[QStringLiteral("\"EMPTY\"")] = QString();
    EXPECT_EQ(call(QStringLiteral("LMK LISTER")), "ok");

    ASSERT_EQ(m_sent.size(), 2u);
    // The digit after \x01 is the version. 00045 counts all that follows it, and 00030 is the
    // length from "0QDZ" to the end (18 + 12), not the time limit of 30. In the tail, 00007 covers
    // "0040500" and 004 covers "0500", the kind digit 0 and the value 500. The pieces are joined
    // with + because "\x01" directly followed by a digit would be read as one longer hex escape.
    const std::string single =
        std::string("{YLQ}00005|\x01") + "1" + "00045007YLQ;;;;00030" + "0QDZ DIVISION SET^000070040500";
    EXPECT_EQ(single.size(), 63u);
    EXPECT_EQ(m_sent[0], single);
    // With a list, the digit before the name is 1 and the parameter itself is only "2.x". The
    // entries follow as subscript and value, each with a three-digit length: 006 counts "FILE"
    // with its quotes, 008 counts 509850.9. They go out in the order they were added, an empty
    // value travels as a single \x01, and 000 ends the list.
    const std::string listed = std::string("{YLQ}00010|\x01") + "0" +
                               "00038007YLQ;;;;000231LMK LISTER^000060032.x" + "006\"FILE\"008509850.9" +
                               "008\"FIELDS\"003.01" + "007\"EMPTY\"001\x01" + "000";
    EXPECT_EQ(m_sent[1], listed);
    // Encoding leaves its marks in the parameter.
    EXPECT_EQ(fresh.Value, QStringLiteral(".x"));
    EXPECT_EQ(fresh.Mult[QStringLiteral("\"EMPTY\"")], QString(QChar(1)));
}

TEST_F(LinkTest, TimeLimitZeroCancelsAfterATenthOfASecondAndTheNextCallDrainsTheStaleReply)
{
    m_peer.on("SLOW", [](const wire::CallRequest &) {
        TScriptedPeer::Reply reply = TScriptedPeer::lines({"stale"});
        reply.delayMs = 1000;
        return reply;
    });
    m_peer.onLines("FAST", {"fresh"});
    open();

    const auto start = Clock::now();
    // The reply takes 1000 ms, so a limit of zero has to give up long before it. The lower bound
    // of 90 ms below shows that zero still waits a little instead of failing at once.
    const EBrokerError timedOut = callError([&] { call(QStringLiteral("SLOW"), 0); });
    const auto elapsed = Clock::now() - start;
    EXPECT_EQ(timedOut.Code, 10004);
    EXPECT_EQ(timedOut.ErrorName, QStringLiteral("WSAEINTR"));
    EXPECT_EQ(timedOut.Action, QStringLiteral("recv"));
    EXPECT_GE(elapsed, 90ms);
    // Cancelled, not answered: well before the reply, however busy the machine.
    EXPECT_LT(elapsed, 900ms);
    // The flag records that an answer is still owed on this link; the next call has to read and
    // discard it before sending.
    EXPECT_TRUE(LinkInterrupted());

    std::this_thread::sleep_until(start + 1200ms); // the stale reply arrives meanwhile
    // Getting "fresh" proves the drain: without it this call would take "stale" as its own answer,
    // and every later reply would be one call behind.
    EXPECT_EQ(call(QStringLiteral("FAST"), 0), "fresh");
    EXPECT_FALSE(LinkInterrupted());
}

// Two short limits run out one after the other, the call's and then the drain's, both well inside
// the 600 ms the peer waits before it answers.
TEST_F(LinkTest, DrainThatTimesOutFailsTheCallAndTriesAgainNextTime)
{
    m_peer.on("SLOW", [](const wire::CallRequest &) {
        TScriptedPeer::Reply reply = TScriptedPeer::lines({"stale"});
        reply.delayMs = 600;
        return reply;
    });
    m_peer.onLines("FAST", {"fresh"});
    open();

    callError([&] { call(QStringLiteral("SLOW"), 0); });
    const EBrokerError drainTimedOut = callError([&] { call(QStringLiteral("FAST"), 0); });
    EXPECT_EQ(drainTimedOut.Code, 10004);
    EXPECT_TRUE(LinkInterrupted());
    EXPECT_EQ(m_peer.countOf("FAST"), 0); // nothing sent while the old reply is pending

    // The stale reply comes 600 ms after its request: once it is sent, the
    // next call drains it.
    const auto allAnswered = [this] {
        // The peer records a call before answering it and counts a reply after sending it, so
        // equal numbers mean no answer is outstanding.
        return m_peer.repliesSent() == static_cast<int>(m_peer.calls().size());
    };
    for (int waited = 0; waited < 10000 && !allAnswered(); waited += 20) {
        std::this_thread::sleep_for(20ms);
    }
    // Stops the test here, since the last call would only time out again if the old reply were
    // still to come.
    ASSERT_TRUE(allAnswered());
    EXPECT_EQ(call(QStringLiteral("FAST"), 0), "fresh");
}

TEST_F(LinkTest, ServerClosingMidReplyIsConnectionLost)
{
    m_peer.on("HALF", [](const wire::CallRequest &) {
        // The bytes are put together by hand because BuildReply would make a complete reply. The
        // explicit length 2 keeps both zero bytes, where a plain literal would end at the first
        // one.
        TScriptedPeer::Reply reply{std::string("\x00\x00", 2) + "partial data", 0, true};
        return reply;
    });
    open();
    const EBrokerError lost = callError([&] { call(QStringLiteral("HALF")); });
    EXPECT_EQ(lost.Action, QStringLiteral("connection lost"));
}

TEST_F(LinkTest, RepliesAndServerErrors)
{
    m_peer.on("EMPTY", [](const wire::CallRequest &) { return TScriptedPeer::Reply{wire::BuildReply({})}; });
    m_peer.on("FAIL", [](const wire::CallRequest &) { return TScriptedPeer::serverError("boom at LINE+3"); });
    m_peer.on("SEG", [](const wire::CallRequest &) { return TScriptedPeer::segmentError("refused"); });
    open();

    EXPECT_EQ(call(QStringLiteral("EMPTY")), QByteArray());

    // A server error arrives as reply data with a marker in front. The call raises it as code
    // 20002, with the server's text as the action and the marker removed.
    const EBrokerError server = callError([&] { call(QStringLiteral("FAIL")); });
    EXPECT_EQ(server.Code, 20002);
    EXPECT_EQ(server.Action, QStringLiteral("boom at LINE+3"));
    EXPECT_EQ(server.ErrorName, QStringLiteral("M Error - Use ^MUVOB"));
    EXPECT_EQ(server.message(), QStringLiteral("Error encountered.\r\nFunction was: boom at LINE+3\r\n"
                                               "Error was: M Error - Use ^MUVOB"));

    QByteArray s1;
    QByteArray s2;
    // A segment error is not raised: the call returns empty data and leaves the text in s1, so the
    // caller has to look there.
    EXPECT_EQ(RunCall(m_socket, QStringLiteral("SEG"), QStringLiteral("0"), m_params, 30, s1, s2),
              QByteArray());
    EXPECT_EQ(s1, "refused");
}

TEST_F(LinkTest, ConnectAnswersOtherThanAcceptFailTheOpening)
{
    // This one text is reported as a lost connection, while any other answer than "accept", such
    // as "busy" below, becomes a NetCall error with code 20002.
    m_peer.setConnectAnswer("(connection lost)");
    const EBrokerError lost = callError([&] { open(); });
    EXPECT_EQ(lost.Action, QStringLiteral("connection lost"));

    m_peer.setConnectAnswer("busy");
    const EBrokerError other = callError([&] { open(); });
    EXPECT_EQ(other.Action, QStringLiteral("NetCall"));
    EXPECT_EQ(other.Code, 20002);
    EXPECT_EQ(m_socket, 0);
}

TEST_F(LinkTest, OnlyTheServerMayCallBack)
{
    m_peer.setRogueCallbackFirst(true);
    m_peer.onLines("PING", {"pong"});
    open();
    // No wait is needed, because the peer notes the outcome of the first connection before it
    // makes the real callback.
    EXPECT_TRUE(m_peer.rogueRefused());
    EXPECT_EQ(call(QStringLiteral("PING")), "pong");
}

TEST_F(LinkTest, ValuesLongerThanTheirFrameAreRefusedBeforeSending)
{
    m_peer.onLines("LONG", {"ok"});
    open();
    struct Case
    {
        TParamType kind;
        int length;
        bool fits;
    };
    // The item carries its type digit, so 998 characters is the longest value.
    const Case cases[] = {{TParamType::Literal, 998, true},
                          {TParamType::Literal, 999, false},
                          {TParamType::Reference, 1200, false},
                          {TParamType::List, 999, true},
                          {TParamType::List, 1000, false}};
    int sent = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        m_params.Clear();
        m_params[0].Kind = c.kind;
        if (c.kind == TParamType::List) {
            m_params[0].Mult[QStringLiteral("S")] = QString(c.length, QLatin1Char('v'));
        } else {
            m_params[0].Value = QString(c.length, QLatin1Char('v'));
        }
        if (c.fits) {
            EXPECT_EQ(call(QStringLiteral("LONG")), "ok");
            ++sent;
        } else {
            const EBrokerError refused = callError([&] { call(QStringLiteral("LONG")); });
            EXPECT_EQ(refused.Action, QStringLiteral("BuildRequest"));
            EXPECT_TRUE(refused.message().startsWith(QStringLiteral("Error encountered.")));
        }
        // A refused call must not reach the peer, so only the fitting cases raise the count. The
        // list of 999 goes out after two refusals on the same link, which shows that a refusal
        // leaves the link usable.
        EXPECT_EQ(m_peer.countOf("LONG"), sent);
    }
}

TEST_F(LinkTest, TraceHidesTheSignOnCodesAndTokens)
{
    const char *secretCalls[] = {"QDZ AV CODE", "QDZ CVC", "JARW SIGNON SETUP", "JARW TOKEN",
                                 "JARW ISSUE TOKEN"};
    for (const char *rpc : secretCalls) {
        m_peer.onLines(rpc, {"0"});
    }
    open();
    traceSent();
    for (const char *rpc : secretCalls) {
        SCOPED_TRACE(rpc);
        // Emptied for each name so that the size check below counts this call's block alone.
        m_sent.clear();
        m_params[0].Kind = TParamType::Literal;
        m_params[0].Value = QStringLiteral("SECRETCODE");
        call(QString::fromLatin1(rpc));
        ASSERT_EQ(m_sent.size(), 1u);
        EXPECT_NE(m_sent[0].find("<hidden>"), std::string::npos);
        EXPECT_EQ(m_sent[0].find("SECRETCODE"), std::string::npos);
        // The server still gets the real value.
        EXPECT_EQ(m_peer.calls().back().params.at(0).value, "SECRETCODE");
    }
}

TEST_F(LinkTest, HourglassOnlyOverTheDefaultCursorAndNeverForTheKeepAlive)
{
    m_peer.onLines("PING", {"pong"});
    open();
    std::vector<Qt::CursorShape> during;
    // Samples the cursor at the moment of sending, the only time the hourglass can be seen from
    // here. No override cursor is noted as an arrow.
    SetLinkTrace([&](TTraceDirection direction, std::string_view) {
        if (direction == TTraceDirection::Sent) {
            const QCursor *cursor = QApplication::overrideCursor();
            during.push_back(cursor != nullptr ? cursor->shape() : Qt::ArrowCursor);
        }
    });
    call(QStringLiteral("PING"));
    call(QStringLiteral("YLQ IM HERE"));
    QApplication::setOverrideCursor(Qt::CrossCursor);
    call(QStringLiteral("PING"));
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::CrossCursor);
    QApplication::restoreOverrideCursor();
    // With the test's own cursor taken off, nothing may remain on the override stack; a call that
    // set the hourglass without restoring it would show here.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(during, (std::vector<Qt::CursorShape>{Qt::WaitCursor, Qt::ArrowCursor, Qt::CrossCursor}));
}

TEST_F(LinkTest, ASendCutShortEndsTheLinkWithoutAGoodbye)
{
    m_peer.on("DEAF", [](const wire::CallRequest &) {
        TScriptedPeer::Reply reply = TScriptedPeer::lines({"ok"});
        reply.stopReading = true;
        return reply;
    });
    open(1);
    // The peer answers this call and then stops reading, so the link is healthy up to the moment
    // the next request is sent.
    EXPECT_EQ(call(QStringLiteral("DEAF"), 1), "ok");
    // Far more than the socket buffers hold while the peer reads nothing.
    m_params[0].Kind = TParamType::List;
    const QString value(900, QLatin1Char('v'));
    // 40000 values of 900 characters make 36 million characters, before subscripts and lengths are
    // added.
    for (int i = 0; i < 40000; ++i) {
        m_params[0].Mult[QString::number(i)] = value;
    }
    const EBrokerError sent = callError([this] { call(QStringLiteral("BIG"), 1); });
    EXPECT_EQ(sent.Action, QStringLiteral("send"));
    EXPECT_EQ(sent.Code, 10004);
    EXPECT_TRUE(LinkBroken(m_socket));
    EXPECT_FALSE(LinkInterrupted()) << "nothing is left to drain on a broken link";

    // Nothing more goes over it, and closing it sends no goodbye.
    m_params.Clear();
    // The error changes from "send" to "connection lost": the link is known to be broken, so the
    // call fails without trying to send.
    EXPECT_EQ(callError([this] { call(QStringLiteral("PING"), 1); }).Action,
              QStringLiteral("connection lost"));
    CloseLink(m_socket);
    m_socket = 0;
    for (int waited = 0; waited < 3000 && m_peer.linksEndedUnread() == 0; waited += 20) {
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(m_peer.linksEndedUnread(), 1);
    EXPECT_EQ(m_peer.disconnects(), 0);
}

TEST_F(LinkTest, AReplyOverTheLimitIsRefusedAndEndsTheLink)
{
    m_peer.on("LARGE", [](const wire::CallRequest &) {
        return TScriptedPeer::Reply{wire::BuildReply(std::string(3 * 1024 * 1024, 'x'))};
    });
    m_peer.onLines("PING", {"pong"});
    // The limit is set without naming a link, so it is put back right after the call, before the
    // checks, to keep it from reaching later tests.
    SetLinkReplyLimit(2 * 1024 * 1024);
    open();
    EXPECT_EQ(call(QStringLiteral("PING")), "pong");
    // The reply holds 3 MB of data against a limit of 2 MB. Its rest is not read, so the link
    // cannot be used for another call and counts as broken.
    const EBrokerError refused = callError([this] { call(QStringLiteral("LARGE")); });
    SetLinkReplyLimit(kDefaultReplyLimit);
    EXPECT_EQ(refused.Code, 10040);
    EXPECT_EQ(refused.ErrorName, QStringLiteral("The server's reply is larger than the limit of 2 MB (broker "
                                                "setting ReplyLimitMB); the link was closed."));
    EXPECT_TRUE(LinkBroken(m_socket));
}

TEST_F(LinkTest, TheCallbackIsTakenFromTheAddressesTheSiteAllows)
{
    m_peer.onLines("PING", {"pong"});
    m_peer.setCallbackFrom("127.0.0.2");
    // A callback from a wrong address does not end the wait at once, so a limit of 1 keeps the
    // refused cases short.
    const EBrokerError refused = callError([this] { open(1); });
    EXPECT_EQ(refused.Action, QStringLiteral("accept"));
    EXPECT_TRUE(
        refused.ErrorName.contains(QStringLiteral("came from 127.0.0.2, an address that is not allowed")))
        << refused.ErrorName.toStdString();
    EXPECT_TRUE(refused.ErrorName.contains(QStringLiteral("CallbackFrom")));

    struct Case
    {
        const char *setting;
        bool taken;
    };
    for (const Case &c : {Case{"127.0.0.2", true}, Case{"10.0.0.0/8, 127.0.0.0/29", true},
                          Case{"127.0.0.3; fd00::/8", false}, Case{"not-an-address", false}}) {
        // Lands in the fixture's temporary settings folder. Each round overwrites the last value,
        // and the next open() goes by the new one.
        WriteRegData(TRegRoot::Machine, kBrokerKey, QStringLiteral("CallbackFrom"),
                     QString::fromLatin1(c.setting));
        if (c.taken) {
            open(1);
            EXPECT_EQ(call(QStringLiteral("PING")), "pong") << c.setting;
            CloseLink(m_socket);
            m_socket = 0;
        } else {
            EXPECT_EQ(callError([this] { open(1); }).Action, QStringLiteral("accept")) << c.setting;
        }
    }
}
