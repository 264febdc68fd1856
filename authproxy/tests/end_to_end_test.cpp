// Single sign-on through the proxy as a workstation uses it: a caller on
// this computer asks through the local endpoint (on Windows the named pipe,
// its account taken from the pipe's client process), and the reference
// server takes the token: first to map the account after a sign-on with
// codes, then to sign on without codes. Run by with_reference_server.sh,
// which starts the server and names it in TOLVANE_TEST_SERVER_PORT,
// TOLVANE_TEST_ACCESS, TOLVANE_TEST_VERIFY and TOLVANE_TEST_DB.
#include "authproxy/auth_proxy_service.h"
#include "authproxy/server_link.h"
#include "authproxy/tests/local_caller.h"
#include "platform/platform.h"
#include "wire/scramble.h"
#include "wire/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;
using authproxy::testing::ask;

std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string firstLine(const std::vector<std::string> &lines)
{
    return lines.empty() ? std::string() : lines.front();
}

class EndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_port = std::atoi(environment("TOLVANE_TEST_SERVER_PORT").c_str());
        m_db = environment("TOLVANE_TEST_DB");
        if (m_port <= 0 || m_db.empty()) {
            GTEST_SKIP() << "no reference server named (run through with_reference_server.sh)";
        }
        m_server = "127.0.0.1:" + std::to_string(m_port);
        // The secret is the harness's (mode 0600, as the server wants it); the
        // server's own name goes beside it.
        std::ofstream(m_db + ".proxy-names") << m_server << "\n";
    }

    std::unique_ptr<authproxy::AuthProxy> startProxy()
    {
        authproxy::ProxyConfig config;
        const std::string pipeOrPath = platform::localServiceName("tolvane-authproxy-test");
        // A pipe name is this test's own; a socket path goes beside the database.
        config.socketPath = pipeOrPath.rfind("\\\\.\\pipe\\", 0) == 0 ? pipeOrPath : m_db + ".proxy.sock";
        config.secretFile = m_db + ".proxy-secret";
        config.allowedServers = {m_server};
        auto proxy = std::make_unique<authproxy::AuthProxy>(config);
        proxy->setLog([](const std::string &) {});
        proxy->start();
        return proxy;
    }

    authproxy::Deadline soon() const { return std::chrono::steady_clock::now() + 20s; }

    int m_port = 0;
    std::string m_db;
    std::string m_server;
};

TEST_F(EndToEndTest, TheCallersAccountIsMappedAndThenSignsOnWithoutCodes)
{
    const auto proxy = startProxy();
    const std::string me = platform::accountName();
    ASSERT_FALSE(me.empty());
    const std::string request = "127.0.0.1," + std::to_string(m_port);

    const std::string unmapped = ask(proxy->socketPath(), request);
    ASSERT_EQ(wire::Piece(unmapped, "^", 1), "1") << unmapped;
    EXPECT_EQ(wire::Piece(unmapped, "^", 4), me);

    {
        authproxy::ServerLink codes("127.0.0.1", m_port, soon());
        codes.call("QDZ SIGNON SETUP", {});
        const std::string access =
            environment("TOLVANE_TEST_ACCESS") + ";" + environment("TOLVANE_TEST_VERIFY");
        const std::string duz =
            firstLine(codes.call("QDZ AV CODE", {wire::Scramble(access, wire::SharedCipherTable())}));
        ASSERT_NE(duz, "0");
        EXPECT_EQ(firstLine(codes.call("JARW TOKEN", {wire::Piece(unmapped, "^", 3)})), "1");
        // A token is good once.
        EXPECT_NE(firstLine(codes.call("JARW TOKEN", {wire::Piece(unmapped, "^", 3)})), "1");
    }

    const std::string mapped = ask(proxy->socketPath(), request);
    ASSERT_EQ(wire::Piece(mapped, "^", 1), "0") << mapped;
    EXPECT_EQ(wire::Piece(mapped, "^", 4), me);
    authproxy::ServerLink job("127.0.0.1", m_port, soon());
    const auto setup = job.call("JARW SIGNON SETUP", {wire::Piece(mapped, "^", 3)});
    ASSERT_GE(setup.size(), 3u);
    EXPECT_EQ(setup[2], "1");
    const std::string duz = firstLine(job.call("JARW GET SIGNON DETAILS", {}));
    EXPECT_NE(duz, "0");
    EXPECT_FALSE(duz.empty());
}

// The service's own secret file: private to its owner (on Windows an access
// list the proxy's check accepts), read back the same, never replaced.
TEST_F(EndToEndTest, ANewSecretFileIsPrivateAndNeverReplaced)
{
    const std::string file = m_db + ".new-secret";
    authproxy::createSecretFile(file);
    const auto secret = authproxy::loadSecretFile(file);
    EXPECT_THROW(authproxy::createSecretFile(file), authproxy::SecretError);
    EXPECT_EQ(authproxy::loadSecretFile(file), secret);
    EXPECT_NE(authproxy::loadSecretFile(m_db + ".proxy-secret"), secret);
}

} // namespace
