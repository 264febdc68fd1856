// The proxy on a Unix socket in a temporary folder, asking a real server on
// loopback for tokens.
#include "authproxy/auth_proxy_service.h"
#include "platform/platform.h"
#include "server/sso/sso_routines.h"
#include "server/testing/test_server.h"
#include "server/testing/wire_client.h"
#include "wire/text.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <mutex>

using server::testing::literal;
using server::testing::TestServer;
using server::testing::WireClient;

namespace {

using Send = std::function<bool(std::string_view, const platform::Deadline &)>;
using Receive = std::function<long long(char *, std::size_t, const platform::Deadline &)>;

// Sends one line and reads the answer line, within 15 seconds.
std::string exchangeLine(const std::string &line, const Send &send, const Receive &receive)
{
    const platform::Deadline deadline = platform::Clock::now() + std::chrono::seconds(15);
    if (!send(line + "\n", deadline)) {
        return "(send failed)";
    }
    std::string answer;
    char buffer[512];
    while (answer.find('\n') == std::string::npos) {
        const long long got = receive(buffer, sizeof buffer, deadline);
        if (got < 0) {
            return "(no answer)";
        }
        if (got == 0) {
            return answer.empty() ? "(closed)" : answer;
        }
        answer.append(buffer, static_cast<std::size_t>(got));
    }
    return answer.substr(0, answer.find('\n'));
}

std::string askLocal(const std::string &socketPath, const std::string &line)
{
    platform::LocalStream stream;
    if (!stream.connect(socketPath, platform::Clock::now() + std::chrono::seconds(5))) {
        return "(no proxy)";
    }
    return exchangeLine(
        line,
        [&stream](std::string_view bytes, const platform::Deadline &deadline) {
            return stream.sendAll(bytes, deadline);
        },
        [&stream](char *buffer, std::size_t size, const platform::Deadline &deadline) {
            return stream.receiveSome(buffer, size, deadline);
        });
}

platform::SocketAddress loopback(int port)
{
    std::vector<platform::SocketAddress> found;
    EXPECT_EQ(platform::resolve("127.0.0.1", port, found), 0);
    return found.empty() ? platform::SocketAddress() : found.front();
}

std::string askRemote(int port, const std::string &line)
{
    platform::Socket socket;
    if (platform::connectStream(loopback(port), platform::Clock::now() + std::chrono::seconds(5), socket) !=
        0) {
        return "(no proxy)";
    }
    return exchangeLine(
        line,
        [&socket](std::string_view bytes, const platform::Deadline &deadline) {
            return platform::sendAll(socket.get(), bytes, deadline) == 0;
        },
        [&socket](char *buffer, std::size_t size, const platform::Deadline &deadline) {
            int error = 0;
            return platform::receiveSome(socket.get(), buffer, size, deadline, error);
        });
}

// Gives the test server the routines and the schema that the proxy's requests and the sign-on
// calls depend on; the fixture passes it to the server's constructor.
TestServer::Setup ssoSetup()
{
    TestServer::Setup setup;
    setup.routines = server::ssoRoutines();
    setup.schema.push_back({"sso", server::ssoSchema()});
    return setup;
}

// Runs a real server with one user and starts proxies against it. The log callback captures the
// fixture, so a proxy must not outlive it; the tests hold theirs in local variables, which are
// destroyed first.
class AuthProxyTest : public ::testing::Test
{
protected:
    AuthProxyTest() : m_server(ssoSetup())
    {
        m_secretFile = m_server.databasePath() + ".proxy-secret";
        authproxy::createSecretFile(m_secretFile);
        m_duz = m_server.addUser("DOE,JANE", "ACCESS1", "VERIFY1!");
        // The temporary stream is closed at the end of the statement, so the line is in the file
        // before a proxy starts.
        std::ofstream(m_server.databasePath() + ".proxy-names") << "127.0.0.1:" << m_server.port() << "\n";
    }

    // The test server is allowed unless the test names the servers itself.
    std::unique_ptr<authproxy::AuthProxy> startProxy(authproxy::ProxyConfig config = {},
                                                     bool allowTestServer = true)
    {
        // Appended to the list, so servers that a test has named itself stay allowed as well.
        if (allowTestServer) {
            config.allowedServers.push_back("127.0.0.1:" + std::to_string(m_server.port()));
        }
        // The socket path and the secret file are set here whatever the test's config says, so two
        // proxies in one test would share a path and must not run at the same time.
        config.socketPath = m_server.folder() + "/proxy.sock";
        config.secretFile = m_secretFile;
        auto proxy = std::make_unique<authproxy::AuthProxy>(config);
        // Set before start() so that messages logged while starting are kept too. The callback and
        // the test body share m_log, hence the lock on both sides.
        proxy->setLog([this](const std::string &line) {
            std::lock_guard lock(m_logMutex);
            m_log += line + "\n";
        });
        proxy->start();
        return proxy;
    }

    std::string serverArgument() const { return m_server.host() + "," + std::to_string(m_server.port()); }

    TestServer m_server;
    std::string m_secretFile;
    std::int64_t m_duz = 0;
    std::mutex m_logMutex;
    std::string m_log;
};

TEST_F(AuthProxyTest, VouchesForTheCallersOwnAccount)
{
    const auto proxy = startProxy();
    const std::string me = platform::accountName();
    ASSERT_FALSE(me.empty());

    const std::string unmapped = askLocal(proxy->socketPath(), serverArgument());
    EXPECT_EQ(wire::Piece(unmapped, "^", 1), "1");
    EXPECT_EQ(wire::Piece(unmapped, "^", 4), me);

    WireClient codes = WireClient::connect(m_server.host(), m_server.port());
    codes.signOn("ACCESS1", "VERIFY1!");
    ASSERT_EQ(codes.call("JARW TOKEN", {literal(wire::Piece(unmapped, "^", 3))}).line(0), "1");

    const std::string mapped = askLocal(proxy->socketPath(), serverArgument());
    ASSERT_EQ(wire::Piece(mapped, "^", 1), "0");
    WireClient job = WireClient::connect(m_server.host(), m_server.port());
    EXPECT_EQ(job.call("JARW SIGNON SETUP", {literal(wire::Piece(mapped, "^", 3))}).line(2), "1");
    EXPECT_EQ(job.call("JARW GET SIGNON DETAILS").line(0), std::to_string(m_duz));

    std::lock_guard lock(m_logMutex);
    EXPECT_NE(m_log.find("local account " + me), std::string::npos);
    EXPECT_EQ(m_log.find(wire::Piece(mapped, "^", 3)), std::string::npos);
    EXPECT_EQ(m_log.find(wire::Piece(unmapped, "^", 3)), std::string::npos);
}

// A loopback listener that never accepts; connections wait in its backlog.
class Listener
{
public:
    Listener()
    {
        EXPECT_EQ(platform::listenOn(loopback(0), m_socket, 4), 0);
        platform::SocketAddress bound;
        EXPECT_EQ(platform::localAddress(m_socket.get(), bound), 0);
        m_port = bound.port();
    }
    int port() const { return m_port; }
    // Whether anyone has connected (a connection waits at once in the backlog).
    bool connectedTo() const
    {
        platform::Socket accepted;
        platform::SocketAddress peer;
        return platform::acceptBefore(m_socket.get(), platform::Clock::now() + std::chrono::milliseconds(100),
                                      accepted, peer) == 0;
    }

private:
    platform::Socket m_socket;
    int m_port = 0;
};

// Malformed requests and a silent server must each get a -1 answer with a reason, and soon. With a
// server timeout of 1 second and a limit of 5, the answer has to come from the proxy's own
// timeout, well before exchangeLine gives up at 15.
TEST_F(AuthProxyTest, AnswersEveryFailureWithAReason)
{
    // A listener that never answers.
    const Listener silent;
    const std::string silentServer = "127.0.0.1," + std::to_string(silent.port());
    authproxy::ProxyConfig config;
    config.serverTimeout = std::chrono::milliseconds(1000);
    // The silent server has to be on the list, or its request would be refused before any
    // connection is tried.
    config.allowedServers = {"127.0.0.1:" + std::to_string(silent.port())};
    const auto proxy = startProxy(config);

    // In order: an empty line, a host name where a dotted address is needed, a port above 65535, a
    // third field, and a well-formed request to the silent server.
    const struct
    {
        std::string request;
        std::string expectedStart;
    } cases[] = {
        {"", "-1^Expected the server's dotted address and port"},
        {"server.example,9200", "-1^Expected the server's dotted address and port"},
        {"127.0.0.1,99999", "-1^Expected the server's dotted address and port"},
        {"127.0.0.1,9200,1", "-1^Expected the server's dotted address and port"},
        {silentServer, "-1^No token from server " + silentServer + ": "},
    };
    for (const auto &c : cases) {
        const auto started = std::chrono::steady_clock::now();
        const std::string answer = askLocal(proxy->socketPath(), c.request);
        // rfind with position 0 matches only at the start, so this is a prefix test; the reason
        // after the last case's colon is left open.
        EXPECT_EQ(answer.rfind(c.expectedStart, 0), 0u) << c.request << " -> " << answer;
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.request;
    }
}

TEST_F(AuthProxyTest, AsksOnlyTheServersItIsAllowedTo)
{
    const Listener outside;
    // The listener is destroyed when the lambda returns, which leaves a port number that was valid
    // a moment ago and now has nobody listening.
    const std::string closedPort = [] {
        const Listener gone;
        return std::to_string(gone.port());
    }();
    authproxy::ProxyConfig config;
    config.allowedServers = {"localhost:" + std::to_string(m_server.port())};
    // False keeps the fixture from adding the dotted address, so the name localhost is the only
    // way in.
    const auto proxy = startProxy(config, false);

    // Listening or not, a server outside the list gets the same refusal and no connection.
    for (const std::string &request :
         {"127.0.0.1," + std::to_string(outside.port()), "127.0.0.1," + closedPort,
          "127.0.0.2," + std::to_string(m_server.port())}) {
        // The third request pairs the allowed port with another address, so a check of the port
        // alone would be caught here.
        EXPECT_EQ(askLocal(proxy->socketPath(), request), "-1^This proxy does not serve " + request + ".");
    }
    // The refusal text alone would not show whether the proxy had tried the server first; an empty
    // backlog does.
    EXPECT_FALSE(outside.connectedTo());
    // The allowed server, named by its host name.
    EXPECT_EQ(wire::Piece(askLocal(proxy->socketPath(), serverArgument()), "^", 1), "1");
    std::lock_guard lock(m_logMutex);
    EXPECT_NE(m_log.find(": -1 This proxy does not serve 127.0.0.1," + std::to_string(outside.port())),
              std::string::npos)
        << m_log;
}

TEST_F(AuthProxyTest, WithoutAllowedServersEveryRequestIsRefused)
{
    const auto proxy = startProxy({}, false);
    EXPECT_EQ(askLocal(proxy->socketPath(), serverArgument()),
              "-1^This proxy does not serve " + serverArgument() + ".");
    // No token event in the server's audit shows that the refusal was made without asking the
    // server for a token.
    for (const auto &entry : m_server.audit(100)) {
        EXPECT_EQ(entry.event.find("proxy token"), std::string::npos) << entry.event;
    }
    std::lock_guard lock(m_logMutex);
    EXPECT_NE(m_log.find("no allowed_server is configured: every request will be refused"),
              std::string::npos);
}

TEST_F(AuthProxyTest, RemoteCallersAreRefusedUnlessTheSiteEnablesThem)
{
    const auto local = startProxy();
    EXPECT_EQ(local->remotePort(), 0);
    // Frees the socket path, which the second proxy is about to use while this object still
    // exists.
    local->stop();

    authproxy::ProxyConfig config;
    config.remoteEnabled = true;
    const auto proxy = startProxy(config);
    ASSERT_NE(proxy->remotePort(), 0);
    // The account is whatever the caller writes after the caret. The answer repeats it with status
    // 1, as no user is tied to it, and the log marks it as a claim.
    const std::string answer = askRemote(proxy->remotePort(), serverArgument() + "^claimed");
    EXPECT_EQ(wire::Piece(answer, "^", 1), "1");
    EXPECT_EQ(wire::Piece(answer, "^", 4), "claimed");
    std::lock_guard lock(m_logMutex);
    EXPECT_NE(m_log.find("remote caller 127.0.0.1 claiming account claimed"), std::string::npos);
}

TEST(ProxyConfigTest, ReadsItsKeysAndNamesTheFaultyLine)
{
    const std::string file =
        std::filesystem::temp_directory_path() / ("authproxy-config-" + std::to_string(::getpid()) + ".conf");
    {
        // The enclosing block closes the stream, so the text is fully written before the file is
        // loaded.
        std::ofstream out(file);
        out << "# proxy\nsocket = /tmp/x.sock\nsecret_file = /etc/s\nserver_timeout = 3\nremote_enabled = "
               "yes\n"
               "remote_port = 9300\nallowed_server = 10.1.2.3:9200\nallowed_server = localhost:9201\n";
    }
    const auto config = authproxy::loadProxyConfig(file);
    EXPECT_EQ(config.socketPath, "/tmp/x.sock");
    EXPECT_EQ(config.secretFile, "/etc/s");
    EXPECT_EQ(config.serverTimeout, std::chrono::seconds(3));
    EXPECT_TRUE(config.remoteEnabled);
    EXPECT_EQ(config.remotePort, 9300);
    // A repeated allowed_server key adds an entry instead of replacing the one before, and the
    // order is kept.
    EXPECT_EQ(config.allowedServers, (std::vector<std::string>{"10.1.2.3:9200", "localhost:9201"}));
    const auto endpoints = authproxy::resolveAllowedServers(config.allowedServers);
    EXPECT_EQ(endpoints.front(), authproxy::parseDottedEndpoint("10.1.2.3:9200", ':'));
    // A host name can resolve to several addresses, so the loopback one is searched for, not
    // expected at a fixed place.
    EXPECT_NE(
        std::find(endpoints.begin(), endpoints.end(), authproxy::parseDottedEndpoint("127.0.0.1:9201", ':')),
        endpoints.end());

    // Each error must give the line number and the key. The first text has a good line before the
    // bad one, hence :2:. The others lack a port, use port 0, and name a host under .invalid, a
    // domain reserved never to resolve.
    const struct
    {
        const char *text;
        const char *where;
    } faults[] = {
        {"socket = /tmp/x.sock\nremote_enabled = maybe\n", ":2: remote_enabled"},
        {"allowed_server = 10.1.2.3\n", ":1: allowed_server"},
        {"allowed_server = 10.1.2.3:0\n", ":1: allowed_server"},
        {"allowed_server = host.invalid:9200\n", ":1: allowed_server"},
    };
    for (const auto &fault : faults) {
        // Opening the stream truncates the file, so each case replaces the text of the one before.
        std::ofstream(file) << fault.text;
        try {
            authproxy::loadProxyConfig(file);
            ADD_FAILURE() << "accepted: " << fault.text;
        } catch (const authproxy::ProxyConfigError &error) {
            EXPECT_NE(std::string(error.what()).find(fault.where), std::string::npos) << error.what();
        }
    }
    std::filesystem::remove(file);
}

} // namespace
