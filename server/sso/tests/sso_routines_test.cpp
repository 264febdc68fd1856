// The token routines on a real server over loopback, with requests signed
// as the proxy signs them.
#include "sso_protocol/proxy_protocol.h"
#include "server/core/database.h"
#include "server/sso/sso_routines.h"
#include "server/testing/test_database.h"
#include "server/testing/test_server.h"
#include "server/testing/wire_client.h"
#include "wire/text.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>
#include <stdlib.h>

using server::testing::literal;
using server::testing::TestServer;
using server::testing::WireClient;

namespace {

// The proxy's files, in a folder of their own: on PostgreSQL there is no
// database file to keep them beside.
struct ProxyFiles
{
    // The folder starts empty: the secret and names files come into being only when a test or the
    // fixture writes them, which lets a test run a server without either.
    ProxyFiles()
    {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/tolvane-sso-XXXXXX";
        // mkdtemp writes the chosen name over the six X's in place, so `pattern` has to be a
        // writable string and is copied into `folder` only after the call has succeeded.
        folder = ::mkdtemp(pattern.data()) ? pattern : throw std::runtime_error("no temporary folder");
    }
    ~ProxyFiles() { std::filesystem::remove_all(folder); }
    std::string secret() const { return folder + "/proxy-secret"; }
    std::string names() const { return folder + "/proxy-names"; }
    std::string folder;
};

// Both paths are given, so the server does not look beside its database. The lifetimes and clock
// skew keep their defaults of 60, 600 and 60 seconds, on which the expiry and freshness tests
// depend.
TestServer::Setup ssoSetup(const ProxyFiles &files)
{
    TestServer::Setup setup;
    setup.routines = server::ssoRoutines({files.secret(), files.names()});
    setup.schema.push_back({"sso", server::ssoSchema()});
    return setup;
}

// A fresh server, user and set of proxy files for each test, so that mappings and used tokens do
// not carry over from one test to the next.
class SsoRoutinesTest : public ::testing::Test
{
protected:
    // The server is started before its secret and names files exist, because the names file needs
    // the port it was given. This works since the files are read on first use; nothing may ask for
    // a token before this body ends.
    SsoRoutinesTest() : m_server(ssoSetup(m_files))
    {
        authproxy::createSecretFile(m_files.secret());
        m_secret = authproxy::loadSecretFile(m_files.secret());
        m_duz = m_server.addUser("DOE,JANE", "ACCESS1", "VERIFY1!", {"ZEHLPILU3"});
        // Requests are signed for the numeric address while the names file says localhost, so
        // issuing succeeds only if the server matches the name to 127.0.0.1.
        m_self = {inetAddress("127.0.0.1"), m_server.port()};
        // The comment line and the stray blanks check that the server's reader skips them. The
        // temporary stream closes at the end of the statement, so the text is on disk before a
        // test runs.
        std::ofstream(m_files.names())
            << "# as the proxies reach it\n  localhost:" << m_server.port() << "  \n";
    }

    // The parser wants an address with a port, so a dummy port is added and only the address kept.
    // The text must be a valid dotted address, as the result is dereferenced directly.
    static std::uint32_t inetAddress(const char *dotted)
    {
        return authproxy::parseDottedEndpoint(std::string(dotted) + ":1", ':')->address;
    }

    // Opens a new connection per call. A sign-on holds for one link, so a test that needs a caller
    // without a user takes a fresh one.
    WireClient link() { return WireClient::connect(m_server.host(), m_server.port()); }

    // Signs a request as the proxy would and returns the first reply line, split by "^". Piece 1
    // is 1 with a mapping token for an unmapped account, 0 with a sign-on token for a mapped one
    // and -1 for a refusal; piece 3 is the token.
    std::string issue(const std::string &account, std::chrono::seconds clockOffset = {})
    {
        const auto now = std::chrono::system_clock::now() + clockOffset;
        return link()
            .call("JARW ISSUE TOKEN", {literal(authproxy::signIssueRequest(m_secret, m_self, account, now))})
            .line(0);
    }

    // Event and detail are joined by a blank, so one search can span both, as the one for "proxy
    // token refused request for server" does.
    std::string allAudit()
    {
        std::string text;
        for (const auto &entry : m_server.audit(500)) {
            text += entry.event + " " + entry.detail + "\n";
        }
        return text;
    }

    ProxyFiles m_files; // before the server, which reads them
    TestServer m_server;
    authproxy::ProxySecret m_secret{};
    authproxy::ServerEndpoint m_self;
    std::int64_t m_duz = 0;
};

// Follows one account through the whole exchange: a mapping token, its redemption by a user signed
// on with codes, then a sign-on token that needs no codes on a new link.
TEST_F(SsoRoutinesTest, UnmappedAccountIsMappedAfterCodeSignOnAndThenSignsOnWithoutCodes)
{
    const std::string first = issue("jdoe");
    EXPECT_EQ(wire::Piece(first, "^", 1), "1");
    EXPECT_EQ(wire::Piece(first, "^", 4), "jdoe");
    const std::string mappingToken = wire::Piece(first, "^", 3);
    ASSERT_EQ(mappingToken.size(), 64u);

    WireClient codes = link();
    ASSERT_EQ(codes.signOn("ACCESS1", "VERIFY1!").line(0), std::to_string(m_duz));
    EXPECT_EQ(codes.call("JARW TOKEN", {literal(mappingToken)}).line(0), "1");
    // Single use.
    const auto again = codes.call("JARW TOKEN", {literal(mappingToken)});
    EXPECT_EQ(again.line(0), "0");
    EXPECT_FALSE(again.line(1).empty());

    const std::string second = issue("jdoe");
    ASSERT_EQ(wire::Piece(second, "^", 1), "0");
    const std::string token = wire::Piece(second, "^", 3);
    WireClient job = link();
    // Asked before and after the token is presented: the answer turns from 0 to the user's number,
    // so the identity can only have come from the token.
    EXPECT_EQ(job.call("JARW GET SIGNON DETAILS").line(0), "0");
    EXPECT_EQ(job.call("JARW SIGNON SETUP", {literal(token)}).line(2), "1");
    EXPECT_EQ(job.call("JARW GET SIGNON DETAILS").line(0), std::to_string(m_duz));
    EXPECT_EQ(job.call("QDZ GET USER INFO").line(1), "DOE,JANE");

    // Reused on another link: refused.
    EXPECT_EQ(link().call("JARW SIGNON SETUP", {literal(token)}).line(2), "");

    // Both tokens have by now been accepted once and refused once, so this covers the audit
    // entries of either outcome.
    const std::string audit = allAudit();
    EXPECT_EQ(audit.find(token), std::string::npos);
    EXPECT_EQ(audit.find(mappingToken), std::string::npos);
}

// Anyone who reaches the port can send bad tokens and bad issue requests at
// will: they are counted per address and minute, not written row by row.
TEST_F(SsoRoutinesTest, AFloodOfBogusTokensAndRequestsIsCountedNotWrittenRowByRow)
{
    constexpr int kCalls = 1000;
    {
        WireClient flood = link();
        for (int i = 0; i < kCalls; ++i) {
            // The same random text serves as a sign-on token and as an issue request, so each pass
            // adds one refusal to either event and both should total 1000.
            const std::string bogus = authproxy::randomHex(32);
            ASSERT_EQ(flood.call("JARW SIGNON SETUP", {literal(bogus)}).line(0), "0");
            ASSERT_EQ(wire::Piece(flood.call("JARW ISSUE TOKEN", {literal(bogus)}).line(0), "^", 1), "-1");
        }
        // Ending the link ends its job, which is when the counts are added; the checks below would
        // otherwise wait in vain.
        flood.bye();
    }
    for (const char *event : {"token sign-on refused", "proxy token refused"}) {
        // Yields the number of rows and the sum of their counts. Without rows sum() is NULL, which
        // coalesce turns into 0, so this can be polled before anything has been written.
        const auto counted = [&] {
            server::Statement sum(m_server.db(),
                                  "SELECT count(*), coalesce(sum(count), 0) FROM audit WHERE event = ?");
            sum.bind(1, event);
            sum.step();
            return std::make_pair(sum.columnInt(0), sum.columnInt(1));
        };
        // The count is added when the link's job ends, just after its last reply.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        // Stops as soon as the total is reached. After five seconds it gives up without failing,
        // and the comparison of totals below reports what is missing.
        while (counted().second < kCalls && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        const auto [rows, total] = counted();
        std::cout << "[ figure ] " << event << ": " << rows << " audit rows for " << kCalls << " calls\n";
        EXPECT_LE(rows, 2) << event; // one a minute, and the minute may turn
        EXPECT_EQ(total, kCalls) << event;
    }
}

// Tokens are issued through the first server, the only one whose port is in the names file, and
// redeemed at either. That works because both use one database.
TEST_F(SsoRoutinesTest, ATokenIssuedThroughOneServerIsTakenOnceAcrossTheSite)
{
    if (!server::testing::testsOnPostgres()) {
        GTEST_SKIP() << "servers share a database on PostgreSQL only (an SQLite file has one server)";
    }
    TestServer::Setup setup = ssoSetup(m_files);
    setup.shareWith = &m_server;
    TestServer other(std::move(setup));
    const auto on = [](const TestServer &server) {
        return WireClient::connect(server.host(), server.port());
    };

    // The mapping is made at the second server, and the first one then issues a sign-on token for
    // the account, so mappings are shared as well as tokens.
    WireClient codes = on(other);
    ASSERT_EQ(codes.signOn("ACCESS1", "VERIFY1!").line(0), std::to_string(m_duz));
    ASSERT_EQ(codes.call("JARW TOKEN", {literal(wire::Piece(issue("jdoe"), "^", 3))}).line(0), "1");

    const std::string token = wire::Piece(issue("jdoe"), "^", 3);
    EXPECT_EQ(on(other).call("JARW SIGNON SETUP", {literal(token)}).line(2), "1");
    EXPECT_EQ(on(m_server).call("JARW SIGNON SETUP", {literal(token)}).line(2), "")
        << "second use, first server";
    EXPECT_EQ(on(other).call("JARW SIGNON SETUP", {literal(token)}).line(2), "") << "second use, same server";

    // Presented to both at once: one sign-on at most.
    const std::string raced = wire::Piece(issue("jdoe"), "^", 3);
    std::atomic<int> accepted{0};
    std::vector<std::thread> links;
    // Odd numbers go to the second server and even ones to the first, four links each. The check
    // asks for exactly one success, so refusing all eight would fail too.
    for (int i = 0; i < 8; ++i) {
        links.emplace_back([&, i] {
            accepted +=
                on(i % 2 ? other : m_server).call("JARW SIGNON SETUP", {literal(raced)}).line(2) == "1";
        });
    }
    // The threads hold references to locals of this test, so they must end before the count is
    // read and the locals go.
    for (auto &link : links) {
        link.join();
    }
    EXPECT_EQ(accepted.load(), 1);
}

// Presenting a token uses it up even when the purpose is wrong. Each half therefore tries the
// wrong routine first and then the right one, which must refuse as well.
TEST_F(SsoRoutinesTest, ATokenPresentedForTheWrongPurposeIsRefusedAndUsedUp)
{
    WireClient codes = link();
    ASSERT_EQ(codes.signOn("ACCESS1", "VERIFY1!").line(0), std::to_string(m_duz));
    const std::string mappingToken = wire::Piece(issue("jdoe"), "^", 3);
    EXPECT_EQ(link().call("JARW SIGNON SETUP", {literal(mappingToken)}).line(2), "");
    EXPECT_EQ(codes.call("JARW TOKEN", {literal(mappingToken)}).line(0), "0");

    ASSERT_EQ(codes.call("JARW TOKEN", {literal(wire::Piece(issue("jdoe"), "^", 3))}).line(0), "1");
    const std::string signOnToken = wire::Piece(issue("jdoe"), "^", 3);
    EXPECT_EQ(codes.call("JARW TOKEN", {literal(signOnToken)}).line(0), "0");
    EXPECT_EQ(link().call("JARW SIGNON SETUP", {literal(signOnToken)}).line(2), "");
}

TEST_F(SsoRoutinesTest, ExpiredTokensAreRefused)
{
    // Mapping jdoe first makes the next token for jdoe a sign-on token, while the unmapped "other"
    // still gets a mapping token. One test can so check both lifetimes.
    WireClient codes = link();
    codes.signOn("ACCESS1", "VERIFY1!");
    ASSERT_EQ(codes.call("JARW TOKEN", {literal(wire::Piece(issue("jdoe"), "^", 3))}).line(0), "1");

    const std::string signOnToken = wire::Piece(issue("jdoe"), "^", 3);
    const std::string mappingToken = wire::Piece(issue("other"), "^", 3);
    // One second past the sign-on lifetime of 60. The second step brings the total to 661 seconds,
    // past the 600 of a mapping token.
    m_server.advanceClock(std::chrono::seconds(61));
    EXPECT_EQ(link().call("JARW SIGNON SETUP", {literal(signOnToken)}).line(2), "");
    m_server.advanceClock(std::chrono::seconds(600));
    EXPECT_EQ(codes.call("JARW TOKEN", {literal(mappingToken)}).line(0), "0");
}

TEST_F(SsoRoutinesTest, OnlyFreshRequestsSignedWithTheSharedSecretGetTokens)
{
    const auto now = std::chrono::system_clock::now();
    const std::string request = authproxy::signIssueRequest(m_secret, m_self, "jdoe", now);
    // Has to succeed: it makes the later "replayed" case a real replay, and shows that the altered
    // copies start from a valid request.
    EXPECT_EQ(wire::Piece(link().call("JARW ISSUE TOKEN", {literal(request)}).line(0), "^", 1), "1");

    authproxy::ProxySecret wrong = m_secret;
    wrong[0] ^= 1;
    std::string tampered = request;
    // The carets make this match the whole account field, and the new name has the same length, so
    // only the account differs from what was signed.
    tampered.replace(tampered.find("^jdoe^"), 6, "^root^");
    // The same request with the server part rewritten to this server.
    const authproxy::ServerEndpoint elsewhere{inetAddress("10.9.8.7"), m_server.port()};
    std::string redirected = authproxy::signIssueRequest(m_secret, elsewhere, "jdoe", now);
    // Offset 3 skips the version field and its caret. The length is that of the endpoint that was
    // signed, since the two endpoint texts may differ in length.
    redirected.replace(3, authproxy::endpointText(elsewhere).size(), authproxy::endpointText(m_self));
    std::string unbound = request; // the earlier form, without a server
    // Cuts the version, the endpoint and the caret after it, 3 + length + 1 characters, and puts
    // the shorter prefix in their place.
    unbound.replace(0, 3 + authproxy::endpointText(m_self).size() + 1, "v1^");
    const std::vector<std::pair<const char *, std::string>> refused = {
        {"replayed", request},
        {"tampered account", tampered},
        {"server rewritten", redirected},
        {"no server", unbound},
        {"wrong secret", authproxy::signIssueRequest(wrong, m_self, "jdoe", now)},
        {"too old", authproxy::signIssueRequest(m_secret, m_self, "jdoe", now - std::chrono::minutes(5))},
        {"from the future",
         authproxy::signIssueRequest(m_secret, m_self, "jdoe", now + std::chrono::minutes(5))},
        {"empty", ""},
    };
    // One and the same text is expected throughout, so the reply does not tell the caller which
    // check failed.
    for (const auto &[what, text] : refused) {
        EXPECT_EQ(link().call("JARW ISSUE TOKEN", {literal(text)}).line(0),
                  "-1^The proxy's request was not accepted.")
            << what;
    }
}

TEST_F(SsoRoutinesTest, ARequestSignedForAnotherServerIsRefused)
{
    const auto now = std::chrono::system_clock::now();
    // The first differs from this server in its address alone, the second in its port alone, so
    // both parts must be compared. Port 65535 has no successor and falls back to 1.
    const authproxy::ServerEndpoint others[] = {
        {inetAddress("10.9.8.7"), m_server.port()},
        {m_self.address, m_server.port() == 65535 ? 1 : m_server.port() + 1},
    };
    for (const auto &other : others) {
        EXPECT_EQ(link()
                      .call("JARW ISSUE TOKEN",
                            {literal(authproxy::signIssueRequest(m_secret, other, "jdoe", now))})
                      .line(0),
                  "-1^The proxy's request was meant for another server.")
            << authproxy::endpointText(other);
    }
    EXPECT_NE(allAudit().find("proxy token refused request for server 10.9.8.7:"), std::string::npos);
}

TEST_F(SsoRoutinesTest, MappingNeedsASignedOnUserAndNeverTakesAnotherUsersAccount)
{
    const std::string token = wire::Piece(issue("jdoe"), "^", 3);
    // Without a user the call fails with an error segment, not a reply line. The token survives
    // this, as the same one is accepted further down.
    EXPECT_FALSE(link().call("JARW TOKEN", {literal(token)}).segment1.empty());

    WireClient codes = link();
    codes.signOn("ACCESS1", "VERIFY1!");
    ASSERT_EQ(codes.call("JARW TOKEN", {literal(token)}).line(0), "1");

    m_server.addUser("ROE,RICHARD", "ACCESS2", "VERIFY2!");
    WireClient other = link();
    other.signOn("ACCESS2", "VERIFY2!");
    // Mapped accounts get sign-on tokens only, so a second mapping needs a
    // token issued before the first one was made.
    const std::string early = wire::Piece(issue("shared"), "^", 3);
    const std::string late = wire::Piece(issue("shared"), "^", 3);
    ASSERT_EQ(codes.call("JARW TOKEN", {literal(early)}).line(0), "1");
    // The late token is itself unused and of the right kind, so the refusal comes from the
    // existing mapping alone, which stays with the first user.
    const auto reply = other.call("JARW TOKEN", {literal(late)});
    EXPECT_EQ(reply.line(0), "0");
    EXPECT_EQ(reply.line(1), "This account is mapped to another user.");
}

// Does without the fixture, whose constructor would write both files. The server keeps running
// while they are added one by one.
TEST(SsoWithoutSettingsTest, IssuingIsRefusedWithoutTheSecretOrTheServersNames)
{
    ProxyFiles files;
    TestServer server(ssoSetup(files));
    const authproxy::ServerEndpoint self =
        *authproxy::parseDottedEndpoint("127.0.0.1:" + std::to_string(server.port()), ':');
    const auto ask = [&](const authproxy::ProxySecret &secret) {
        return WireClient::connect(server.host(), server.port())
            .call("JARW ISSUE TOKEN", {literal(authproxy::signIssueRequest(
                                          secret, self, "jdoe", std::chrono::system_clock::now()))})
            .line(0);
    };
    // There is no secret file yet, so it does not matter what the request is signed with.
    EXPECT_EQ(ask({}), "-1^This server does not accept proxy sign-on.");

    authproxy::createSecretFile(files.secret());
    const auto secret = authproxy::loadSecretFile(files.secret());
    EXPECT_EQ(ask(secret), "-1^This server does not accept proxy sign-on.") << "no names file";
    std::ofstream(files.names()) << "# nothing yet\n";
    EXPECT_EQ(ask(secret), "-1^This server does not accept proxy sign-on.") << "no names in the file";
    // Opening the stream truncates the file, so this line replaces the comment. The running server
    // now issues a token, which shows that the earlier failures to find its settings were not
    // remembered.
    std::ofstream(files.names()) << "127.0.0.1:" << server.port() << "\n";
    EXPECT_EQ(wire::Piece(ask(secret), "^", 1), "1");
}

} // namespace
