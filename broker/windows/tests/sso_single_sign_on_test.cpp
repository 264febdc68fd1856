// Single sign-on end to end: the broker, the proxy service on a Unix socket
// and the reference server on loopback, with the windows answered by script.
#include "authproxy/auth_proxy_service.h"
#include "broker/auth_proxy.h"
#include "broker/hash.h"
#include "broker/link.h"
#include "broker/rpc_broker.h"
#include "broker/settings.h"
#include "broker/utilities.h"
#include "broker/windows/login_form.h"
#include "broker/windows/scripted_dialogs.h"
#include "broker/windows/single_sign_on.h"
#include "broker/windows/sso_windows.h"
#include "platform/platform.h"
#include "server/core/database.h"
#include "server/sso/sso_routines.h"
#include "server/testing/test_server.h"

#include <QLabel>
#include <QPushButton>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <gtest/gtest.h>

#include <fstream>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// Adds the single sign-on routines and their schema to a default setup. Both fixtures start from
// it.
server::testing::TestServer::Setup ssoSetup()
{
    server::testing::TestServer::Setup setup;
    setup.routines = server::ssoRoutines();
    setup.schema.push_back({"sso", server::ssoSchema()});
    return setup;
}

// The proxy serves the test server only, and the server knows itself by that name.
authproxy::ProxyConfig proxyConfigFor(const server::testing::TestServer &server)
{
    const std::string name = "127.0.0.1:" + std::to_string(server.port());
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // proxy starts.
    std::ofstream(server.databasePath() + ".proxy-names") << name << "\n";
    authproxy::ProxyConfig config;
    config.socketPath = server.folder() + "/proxy.sock";
    config.secretFile = server.databasePath() + ".proxy-secret";
    config.allowedServers = {name};
    return config;
}

// A proxy that takes the request and answers only after `delay`, or never.
class SlowProxy
{
public:
    // Binds and listens on the caller's thread, so a client can connect as soon as the constructor
    // returns. The worker serves one connection only and adds the line end to the answer itself.
    SlowProxy(const std::string &path, std::chrono::milliseconds delay, std::string answer)
    {
        m_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // Copies at most one byte less than the field holds; the zeroed structure supplies the
        // terminator.
        path.copy(addr.sun_path, sizeof addr.sun_path - 1);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(m_fd, 4);
        m_thread = std::thread([this, delay, answer] {
            pollfd entry{m_fd, POLLIN, 0};
            // Gives up after 20 seconds without a client, so the join in the destructor cannot
            // wait for ever.
            if (::poll(&entry, 1, 20000) <= 0) {
                return;
            }
            const int client = ::accept(m_fd, nullptr, nullptr);
            // Read the request first: closing with it unread resets the link,
            // and the caller would see a failed read instead of the answer.
            readRequestLine(client);
            std::unique_lock lock(m_mutex);
            // Ends when the delay has passed or the destructor asks for a stop. The condition also
            // covers a stop requested before the wait began, and wake-ups without cause.
            m_stop.wait_for(lock, delay, [this] { return m_stopping; });
            if (!m_stopping) {
                const std::string line = answer + "\n";
                (void)!::send(client, line.data(), line.size(), MSG_NOSIGNAL);
                // Means that the delay ran out and sending was tried. The result of the send is
                // not looked at, because the caller may have hung up by then.
                m_answered = true;
            }
            ::close(client);
        });
    }
    ~SlowProxy()
    {
        {
            // The flag changes under the mutex, so the worker cannot miss it between testing the
            // condition and going to sleep. A proxy with a delay of 60 seconds therefore stops at
            // once.
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_stop.notify_all();
        // Joined before the socket is closed, since the worker polls and accepts on it. Destroying
        // a thread that is still joinable would end the program.
        m_thread.join();
        ::close(m_fd);
    }
    bool answered()
    {
        std::lock_guard lock(m_mutex);
        return m_answered;
    }

private:
    static void readRequestLine(int client)
    {
        char c = 0;
        pollfd entry{client, POLLIN, 0};
        // Takes one byte at a time up to the line end, and stops early if the client closes or
        // sends nothing for 5 seconds.
        while (::poll(&entry, 1, 5000) > 0 && ::recv(client, &c, 1, 0) == 1 && c != '\n') {
        }
    }

    int m_fd = -1;
    // Started in the constructor's body, when the mutex, the condition and the flags declared
    // after it already exist.
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_stop;
    // This flag and the next are read and written under m_mutex.
    bool m_stopping = false;
    bool m_answered = false;
};

// Runs a broker against a test server, with the settings in a temporary folder. A test puts either
// the real proxy or a SlowProxy on the same socket path; with neither, nothing listens there and
// the request fails.
class SingleSignOnTest : public ::testing::Test
{
protected:
    SingleSignOnTest() : m_server(ssoSetup())
    {
        // Set before useProxySocket, whose setting has to land in the temporary folder and not in
        // the user's own.
        qputenv(kSettingsDirVariable, m_settingsDir.path().toLocal8Bit());
        // Must exist before startProxy, whose configuration names this same file.
        authproxy::createSecretFile(m_server.databasePath() + ".proxy-secret");
        m_duz = m_server.addUser("DOE,JANE", "ACCESS1", "VERIFY1!");
        m_me = QString::fromStdString(platform::accountName());
        useProxySocket(m_server.folder() + "/proxy.sock");
    }
    ~SingleSignOnTest() override
    {
        // Disconnects here, while the server and the settings folder still exist; they go only
        // after this body has run.
        if (m_broker) {
            m_broker->setConnected(false);
        }
        qunsetenv(kSettingsDirVariable);
    }

    // Stores the path twice: in the settings for the broker's side, and in the member for
    // whichever proxy is to listen there.
    void useProxySocket(const std::string &path)
    {
        m_socketPath = path;
        WriteRegData(TRegRoot::Machine, kBrokerKey, QStringLiteral("AuthProxySocket"),
                     QString::fromStdString(path));
    }

    void startProxy()
    {
        authproxy::ProxyConfig config = proxyConfigFor(m_server);
        // Makes the proxy listen on the path that was last written to the settings.
        config.socketPath = m_socketPath;
        m_proxy = std::make_unique<authproxy::AuthProxy>(config);
        m_proxy->setLog([](const std::string &) {});
        m_proxy->start();
    }

    // Writes the row straight into the server's table, so a test can begin with a mapped account
    // without going through the token exchange.
    void mapAccount(const QString &account)
    {
        server::Statement insert(m_server.db(),
                                 "INSERT INTO sso_mappings(account, user, created) VALUES (?, ?, 0)");
        insert.bindAll(account.toStdString(), m_duz).run();
    }

    // A broker on a fresh link to the server, not yet signed on.
    TRPCBroker &linkedBroker()
    {
        // The previous broker is disconnected and then replaced, so a reference from an earlier
        // call must not be used after this one.
        if (m_broker) {
            m_broker->setConnected(false);
        }
        m_broker = std::make_unique<TRPCBroker>();
        m_broker->setServer(QStringLiteral("127.0.0.1"));
        m_broker->setListenerPort(m_server.port());
        // The link is opened by hand and handed over before Connected is set. ProxyModeSignOnTest
        // sets Connected without one and gets the whole sign-on.
        m_broker->setSocketHandle(OpenLink(false, QStringLiteral("127.0.0.1"), m_server.port(), 30));
        m_broker->setConnected(true);
        return *m_broker;
    }

    QStringList setupWith(const QStringList &proxies) const
    {
        // Six lines stand in front, so the first proxy lands at index 6, where RunSingleSignOn
        // begins to read.
        return QStringList{"TOLVANE", "TLV", "DEV", QString::number(m_server.port()), "127.0.0.1", "-1"} +
               proxies;
    }

    QString signedOnUser()
    {
        // Asks the server and not the broker's own fields, so the tests see the real state of the
        // session; "0" means nobody is signed on.
        return CallSignonRpc(*m_broker, QStringLiteral("JARW GET SIGNON DETAILS")).value(0);
    }

    // The waiting window runs for real; the other windows are answered.
    void runWaitingWindow()
    {
        // Scripts the answer for one window, and answers are used in the order given. A test
        // therefore calls this once for each proxy it expects to be asked. exec() runs the event
        // loop that the window's timers need.
        m_dialogs->onModal([](QDialog &window) { return window.exec(); });
    }

    QTemporaryDir m_settingsDir;
    server::testing::TestServer m_server;
    std::int64_t m_duz = 0;
    QString m_me;
    std::string m_socketPath;
    std::unique_ptr<authproxy::AuthProxy> m_proxy;
    std::unique_ptr<TRPCBroker> m_broker;
    TScriptedDialogsGuard m_dialogs;
    // Being this computer's own name, it counts as a local proxy and needs no setting for remote
    // ones.
    const QString m_host = QSysInfo::machineHostName();
};

TEST_F(SingleSignOnTest, MappedAccountSignsOnWithoutCodesAfterConfirming)
{
    startProxy();
    mapAccount(m_me);
    runWaitingWindow();
    m_dialogs->onModal([this](QDialog &window) {
        auto &confirmation = dynamic_cast<TfrmESSOConf &>(window);
        EXPECT_EQ(confirmation.lblTolvaneName->text(), "DOE,JANE");
        EXPECT_EQ(confirmation.lblNTName->text(), m_me);
        return int(QDialog::Accepted);
    });
    TRPCBroker &broker = linkedBroker();
    EXPECT_TRUE(RunSingleSignOn(broker, setupWith({m_host})));
    EXPECT_EQ(signedOnUser(), QString::number(m_duz));
    EXPECT_TRUE(m_dialogs->messageTexts().isEmpty()) << m_dialogs->messageTexts().join("|").toStdString();
    // The third window is the introduction, which follows the accepted confirmation. The size is
    // asserted first because at() must not go past the end.
    ASSERT_EQ(m_dialogs->modalWindows().size(), 3);
    EXPECT_EQ(m_dialogs->modalWindows().at(0), "frmTimer");
    EXPECT_EQ(m_dialogs->modalWindows().at(1), "frmESSOConf");
}

TEST_F(SingleSignOnTest, UnmappedAccountIsMappedAtTheNextCodeSignOnAndThenNeedsNoCodes)
{
    startProxy();
    runWaitingWindow();
    m_dialogs->onModal([this](QDialog &window) {
        EXPECT_EQ(dynamic_cast<TfrmConfirmMapping &>(window).lblNTName->text(), m_me);
        return int(QDialog::Accepted);
    });
    TRPCBroker &broker = linkedBroker();
    // False although the user accepted: accepting only keeps the token, and the code sign-on must
    // come first.
    EXPECT_FALSE(RunSingleSignOn(broker, setupWith({m_host})));
    EXPECT_EQ(signedOnUser(), "0");

    // The sign-on window's OK: codes, then the pending mapping.
    ASSERT_EQ(CallSignonRpc(broker, "QDZ AV CODE", {Scramble("ACCESS1;VERIFY1!")}).value(0),
              QString::number(m_duz));
    SendPendingMapping(broker);
    EXPECT_EQ(
        m_dialogs->messageTexts(),
        QStringList{"Your NT account has been mapped to your Tolvane account - you will not be prompted for "
                    "Tolvane signon information for this system in the future"});
    // Sent once only.
    m_dialogs->clear();
    // The first call emptied the pending token, so this one returns before any RPC. The messages
    // were cleared above, so an empty list proves it.
    SendPendingMapping(broker);
    EXPECT_TRUE(m_dialogs->messageTexts().isEmpty());

    runWaitingWindow();
    m_dialogs->onModal([](QDialog &) { return int(QDialog::Accepted); });
    // A fresh link has no user signed on, so success here can come only from the mapping stored on
    // the server. The earlier broker reference is dead from this line on.
    TRPCBroker &next = linkedBroker();
    EXPECT_TRUE(RunSingleSignOn(next, setupWith({m_host})));
    EXPECT_EQ(signedOnUser(), QString::number(m_duz));
}

TEST_F(SingleSignOnTest, DecliningTheMappingOrTheConfirmationKeepsNoToken)
{
    startProxy();
    runWaitingWindow();
    m_dialogs->onModal([](QDialog &) { return int(QDialog::Rejected); }); // "&NO"
    TRPCBroker &broker = linkedBroker();
    EXPECT_FALSE(RunSingleSignOn(broker, setupWith({m_host})));
    CallSignonRpc(broker, "QDZ AV CODE", {Scramble("ACCESS1;VERIFY1!")});
    // The sign-on with codes has gone through, but declining left no token to send, so no message
    // may appear.
    SendPendingMapping(broker);
    EXPECT_TRUE(m_dialogs->messageTexts().isEmpty());

    // With the account mapped the proxy answers with code 0, so the second scripted answer now
    // meets the confirmation window instead of the mapping offer.
    mapAccount(m_me);
    runWaitingWindow();
    m_dialogs->onModal([](QDialog &) { return int(QDialog::Rejected); }); // "&Cancel"
    EXPECT_FALSE(RunSingleSignOn(linkedBroker(), setupWith({m_host})));
}

TEST_F(SingleSignOnTest, SecondProxyAnswersAfterTheFirstFailsAndNoErrorIsShown)
{
    startProxy();
    mapAccount(m_me);
    runWaitingWindow();
    // Two waiting windows, one for each proxy; the first opens even though its proxy cannot be
    // used.
    runWaitingWindow();
    m_dialogs->onModal([](QDialog &) { return int(QDialog::Accepted); });
    TRPCBroker &broker = linkedBroker();
    // The first is another machine, and remote proxies are not enabled.
    EXPECT_TRUE(RunSingleSignOn(broker, setupWith({"proxy.elsewhere.invalid", m_host})));
    EXPECT_EQ(signedOnUser(), QString::number(m_duz));
    // The failure of the first proxy was collected, then dropped when the second one answered.
    EXPECT_TRUE(m_dialogs->messageTexts().isEmpty()) << m_dialogs->messageTexts().join("|").toStdString();
}

TEST_F(SingleSignOnTest, EveryProxyFailingShowsTheCollectedErrors)
{
    // No proxy is started, so the local one fails because nothing listens on its socket, and the
    // other because it is remote.
    runWaitingWindow();
    runWaitingWindow();
    TRPCBroker &broker = linkedBroker();
    EXPECT_FALSE(RunSingleSignOn(broker, setupWith({"proxy.elsewhere.invalid", m_host})));
    // The braces hold one joined string, so this expects a single message with both errors, each
    // followed by four spaces.
    EXPECT_EQ(m_dialogs->messageTexts(),
              QStringList{"Unable to Login via ESSO  "
                          "-1^Could not launch or connect to AuthProxy on Server proxy.elsewhere.invalid    "
                          "-1^Could not launch or connect to AuthProxy on Server " +
                          m_host + "    "});
    EXPECT_EQ(signedOnUser(), "0");
}

TEST_F(SingleSignOnTest, NoProxyLineShowsNothingAndTheSignOnWindowFollows)
{
    TRPCBroker &broker = linkedBroker();
    // The reply has just its six leading lines, so no proxy is asked and no error is collected.
    EXPECT_FALSE(RunSingleSignOn(broker, setupWith({})));
    EXPECT_TRUE(m_dialogs->messageTexts().isEmpty());
    EXPECT_TRUE(m_dialogs->modalWindows().isEmpty());
}

TEST_F(SingleSignOnTest, AProxyThatNeverAnswersGivesThePresetAnswerAfterTenSeconds)
{
    // The delay lies far beyond the limit, so the empty answer is never sent; the destructor stops
    // the proxy when the test ends.
    SlowProxy silent(m_socketPath, 60s, "");
    runWaitingWindow();
    TRPCBroker &broker = linkedBroker();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(RunSingleSignOn(broker, setupWith({m_host})));
    const auto waited = std::chrono::steady_clock::now() - started;
    EXPECT_GE(waited, 10s);
    // Leaves 3 seconds over the limit of 10 for threads and windows to start and finish.
    EXPECT_LT(waited, 13s);
    EXPECT_EQ(
        m_dialogs->messageTexts(),
        QStringList{"Unable to Login via ESSO  -1^Unable to get response from AuthenicationProxy Server " +
                    m_host + " before timeout.    "});
}

TEST_F(SingleSignOnTest, ALateAnswerChangesNothing)
{
    mapAccount(m_me);
    // Formed like a success, with code 0, a token of 64 characters and the mapped account, so that
    // only its lateness keeps it from being used: it comes after 1500 ms against a limit of 500
    // ms.
    SlowProxy late(m_socketPath, 1500ms, "0^^" + std::string(64, 'a') + "^" + m_me.toStdString());
    runWaitingWindow();
    TRPCBroker &broker = linkedBroker();
    EXPECT_FALSE(RunSingleSignOn(broker, setupWith({m_host}), 500ms));
    // Let the late answer arrive: it must not sign anyone on nor be read.
    for (int i = 0; i < 100 && !late.answered(); ++i) {
        // At most 100 rounds of 50 ms, or 5 seconds, which is ample for the delay of 1.5 seconds.
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(late.answered());
    // The single message is the one for the timeout; the late answer adds none.
    EXPECT_EQ(m_dialogs->messageTexts().size(), 1);
    EXPECT_TRUE(m_dialogs->messageTexts().value(0).contains("before timeout."));
    EXPECT_EQ(signedOnUser(), "0");
}

TEST_F(SingleSignOnTest, CancelInTheWaitingWindowEndsTheWaitAtOnce)
{
    SlowProxy silent(m_socketPath, 60s, "");
    m_dialogs->onModal([](QDialog &window) {
        auto &timer = dynamic_cast<TfrmTimer &>(window);
        EXPECT_EQ(timer.windowTitle(), "Timer Form");
        EXPECT_EQ(timer.lblAPServer->text(), "AP Server " + QSysInfo::machineHostName());
        // Queued before exec(), whose event loop then delivers the click after 200 ms.
        QTimer::singleShot(200, timer.btnCancel, &QPushButton::click);
        return window.exec();
    });
    TRPCBroker &broker = linkedBroker();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(RunSingleSignOn(broker, setupWith({m_host})));
    // Well below both the limit of 10 seconds and the proxy's 60, so only the click can have ended
    // the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 3s);
    // A cancelled wait yields the preset answer, which is reported as a failure like a timeout.
    EXPECT_EQ(m_dialogs->messageTexts().size(), 1);
}

TEST_F(SingleSignOnTest, QuietBrokersShowNoWindowAndNoMessage)
{
    startProxy();
    TRPCBroker &broker = linkedBroker();
    // No window is scripted in this test, since a quiet broker skips the waiting window, the
    // mapping offer and the confirmation alike.
    broker.setShowErrorMsgs(semQuiet);
    EXPECT_FALSE(RunSingleSignOn(broker, setupWith({"proxy.elsewhere.invalid"})));
    EXPECT_FALSE(RunSingleSignOn(broker, setupWith({m_host}))); // unmapped: no mapping offered
    mapAccount(m_me);
    // Quiet mode takes the confirmation as given, so a mapped account is signed on straight away.
    EXPECT_TRUE(RunSingleSignOn(broker, setupWith({m_host})));
    EXPECT_EQ(signedOnUser(), QString::number(m_duz));
    EXPECT_TRUE(m_dialogs->modalWindows().isEmpty());
    EXPECT_TRUE(m_dialogs->messageTexts().isEmpty());
}

TEST_F(SingleSignOnTest, ARefusedTokenIsReportedAsAnEssoError)
{
    mapAccount(m_me);
    // Answers at once with a made-up token. Code 0 sends it on to the server, whose refusal is
    // thrown as an exception and so gets a different message from the collected proxy errors.
    SlowProxy forged(m_socketPath, 0ms, "0^^" + std::string(64, 'b') + "^" + m_me.toStdString());
    runWaitingWindow();
    TRPCBroker &broker = linkedBroker();
    EXPECT_FALSE(RunSingleSignOn(broker, setupWith({m_host})));
    EXPECT_EQ(
        m_dialogs->messageTexts(),
        QStringList{
            "Error Encountered during ESSO Signon: Signon Setup via Proxy failed - token not accepted"});
}

TEST(TAPiTest, LocalWhenTheProxyServerStartsWithThisComputersName)
{
    EXPECT_TRUE(TAPi::IsLocalServer("WS42", "ws42"));
    EXPECT_TRUE(TAPi::IsLocalServer("ws42.clinic.example", "WS42"));
    // "ws4" is shorter than the computer's name and so cannot start with it; the match is on the
    // whole name, whatever its case.
    EXPECT_FALSE(TAPi::IsLocalServer("ws4", "ws42"));
    EXPECT_FALSE(TAPi::IsLocalServer("other", "ws42"));
}

TEST(TAPiTest, ConnectingNeedsAProxyServerAndRemoteOnesMustBeEnabled)
{
    QTemporaryDir settings;
    // Points at an empty folder, so no setting enables remote proxies.
    qputenv(kSettingsDirVariable, settings.path().toLocal8Bit());
    TAPi api("127.0.0.1", 9200);
    try {
        api.setConnected(true);
        // Reached only if nothing was thrown. The try block is used instead of EXPECT_THROW
        // because the message is checked as well.
        ADD_FAILURE() << "connected without a proxy server";
    } catch (const EAuthProxyException &error) {
        EXPECT_EQ(error.message(), "TAPI.SetConnected - internal error - APServer is blank");
    }
    api.setAPServer("proxy.elsewhere.invalid");
    try {
        api.GetToken();
        ADD_FAILURE() << "a remote proxy was used without the setting";
    } catch (const EAuthProxyException &error) {
        EXPECT_EQ(error.message(),
                  "Could not launch or connect to AuthProxy on Server proxy.elsewhere.invalid");
    }
    // The folder it names is deleted when the test ends, so later tests must not inherit it.
    qunsetenv(kSettingsDirVariable);
}

} // namespace

namespace {

// The whole sign-on, as Connected starts it, against a server in proxy mode.
class ProxyModeSignOnTest : public ::testing::Test
{
protected:
    explicit ProxyModeSignOnTest(QStringList proxies = {QSysInfo::machineHostName()})
        : m_server([&] {
              // Filled in a lambda called on the spot, because the server takes its setup on
              // construction, before the fixture's body runs.
              auto setup = ssoSetup();
              // Holds its own copy of the list, as the setup carries this function out of the
              // lambda that made it.
              setup.configure = [proxies](server::ServerConfig &config) {
                  config.signOnMode = server::SignOnMode::Proxy;
                  for (const QString &proxy : proxies) {
                      config.proxyServers.push_back(proxy.toStdString());
                  }
              };
              return setup;
          }())
    {
        qputenv(kSettingsDirVariable, m_settingsDir.path().toLocal8Bit());
        authproxy::createSecretFile(m_server.databasePath() + ".proxy-secret");
        // Needs the port of the running server, so it cannot be made any earlier than this body.
        const authproxy::ProxyConfig config = proxyConfigFor(m_server);
        WriteRegData(TRegRoot::Machine, kBrokerKey, QStringLiteral("AuthProxySocket"),
                     QString::fromStdString(config.socketPath));
        m_proxy = std::make_unique<authproxy::AuthProxy>(config);
        m_proxy->setLog([](const std::string &) {});
        m_proxy->start();
        m_duz = m_server.addUser("DOE,JANE", "ACCESS1", "VERIFY1!");
        m_broker.setServer(QStringLiteral("127.0.0.1"));
        m_broker.setListenerPort(m_server.port());
    }
    ~ProxyModeSignOnTest() override
    {
        // Closes the link while the proxy and the server are still there.
        m_broker.setConnected(false);
        qunsetenv(kSettingsDirVariable);
    }

    QTemporaryDir m_settingsDir;
    server::testing::TestServer m_server;
    std::unique_ptr<authproxy::AuthProxy> m_proxy;
    std::int64_t m_duz = 0;
    TRPCBroker m_broker;
    TScriptedDialogsGuard m_dialogs;
};

TEST_F(ProxyModeSignOnTest, MappedAccountConnectsWithoutTheSignOnWindow)
{
    server::Statement insert(m_server.db(),
                             "INSERT INTO sso_mappings(account, user, created) VALUES (?, ?, 0)");
    // The mapping has to be in place before Connected is set, since that one assignment runs the
    // whole sign-on.
    insert.bindAll(platform::accountName(), m_duz).run();
    m_dialogs->onModal([](QDialog &window) { return window.exec(); });
    m_dialogs->onModal([](QDialog &) { return int(QDialog::Accepted); });
    m_broker.setConnected(true);
    EXPECT_TRUE(m_broker.Connected());
    EXPECT_EQ(m_broker.User().Info1, QString::number(m_duz));
    const QStringList windows = m_dialogs->modalWindows();
    // At least two, as the introduction may add a third; what matters is that the window for codes
    // is not among them.
    ASSERT_GE(windows.size(), 2);
    EXPECT_EQ(windows.at(0), "frmTimer");
    EXPECT_EQ(windows.at(1), "frmESSOConf");
    EXPECT_FALSE(windows.contains("frmSignon"));
}

class ProxyModeWithoutProxiesTest : public ProxyModeSignOnTest
{
protected:
    // With an empty list the server has no proxy to name in its set-up reply.
    ProxyModeWithoutProxiesTest() : ProxyModeSignOnTest(QStringList{}) {}
};

TEST_F(ProxyModeWithoutProxiesTest, TheSignOnWindowFollowsWithoutAMessage)
{
    // The sign-on window is shown and cancelled by the script.
    EXPECT_THROW(m_broker.setConnected(true), EBrokerError);
    // The only window is the one for codes: without a proxy to ask there is no waiting window.
    EXPECT_EQ(m_dialogs->modalWindows().size(), 1);
    EXPECT_EQ(m_dialogs->modalWindows().value(0), "frmSignon");
    EXPECT_TRUE(m_dialogs->messageTexts().isEmpty()) << m_dialogs->messageTexts().join("|").toStdString();
    // The exception comes from the cancelled sign-on window, not from single sign-on, and this
    // text tells the two apart.
    EXPECT_EQ(m_broker.LogIn()->ErrorText(), "User Cancelled Login Process");
}

} // namespace
