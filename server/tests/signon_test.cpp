// Sign-on end to end: the test server on loopback, the wire library as client.
#include "server/testing/test_server.h"
#include "server/testing/wire_client.h"
#include "wire/scramble.h"

#include <gtest/gtest.h>

namespace server::testing {
namespace {

std::string scrambled(const std::string &text)
{
    return wire::Scramble(text, wire::SharedCipherTable());
}

class SignOnTest : public ::testing::Test
{
protected:
    TestServer srv{TestServer::Setup{{}, {}, [](ServerConfig &config) {
                                         config.lockoutAttempts = 3;
                                         config.lockoutTime = std::chrono::seconds(60);
                                         config.serverName = "SRV1";
                                         config.volume = "VOL1";
                                         config.uci = "UCI1";
                                         config.introLines = {"Welcome", "Second line"};
                                         config.keepAliveBase = 600;
                                     }}};
    std::int64_t duz = srv.addUser("DOE,JANE", "access1", "verify1!", {"ZEHLPILU3"});
    WireClient link = WireClient::connect(srv.host(), srv.port());
};

TEST_F(SignOnTest, SetupIntroAndHelpAreAnsweredBeforeSignOn)
{
    const WireReply setup = link.call("QDZ SIGNON SETUP");
    ASSERT_EQ(setup.segment1, "");
    ASSERT_GE(setup.lines.size(), 6u);
    EXPECT_EQ(setup.line(0), "SRV1");
    EXPECT_EQ(setup.line(1), "VOL1");
    EXPECT_EQ(setup.line(2), "UCI1");
    EXPECT_EQ(setup.line(3), std::to_string(srv.port()));
    EXPECT_EQ(setup.line(4), "127.0.0.1");
    EXPECT_EQ(setup.line(5), "0");
    EXPECT_EQ(link.call("QDZ INTRO MSG").lines, (std::vector<std::string>{"Welcome", "Second line"}));
    EXPECT_NE(link.call("QDZ AV HELP").line(0).find("8 to 20 characters"), std::string::npos);
}

TEST_F(SignOnTest, RightCodesSignOnAndGiveTheUserNumber)
{
    const WireReply reply = link.signOn("ACCESS1", "VERIFY1!");
    EXPECT_EQ(reply.line(0), std::to_string(duz));
    EXPECT_EQ(reply.line(1), "0");
    EXPECT_EQ(reply.line(2), "0");
    EXPECT_EQ(reply.line(5), "0"); // no message lines
    EXPECT_EQ(link.call("YLQ GET BROKER INFO").line(0), "600");
    EXPECT_EQ(link.call("QDZ SIGNON SETUP").line(5), "1"); // signed on already
    EXPECT_EQ(srv.audit(1).at(0).event, "sign-on");
    EXPECT_EQ(srv.audit(1).at(0).user, duz);
}

TEST_F(SignOnTest, CodesAreNotCaseSensitive)
{
    EXPECT_EQ(link.signOn("Access1", "Verify1!").line(0), std::to_string(duz));
}

TEST_F(SignOnTest, WrongCodesAreRefusedWithAMessage)
{
    const struct
    {
        const char *access;
        const char *verify;
    } cases[] = {{"ACCESS1", "WRONG1!!"}, {"NOSUCH1", "VERIFY1!"}, {"ACCESS1", ""}, {"", ""}};
    for (const auto &c : cases) {
        const WireReply reply = link.signOn(c.access, c.verify);
        EXPECT_EQ(reply.line(0), "0") << c.access << ";" << c.verify;
        EXPECT_EQ(reply.line(1), "0");
        EXPECT_EQ(reply.line(3), "Not a valid ACCESS CODE/VERIFY CODE pair.");
        srv.server(); // the peer lockout would stop the fourth try; clear it in between
        link.close();
        srv.advanceClock(std::chrono::seconds(61));
        link = WireClient::connect(srv.host(), srv.port());
    }
    for (const auto &entry : srv.audit(20)) {
        EXPECT_EQ(entry.detail.find("VERIFY"), std::string::npos) << "a code reached the audit log";
        EXPECT_EQ(entry.detail.find("WRONG"), std::string::npos) << "a code reached the audit log";
    }
}

TEST_F(SignOnTest, UnreadableScrambleIsRefused)
{
    const WireReply reply = link.call("QDZ AV CODE", {literal("x")});
    EXPECT_EQ(reply.line(0), "0");
    EXPECT_EQ(reply.segment1, "");
}

} // namespace
} // namespace server::testing
