// The admin commands, in-process against the test server's database.
#include "server/core/admin.h"
#include "server/core/code_hash.h"
#include "server/core/database.h"
#include "server/core/users.h"
#include "server/testing/test_server.h"
#include "server/testing/wire_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <sstream>
#include <unistd.h>

namespace server::testing {
namespace {

using namespace std::chrono_literals;

class AdminTest : public ::testing::Test
{
protected:
    TestServer srv;
    // Built from the secret in the server's folder, so that the running server can check the codes
    // a command has stored.
    std::unique_ptr<CodeHasher> hasher =
        std::make_unique<CodeHasher>(HashCost::Test, loadOrCreateSecret(srv.folder() + "/secret"));
    std::ostringstream out;
    std::ostringstream err;
    std::deque<std::string> typed; // what the operator types at the prompts

    int run(std::vector<std::string> args)
    {
        out.str("");
        err.str("");
        AdminEnvironment env;
        env.db = srv.db();
        env.hasher = [this]() -> const CodeHasher & { return *hasher; };
        env.out = &out;
        env.err = &err;
        env.readCode = [this](const std::string &) -> std::optional<std::string> {
            if (typed.empty()) {
                return std::nullopt;
            }
            std::string code = typed.front();
            typed.pop_front();
            return code;
        };
        const auto result = runCoreAdmin(args, env);
        return result ? *result : -1;
    }

    int userCount() { return static_cast<int>(listUsers(srv.db()).size()); }
};

TEST_F(AdminTest, AddUserAsksTheCodesAndTheUserCanSignOn)
{
    // The order of the prompts: access code, verify code, verify code again.
    typed = {"access1", "verify1!", "verify1!"};
    ASSERT_EQ(run({"add-user", "--name", "DOE,JANE", "--option", "ZEHLPILU3"}), 0) << err.str();
    EXPECT_EQ(run({"list-users"}), 0);
    EXPECT_NE(out.str().find("DOE,JANE\toptions=ZEHLPILU3"), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("VERIFY1"), std::string::npos);

    WireClient link = WireClient::connect(srv.host(), srv.port());
    // Typed in lower case above and sent in upper case here: the codes must match all the same.
    EXPECT_NE(link.signOn("ACCESS1", "VERIFY1!").line(0), "0");
}

TEST_F(AdminTest, CodesCanComeFromADescriptor)
{
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string codes = "access1\nverify1!\n";
    // All 17 bytes fit into the pipe's buffer, so the write does not block although nobody reads
    // yet. Closing the write end then gives the reader an end of file instead of an endless wait.
    ASSERT_EQ(::write(fds[1], codes.data(), codes.size()), static_cast<ssize_t>(codes.size()));
    ::close(fds[1]);
    // `typed` is empty, so a command that fell back to the prompts would fail.
    EXPECT_EQ(run({"add-user", "--name", "DOE,JANE", "--codes-fd", std::to_string(fds[0])}), 0) << err.str();
    ::close(fds[0]);
    EXPECT_EQ(userCount(), 1);
}

TEST_F(AdminTest, ARefusedAddUserWritesNothing)
{
    const struct
    {
        std::vector<std::string> args;
        std::deque<std::string> codes;
        int exitCode;
    } cases[] = {
        {{"add-user", "--name", "DOE,JANE"}, {"access1", "short", "short"}, 2},
        {{"add-user", "--name", "NOCOMMA"}, {"access1", "verify1!", "verify1!"}, 2},
        {{"add-user", "--name", "DOE,JANE", "--option", "NO SUCH"}, {"access1", "verify1!", "verify1!"}, 2},
        {{"add-user", "--name", "DOE,JANE", "--division", "999"}, {"access1", "verify1!", "verify1!"}, 2},
        {{"add-user", "--name", "DOE,JANE", "--title", "Dipl.-Ing. (\xFC)"},
         {"access1", "verify1!", "verify1!"},
         2},
        {{"add-user", "--name", "DOE,JANE"}, {"access1", "verify1!", "verify2!"}, 1},
        {{"add-user", "--name", "DOE,JANE"}, {}, 1},
        {{"add-user", "--bogus"}, {}, 1},
    };
    for (const auto &c : cases) {
        typed = c.codes;
        EXPECT_EQ(run(c.args), c.exitCode) << c.args.back();
        EXPECT_FALSE(err.str().empty());
        EXPECT_EQ(userCount(), 0) << c.args.back();
    }
}

TEST_F(AdminTest, AnAccessCodeInUseIsRefused)
{
    srv.addUser("DOE,JANE", "access1", "verify1!");
    // The same access code in other letter case; the verify code differs, so only the access code
    // can clash.
    typed = {"ACCESS1", "verify2!", "verify2!"};
    EXPECT_EQ(run({"add-user", "--name", "ROE,RICHARD"}), 2);
    EXPECT_NE(err.str().find("already in use"), std::string::npos);
    EXPECT_EQ(userCount(), 1);
}

TEST_F(AdminTest, OptionsAndDivisionsAreGivenAndTaken)
{
    const std::int64_t user = srv.addUser("DOE,JANE", "access1", "verify1!");
    EXPECT_EQ(run({"grant-option", "--user", "DOE,JANE", "--option", "ZEHLPILU3E"}), 0);
    EXPECT_TRUE(userHoldsOption(srv.db(), user, "ZEHLPILU3E"));
    // Named by number here and by name above: both forms must find the same user.
    EXPECT_EQ(run({"revoke-option", "--user", std::to_string(user), "--option", "ZEHLPILU3E"}), 0);
    EXPECT_FALSE(userHoldsOption(srv.db(), user, "ZEHLPILU3E"));
    // Taking away an option the user no longer holds is refused, not passed over.
    EXPECT_EQ(run({"revoke-option", "--user", "DOE,JANE", "--option", "ZEHLPILU3E"}), 2);
    EXPECT_EQ(run({"grant-option", "--user", "NOBODY,X", "--option", "ZEHLPILU3"}), 2);

    EXPECT_EQ(run({"add-division", "--name", "NORTH", "--station", "501"}), 0);
    // The station number decides, so a new name does not make a second division of it.
    EXPECT_EQ(run({"add-division", "--name", "AGAIN", "--station", "501"}), 2);
    EXPECT_EQ(run({"grant-division", "--user", "DOE,JANE", "--station", "501", "--default"}), 0);
    ASSERT_EQ(userDivisions(srv.db(), user).size(), 1u);
    EXPECT_TRUE(userDivisions(srv.db(), user)[0].isDefault);
    EXPECT_EQ(run({"revoke-division", "--user", "DOE,JANE", "--station", "501"}), 0);
    EXPECT_TRUE(userDivisions(srv.db(), user).empty());
}

TEST_F(AdminTest, UnlockEndsALockoutAndExpireForcesAChange)
{
    srv.addUser("DOE,JANE", "access1", "verify1!");
    WireClient link = WireClient::connect(srv.host(), srv.port());
    // Five failures reach the limit. The wrong codes, "WRONG0!!" and so on, are 8 characters with
    // letters and digits, so they keep the code rules and are wrong by value alone.
    for (int i = 0; i < 5; ++i) {
        link.signOn("ACCESS1", "WRONG" + std::to_string(i) + "!!");
    }
    ASSERT_EQ(link.signOn("ACCESS1", "VERIFY1!").line(1), "1");
    ASSERT_EQ(run({"list-users"}), 0);
    EXPECT_NE(out.str().find("locked"), std::string::npos);
    EXPECT_EQ(run({"unlock", "--user", "DOE,JANE"}), 0);
    // Failures are counted per access code and per peer, so both counts are cleared before the
    // next sign-on.
    EXPECT_EQ(run({"unlock", "--peer", "127.0.0.1"}), 0);
    EXPECT_NE(link.signOn("ACCESS1", "VERIFY1!").line(0), "0");

    EXPECT_EQ(run({"expire", "--user", "DOE,JANE"}), 0);
    EXPECT_EQ(link.signOn("ACCESS1", "VERIFY1!").line(2), "1");
    // Without a user or a peer there is nothing to unlock, which is a usage error.
    EXPECT_EQ(run({"unlock"}), 1);
}

TEST_F(AdminTest, AuditListsRecentEventsWithoutCodes)
{
    srv.addUser("DOE,JANE", "access1", "verify1!");
    WireClient link = WireClient::connect(srv.host(), srv.port());
    link.signOn("ACCESS1", "WRONG1!!");
    link.signOn("ACCESS1", "VERIFY1!");
    ASSERT_EQ(run({"audit", "--last", "5"}), 0);
    // The database is fresh, so the first user added has number 1.
    EXPECT_NE(out.str().find("sign-on failed\twrong verify code for user 1"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find("127.0.0.1"), std::string::npos);
    EXPECT_EQ(out.str().find("WRONG1"), std::string::npos);
    EXPECT_EQ(out.str().find("ACCESS1"), std::string::npos);
}

TEST_F(AdminTest, AuditPrintsControlCharactersEscapedAndCountsRepeatedRefusals)
{
    // Printed raw, the escape sequence would clear a terminal, and the line break would start a
    // line that reads like a genuine sign-on from 127.0.0.9.
    const std::string forged = "XX\x1b[2J\r\n2026-01-01T00:00:00Z\t127.0.0.9\tuser=1\tsign-on";
    WireClient link = WireClient::connect(srv.host(), srv.port());
    for (int i = 0; i < 3; ++i) {
        // Nobody has signed on, so the calls are refused; three equal refusals must end up in one
        // row with a count.
        link.call(forged);
    }
    link.bye();
    // The audit is read only after the link has ended, when no further refusal can come from it.
    ASSERT_TRUE(link.waitForClose(2s));
    // A row from before the server escaped what it stores.
    Statement(srv.db(), "INSERT INTO audit(time, peer, event, detail) VALUES('2020-01-01T00:00:00Z', "
                        "'127.0.0.1', 'refused', ?)")
        .bind(1, forged)
        .run();
    ASSERT_EQ(run({"audit", "--last", "5"}), 0);
    const std::string printed = out.str();
    EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 2) << printed; // one line each
    EXPECT_EQ(printed.find('\x1b'), std::string::npos) << printed;
    EXPECT_EQ(printed.find('\r'), std::string::npos) << printed;
    // Escape, carriage return and line feed come out as \x1b, \x0d and \x0a, and the text runs on
    // into "2026" on the same line.
    EXPECT_NE(printed.find("refused (3x)\tXX\\x1b[2J\\x0d\\x0a2026"), std::string::npos) << printed;
}

TEST_F(AdminTest, AnUnknownCommandIsLeftToOthers)
{
    EXPECT_EQ(run({"seed"}), -1);
}

} // namespace
} // namespace server::testing
