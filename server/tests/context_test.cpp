// Authorisation: what runs before sign-on, without a context, and in each option.
#include "server/core/users.h"
#include "server/testing/test_server.h"
#include "server/testing/wire_client.h"
#include "wire/scramble.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace server::testing {
namespace {

// Drives a real test server over a wire connection and checks which routines it answers as a link
// goes from connected, to signed on, to holding an option as its context. The fixture supplies the
// server, two users and one link; its helpers create a context and ask about availability. Stub
// routines return fixed text, so a reply shows whether the handler ran. Tests sign on first where
// needed, then create a context, since a refusal at either step changes what later calls return.
std::string scrambled(const std::string &text)
{
    return wire::Scramble(text, wire::SharedCipherTable());
}

RoutineResult answer(std::string text)
{
    return {{std::move(text)}, std::nullopt};
}

// Stand-ins for the data routines, so that the core's rules are tested alone.
TestServer::Setup setupWithRoutines()
{
    // The flag after each handler marks a routine that writes. No test lists ZTEST UNLISTED under
    // an option, so it must be refused even though it only reads.
    TestServer::Setup setup;
    setup.routines = {
        {"ZEHLAUD1", [](JobContext &, const auto &) { return answer("exam data"); }, false},
        {"LMK FILER", [](JobContext &, const auto &) { return answer("filed"); }, true},
        {"ZTEST UNLISTED", [](JobContext &, const auto &) { return answer("unlisted"); }, false},
        {"ZTEST BOOM",
         [](JobContext &, const auto &) -> RoutineResult {
             // The text looks like SQL so that the test can prove exception details stay out of
             // the reply.
             throw std::runtime_error("SELECT secret FROM x");
         },
         false, Access::SignedOn},
    };
    return setup;
}

class ContextTest : public ::testing::Test
{
protected:
    // Must stay declared before the users and the link: members are initialised in this order, and
    // both need the running server. Destruction runs in reverse, closing the link first.
    TestServer srv{setupWithRoutines()};
    std::int64_t reader = srv.addUser("DOE,JANE", "reader1", "verify1!", {"ZEHLPILU3"});
    std::int64_t editor = srv.addUser("ROE,RICHARD", "editor1", "verify1!", {"ZEHLPILU3E"});
    WireClient link = WireClient::connect(srv.host(), srv.port());

    WireReply createContext(const std::string &option)
    {
        return link.call("YLQ CREATE CONTEXT", {literal(scrambled(option))});
    }
    std::string available(const std::string &routine)
    {
        return link.call("YLQ IS RPC AVAILABLE", {literal(routine), literal("L")}).line(0);
    }
};

TEST_F(ContextTest, BeforeSignOnOnlyTheSignOnRoutinesAreAnswered)
{
    // These are sent without parameters, even those that need some: the sign-on refusal has to
    // come before any complaint about arguments.
    for (const char *routine : {"ZEHLAUD1", "QDZ GET USER INFO", "QDZ DIVISION GET", "YLQ CREATE CONTEXT",
                                "YLQ IS RPC AVAILABLE", "YLQ GET BROKER INFO", "YLQ IM HERE"}) {
        const WireReply reply = link.call(routine);
        EXPECT_NE(reply.segment1.find("Not signed on"), std::string::npos) << routine;
        EXPECT_TRUE(reply.data.empty()) << routine;
    }
    EXPECT_EQ(link.call("QDZ INTRO MSG").segment1, "");
    EXPECT_EQ(srv.audit(1).at(0).event, "refused");
}

TEST_F(ContextTest, WithoutAContextNoApplicationRoutineRuns)
{
    link.signOn("READER1", "VERIFY1!");
    EXPECT_NE(link.call("ZEHLAUD1").segment1.find("No application context"), std::string::npos);
    EXPECT_EQ(available("ZEHLAUD1"), "0");
    EXPECT_EQ(available("QDZ GET USER INFO"), "1");
}

TEST_F(ContextTest, AnOptionTheUserLacksIsRefused)
{
    link.signOn("READER1", "VERIFY1!");
    // One option exists but belongs to the editor, the other does not exist; both must get the
    // same wording.
    for (const char *option : {"ZEHLPILU3E", "NO SUCH OPTION"}) {
        const WireReply reply = createContext(option);
        EXPECT_NE(reply.segment1.find("does not have access to option"), std::string::npos) << option;
    }
    EXPECT_EQ(srv.audit(1).at(0).event, "context refused");
}

TEST_F(ContextTest, TheReadingOptionAllowsReadingRoutinesOnly)
{
    link.signOn("READER1", "VERIFY1!");
    ASSERT_EQ(createContext("ZEHLPILU3").data, "1");
    EXPECT_EQ(link.call("ZEHLAUD1").data, "exam data");
    EXPECT_NE(link.call("LMK FILER").segment1.find("does not allow LMK FILER"), std::string::npos);
    EXPECT_FALSE(link.call("ZTEST UNLISTED").segment1.empty());
    EXPECT_EQ(available("ZEHLAUD1"), "1");
    EXPECT_EQ(available("LMK FILER"), "0");
    EXPECT_EQ(available("NO SUCH ROUTINE"), "0");
}

TEST_F(ContextTest, TheEditingOptionAllowsWriting)
{
    link.signOn("EDITOR1", "VERIFY1!");
    ASSERT_EQ(createContext("ZEHLPILU3E").data, "1");
    EXPECT_EQ(link.call("LMK FILER").data, "filed");
    EXPECT_EQ(link.call("ZEHLAUD1").data, "exam data");
    EXPECT_EQ(available("LMK FILER"), "1");
}

TEST_F(ContextTest, AWritingRoutineNeedsAnOptionThatAllowsWriting)
{
    // Listed by mistake under the reading option: still refused, as it writes.
    Statement(srv.db(), "INSERT INTO option_routines(option, routine) VALUES('ZEHLPILU3', 'LMK FILER')")
        .run();
    link.signOn("READER1", "VERIFY1!");
    ASSERT_EQ(createContext("ZEHLPILU3").data, "1");
    EXPECT_FALSE(link.call("LMK FILER").segment1.empty());
}

TEST_F(ContextTest, TheEmptyContextClearsTheContext)
{
    link.signOn("READER1", "VERIFY1!");
    ASSERT_EQ(createContext("ZEHLPILU3").data, "1");
    EXPECT_EQ(createContext("").data, "1");
    // Clearing answers "1" just as a granted option does, so only a refused call shows that the
    // context is gone.
    EXPECT_FALSE(link.call("ZEHLAUD1").segment1.empty());
}

TEST_F(ContextTest, ARefusedSwitchLeavesNoContext)
{
    link.signOn("READER1", "VERIFY1!");
    ASSERT_EQ(createContext("ZEHLPILU3").data, "1");
    ASSERT_FALSE(createContext("ZEHLPILU3E").segment1.empty());
    // The reader still holds ZEHLPILU3, so this call would succeed if the failed switch had kept
    // the earlier context.
    EXPECT_FALSE(link.call("ZEHLAUD1").segment1.empty());
}

TEST_F(ContextTest, ATakenOptionStopsTheNextCall)
{
    link.signOn("READER1", "VERIFY1!");
    ASSERT_EQ(createContext("ZEHLPILU3").data, "1");
    // Revoked in the database while the link keeps its context, so the next call passes only if
    // holding the option is not checked again.
    revokeOption(srv.db(), reader, "ZEHLPILU3");
    EXPECT_EQ(link.call("ZEHLAUD1").segment1, "User no longer holds option ZEHLPILU3: ZEHLAUD1 refused.");
}

TEST_F(ContextTest, AFailingRoutineGivesAGenericServerErrorAndTheLinkGoesOn)
{
    link.signOn("READER1", "VERIFY1!");
    const WireReply reply = link.call("ZTEST BOOM");
    ASSERT_TRUE(reply.serverError());
    // A server error carries its message in data, not in segment1 where refusals arrive.
    EXPECT_EQ(reply.data.find("SELECT"), std::string::npos);
    EXPECT_NE(reply.data.find("ZTEST BOOM"), std::string::npos);
    EXPECT_EQ(link.call("YLQ IM HERE").data, "1");
}

TEST_F(ContextTest, AnUnknownRoutineIsRefused)
{
    link.signOn("READER1", "VERIFY1!");
    // No context is set here, yet the reply must say the name is unknown rather than that a
    // context is missing.
    EXPECT_NE(link.call("ZNO SUCH").segment1.find("not known"), std::string::npos);
}

} // namespace
} // namespace server::testing
