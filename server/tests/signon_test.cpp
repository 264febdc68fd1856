// Sign-on end to end: the test server on loopback, the wire library as client.
#include "server/core/code_hash.h"
#include "server/core/database.h"
#include "server/core/lockout.h"
#include "server/core/utf8.h"
#include "server/testing/test_database.h"
#include "server/testing/test_server.h"
#include "server/testing/wire_client.h"
#include "wire/scramble.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <tuple>

namespace server::testing {
namespace {

std::string scrambled(const std::string &text)
{
    return wire::Scramble(text, wire::SharedCipherTable());
}

// The members are set up in the order they are declared, and each needs the one before: the server
// runs, then the user is added, then the link opens. The lockout is set to 3 attempts and 60 s,
// which is why the tests make three wrong tries and move the clock by 61 s.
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
    // The server was not given this port by the test, so the reply has to name the one it really
    // listens on.
    EXPECT_EQ(setup.line(3), std::to_string(srv.port()));
    EXPECT_EQ(setup.line(4), "127.0.0.1");
    EXPECT_EQ(setup.line(5), "0");
    EXPECT_EQ(link.call("QDZ INTRO MSG").lines, (std::vector<std::string>{"Welcome", "Second line"}));
    EXPECT_NE(link.call("QDZ AV HELP").line(0).find("8 to 20 characters"), std::string::npos);
}

TEST(SignOnSetupTest, ProxyModeAnswersMinusOneAndListsTheProxies)
{
    TestServer srv{TestServer::Setup{{}, {}, [](ServerConfig &config) {
                                         config.signOnMode = SignOnMode::Proxy;
                                         config.proxyServers = {"AP1", "AP2"};
                                     }}};
    WireClient link = WireClient::connect(srv.host(), srv.port());
    const WireReply setup = link.call("QDZ SIGNON SETUP");
    // The six usual lines are followed by one line for each proxy, so two proxies make 8.
    ASSERT_EQ(setup.lines.size(), 8u);
    EXPECT_EQ(setup.line(5), "-1");
    EXPECT_EQ(setup.line(6), "AP1");
    EXPECT_EQ(setup.line(7), "AP2");
}

TEST_F(SignOnTest, NoCodeIsStoredInTheClear)
{
    // A wrong code comes first, so that the tables are searched after a failed attempt as well as
    // after a good one.
    link.signOn("ACCESS1", "WRONG1!!");
    ASSERT_NE(link.signOn("ACCESS1", "VERIFY1!").line(0), "0");
    for (const char *table : {"users", "verify_history", "lockouts", "audit"}) {
        // Selecting all columns and asking for their number means that a column added to one of
        // these tables later is searched too.
        Statement rows(srv.db(), std::string("SELECT * FROM ") + table);
        const int columns = rows.columnCount();
        while (rows.step()) {
            for (int column = 0; column < columns; ++column) {
                // The stored text goes through normalizeCode() first, so that it is compared in
                // the form that codes are brought to.
                const std::string value = normalizeCode(rows.columnText(column));
                EXPECT_EQ(value.find("ACCESS1"), std::string::npos) << table;
                EXPECT_EQ(value.find("VERIFY1"), std::string::npos) << table;
                EXPECT_EQ(value.find("WRONG1"), std::string::npos) << table;
            }
        }
    }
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
        // Past the lockout window, so that the peer's count starts again.
        srv.advanceClock(std::chrono::seconds(61));
    }
    for (const auto &entry : srv.audit(20)) {
        EXPECT_EQ(entry.detail.find("VERIFY"), std::string::npos) << "a code reached the audit log";
        EXPECT_EQ(entry.detail.find("WRONG"), std::string::npos) << "a code reached the audit log";
    }
}

TEST_F(SignOnTest, UnreadableScrambleIsRefused)
{
    const WireReply reply = link.call("QDZ AV CODE", {literal("x")});
    // The parameter is too short to be a real scrambled pair. It has to end as an ordinary refusal
    // in the reply data, with no error in segment1.
    EXPECT_EQ(reply.line(0), "0");
    EXPECT_EQ(reply.segment1, "");
}

TEST_F(SignOnTest, RepeatedFailuresOfOneAccessCodeStopUntilTheLockoutEnds)
{
    // The first two failures are answered "0" and the third already "1": the attempt that reaches
    // the limit carries the stop flag itself, not the one after it.
    EXPECT_EQ(link.signOn("ACCESS1", "WRONG1!!").line(1), "0");
    EXPECT_EQ(link.signOn("ACCESS1", "WRONG2!!").line(1), "0");
    const WireReply third = link.signOn("ACCESS1", "WRONG3!!");
    EXPECT_EQ(third.line(0), "0");
    EXPECT_EQ(third.line(1), "1"); // stop
    EXPECT_FALSE(third.line(3).empty());
    // Locked: even the right codes are answered "stop", from another link too.
    WireClient other = WireClient::connect(srv.host(), srv.port());
    EXPECT_EQ(other.signOn("ACCESS1", "VERIFY1!").line(1), "1");
    EXPECT_EQ(srv.audit(2).at(1).event, "lockout");

    // One second more than the lockout time of 60 s; the server's clock is moved, so the test does
    // not wait.
    srv.advanceClock(std::chrono::seconds(61));
    const WireReply after = other.signOn("ACCESS1", "VERIFY1!");
    EXPECT_EQ(after.line(0), std::to_string(duz));
    // The failures since the last sign-on are told in the message lines.
    EXPECT_EQ(after.line(5), "1");
    // The count is 3 and not 4: the attempt with the right codes that was refused during the lock
    // is not told as a failure.
    EXPECT_NE(after.line(6).find("3 failed"), std::string::npos) << after.line(6);
}

TEST_F(SignOnTest, RepeatedFailuresFromOnePeerStopEveryAccessCode)
{
    srv.addUser("ROE,RICHARD", "access2", "verify2!");
    // Each guess uses a different access code, so no single code comes near the limit of 3. It is
    // the count kept for the peer that reaches it, and the lock then refuses a valid pair that has
    // never failed.
    EXPECT_EQ(link.signOn("GUESS01", "GUESS01!").line(1), "0");
    EXPECT_EQ(link.signOn("GUESS02", "GUESS02!").line(1), "0");
    EXPECT_EQ(link.signOn("GUESS03", "GUESS03!").line(1), "1");
    EXPECT_EQ(link.signOn("ACCESS2", "VERIFY2!").line(1), "1");
}

// Works on the lockout functions directly, with a database in memory and fixed times passed in, so
// that attempts which overlap can be played out step by step. An attempt is first reserved, then
// either failed or confirmed.
TEST(LockoutTest, AttemptsUnderWayCountAndRightCodesAreRefusedWhenALockCameMeanwhile)
{
    Database db = Database::memory();
    migrate(db.handle(), coreSchema());
    const auto now = std::chrono::system_clock::now();
    const LockPolicy policy{3, std::chrono::seconds(60)};
    // An attempt is counted under both keys, once for the peer and once for the access code.
    const std::vector<LockKey> keys = {{LockKind::Peer, "127.0.0.9"}, {LockKind::Access, "key"}};
    // Three attempts at once reach the limit before any is checked; a fourth is not let in.
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(reserveAttempt(db.handle(), keys, now, policy)) << i;
    }
    EXPECT_FALSE(reserveAttempt(db.handle(), keys, now, policy));
    // Two fail and lock; the third had the right codes but is refused all the same.
    EXPECT_EQ(failAttempt(db.handle(), keys, now, policy),
              (std::vector<LockKind>{LockKind::Peer, LockKind::Access}));
    // The lock is reported once only: the first failure returned both kinds, and the second finds
    // them locked already and returns none.
    EXPECT_EQ(failAttempt(db.handle(), keys, now, policy), std::vector<LockKind>{});
    EXPECT_FALSE(confirmAttempt(db.handle(), keys, now));
    // After the lock time everything starts again, and a right code takes its attempt back.
    const auto later = now + std::chrono::seconds(61);
    EXPECT_TRUE(reserveAttempt(db.handle(), keys, later, policy));
    EXPECT_TRUE(confirmAttempt(db.handle(), keys, later));
    // Two failures were recorded above. Neither the attempt refused by the lock nor the one
    // confirmed later adds to them, and the end of the lock time does not clear them.
    EXPECT_EQ(failureCount(db.handle(), LockKind::Access, "key"), 2);
}

TEST_F(SignOnTest, ASuccessResetsTheCountOfItsAccessCode)
{
    link.signOn("ACCESS1", "WRONG1!!");
    link.signOn("ACCESS1", "WRONG2!!");
    // The count of the access code goes from 2 back to none here, so the two wrong codes that
    // follow make 2 again, below the limit of 3.
    ASSERT_EQ(link.signOn("ACCESS1", "VERIFY1!").line(0), std::to_string(duz));
    srv.advanceClock(std::chrono::seconds(61)); // forget the peer's count
    link.signOn("ACCESS1", "WRONG3!!");
    EXPECT_EQ(link.signOn("ACCESS1", "WRONG4!!").line(1), "0");
}

class VerifyChangeTest : public SignOnTest
{
protected:
    WireReply change(const std::string &oldCode, const std::string &newCode, const std::string &confirmation)
    {
        return link.call("QDZ CVC", {literal(scrambled(oldCode) + "^" + scrambled(newCode) + "^" +
                                             scrambled(confirmation))});
    }
};

TEST_F(VerifyChangeTest, AnExpiredCodeMustBeChangedBeforeAnythingElse)
{
    srv.expireVerifyCode(duz);
    const WireReply reply = link.signOn("ACCESS1", "VERIFY1!");
    EXPECT_EQ(reply.line(0), "0"); // a silent sign-on must not read this as success
    EXPECT_EQ(reply.line(1), "0");
    EXPECT_EQ(reply.line(2), "1");
    // Until the code is changed the link may not call other routines, and the refusal comes in
    // segment1 and not in the data.
    EXPECT_FALSE(link.call("QDZ GET USER INFO").segment1.empty());

    const WireReply changed = change("VERIFY1!", "NEWCODE2#", "NEWCODE2#");
    // The change also completes the sign-on: the next call works on the same link without a second
    // sign-on.
    EXPECT_EQ(changed.line(0), "0");
    EXPECT_EQ(link.call("QDZ GET USER INFO").line(0), std::to_string(duz));

    WireClient later = WireClient::connect(srv.host(), srv.port());
    EXPECT_EQ(later.signOn("ACCESS1", "VERIFY1!").line(0), "0");
    EXPECT_EQ(later.signOn("ACCESS1", "NEWCODE2#").line(0), std::to_string(duz));
}

TEST_F(VerifyChangeTest, ACodeOlderThanTheMaximumAgeHasExpired)
{
    // The fixture leaves the maximum age at its default, which 91 days have to exceed.
    srv.advanceClock(std::chrono::hours(24 * 91));
    EXPECT_EQ(link.signOn("ACCESS1", "VERIFY1!").line(2), "1");
}

TEST_F(VerifyChangeTest, EachRefusalGivesItsReasonOnLine2)
{
    // The two length cases lie just outside the range, with 7 and 21 characters. Only the first
    // case has a wrong current code, so the lockout limit of 3 is not reached on the way.
    const struct
    {
        const char *oldCode;
        const char *newCode;
        const char *confirmation;
        const char *reason;
    } cases[] = {
        {"WRONGOLD1", "NEWCODE2#", "NEWCODE2#", "The current verify code is not correct."},
        {"VERIFY1!", "NEWCODE2#", "NEWCODE3#", "The confirmation code does not match."},
        {"VERIFY1!", "VERIFY1!", "VERIFY1!", "The new code is the same as the current one."},
        {"VERIFY1!", "SHORT1!", "SHORT1!", "The code must be 8 to 20 characters long."},
        {"VERIFY1!", "A2345678901234567890X", "A2345678901234567890X",
         "The code must be 8 to 20 characters long."},
        {"VERIFY1!", "ONLYLETTERS", "ONLYLETTERS",
         "The code must hold letters and at least one digit or punctuation mark."},
        {"VERIFY1!", "1234567890", "1234567890",
         "The code must hold letters and at least one digit or punctuation mark."},
        {"VERIFY1!", "WITH;SEMI1", "WITH;SEMI1",
         "The code may hold printable characters other than ^ and ; only."},
    };
    ASSERT_EQ(link.signOn("ACCESS1", "VERIFY1!").line(0), std::to_string(duz));
    // A refused change leaves the current code as it was, which is why case after case can give
    // VERIFY1! as the old one.
    for (const auto &c : cases) {
        const WireReply reply = change(c.oldCode, c.newCode, c.confirmation);
        EXPECT_EQ(reply.line(0), "1") << c.newCode;
        EXPECT_EQ(reply.line(1), c.reason) << c.newCode;
    }
    // Not one of the last few: back to an earlier code is refused.
    EXPECT_EQ(change("VERIFY1!", "SECOND2#", "SECOND2#").line(0), "0");
    EXPECT_EQ(change("SECOND2#", "THIRD3##", "THIRD3##").line(0), "0");
    // By now VERIFY1! is two changes back, so comparing with the current code alone would not
    // catch it.
    const WireReply back = change("THIRD3##", "VERIFY1!", "VERIFY1!");
    EXPECT_EQ(back.line(0), "1");
    EXPECT_EQ(back.line(1), "That code was used recently; choose another.");
}

// A signed-on link guessing the current code meets the sign-on lockout (3 here).
TEST_F(VerifyChangeTest, WrongCurrentCodesCountAgainstTheLockout)
{
    ASSERT_EQ(link.signOn("ACCESS1", "VERIFY1!").line(0), std::to_string(duz));
    std::vector<std::string> reasons;
    // Eight guesses against a limit of 3: the first three are checked and found wrong, and the
    // other five are turned away as locked. The third is still answered "not correct"; the lock
    // shows from the fourth on.
    for (int i = 0; i < 8; ++i) {
        reasons.push_back(change("WRONGOLD" + std::to_string(i), "NEWCODE2#", "NEWCODE2#").line(1));
    }
    const std::string wrong = "The current verify code is not correct.";
    const std::string locked = "Too many failed sign-on attempts; try again later.";
    EXPECT_EQ(reasons,
              (std::vector<std::string>{wrong, wrong, wrong, locked, locked, locked, locked, locked}));
    // The right code gets the locked answer too, so a reply during the lock does not tell whether
    // a guess was right.
    const WireReply right = change("VERIFY1!", "NEWCODE2#", "NEWCODE2#");
    EXPECT_EQ(right.line(0), "1");
    EXPECT_EQ(right.line(1), locked);
    // The access code is locked for sign-on from anywhere, and the code was not changed.
    WireClient elsewhere =
        WireClient::connect(srv.host(), srv.port(), WireClient::Timeout(5000), "127.0.0.2");
    // This link comes from another loopback address, so a lock on the first peer cannot be the
    // cause; what refuses it is the lock on the access code.
    EXPECT_EQ(elsewhere.signOn("ACCESS1", "VERIFY1!").line(1), "1");
    srv.advanceClock(std::chrono::seconds(61));
    EXPECT_EQ(elsewhere.signOn("ACCESS1", "NEWCODE2#").line(0), "0");
    EXPECT_EQ(elsewhere.signOn("ACCESS1", "VERIFY1!").line(0), std::to_string(duz));
    // Below the limit a right code still changes it.
    EXPECT_EQ(change("WRONGOLD9", "NEWCODE2#", "NEWCODE2#").line(1), wrong);
    EXPECT_EQ(change("VERIFY1!", "NEWCODE2#", "NEWCODE2#").line(0), "0");
}

TEST_F(VerifyChangeTest, TheVerifyCodeMayNotBeTheAccessCode)
{
    // The access code has 11 characters with letters and a digit, so it meets the other rules for
    // a verify code and is refused for this reason alone.
    srv.addUser("ROE,RICHARD", "longaccess9", "verify2!");
    ASSERT_NE(link.signOn("LONGACCESS9", "VERIFY2!").line(0), "0");
    const WireReply reply = change("VERIFY2!", "LONGACCESS9", "LONGACCESS9");
    EXPECT_EQ(reply.line(0), "1");
    EXPECT_EQ(reply.line(1), "The verify code may not be the access code.");
}

TEST_F(VerifyChangeTest, AChangeNeedsAUser)
{
    const WireReply reply = change("VERIFY1!", "NEWCODE2#", "NEWCODE2#");
    EXPECT_EQ(reply.line(0), "1");
    EXPECT_EQ(reply.line(1), "Sign on first.");
}

// A database that takes no connection: the sign-on gets the server's error
// reply naming the cause, not a closed connection; then it signs on again.
TEST(SignOnWithoutDatabaseTest, IsAnsweredWithTheServersErrorNamingTheCause)
{
    if (!testsOnPostgres()) {
        GTEST_SKIP() << "an SQLite file opens whenever the server could start on it";
    }
    TestServer srv;
    // The user is added while the database still takes connections; the last step of the test
    // signs on with these codes.
    const std::int64_t duz = srv.addUser("DOE,JANE", "access1", "verify1!", {"ZEHLPILU3"});
    const std::string address = srv.databasePath();
    const std::size_t from = address.find(":///") + 4;
    const std::string name = address.substr(from, address.find('?') - from);
    // (A database cannot close itself to connections: this is done from another.)
    Database cluster = Database::open(std::string(address).replace(from, name.size(), "postgres"));
    cluster.exec("ALTER DATABASE " + name + " ALLOW_CONNECTIONS false");
    // Opened only after the database was closed to new connections, so that this link has to meet
    // the refusal.
    WireClient link = WireClient::connect(srv.host(), srv.port());
    const WireReply setup = link.call("QDZ SIGNON SETUP");
    // The database is opened again before the reply is checked, since the second link needs it to
    // sign on.
    cluster.exec("ALTER DATABASE " + name + " ALLOW_CONNECTIONS true");
    EXPECT_TRUE(setup.serverError()) << setup.data;
    EXPECT_NE(setup.data.find("QDZ SIGNON SETUP: the database is not reachable."), std::string::npos)
        << setup.data;
    WireClient again = WireClient::connect(srv.host(), srv.port());
    EXPECT_EQ(again.signOn("ACCESS1", "VERIFY1!").line(0), std::to_string(duz));
}

// A routine name with bytes that are not UTF-8, before sign-on: its refusals
// are counted and stored escaped, on both engines, so the audit stays whole
// and the database can be copied to the other engine.
TEST_F(SignOnTest, RefusalsOfANameThatIsNotUtf8AreAuditedEscaped)
{
    constexpr int kCalls = 200;
    for (int i = 0; i < kCalls; ++i) {
        // The byte FF never occurs in UTF-8, and E2 82 is the start of a three-byte character that
        // is cut short. The space after them also ends the last hex escape, which would otherwise
        // take in the B of BAD.
        ASSERT_FALSE(link.call("ZZ\xFF\xE2\x82 BAD").segment1.empty());
    }
    link.bye();
    // Several refusals may share one row that carries a count, so the sum of the counts is
    // compared and not the number of rows. The coalesce() calls give 0 and an empty text while
    // there is no row yet.
    const auto counted = [&] {
        Statement sum(srv.db(),
                      "SELECT count(*), coalesce(sum(count), 0), coalesce(min(detail), '') FROM audit "
                      "WHERE event = 'refused'");
        sum.step();
        return std::make_tuple(sum.columnInt(0), sum.columnInt(1), sum.columnText(2));
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The rows may be written later than the replies are sent, so the total is read again until it
    // is complete or 5 s have passed.
    while (std::get<1>(counted()) < kCalls && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const auto [rows, total, detail] = counted();
    EXPECT_GE(rows, 1);
    EXPECT_EQ(total, kCalls);
    EXPECT_TRUE(isUtf8(detail)) << detail;
    // The backslashes are doubled in the literal: the stored text holds a backslash, an x and two
    // hex digits for each bad byte.
    EXPECT_NE(detail.find("ZZ\\xff\\xe2\\x82 BAD"), std::string::npos) << detail;
}

class DivisionTest : public SignOnTest
{
protected:
    // Runs after the fixture's members are set up, so the server is there to take the divisions.
    // Their record numbers are kept because the replies begin with them.
    void SetUp() override
    {
        north = srv.addDivision("NORTH CLINIC", "501");
        south = srv.addDivision("SOUTH CLINIC", "502");
    }
    std::int64_t north = 0;
    std::int64_t south = 0;
};

TEST_F(DivisionTest, SeveralDivisionsAreOfferedWithTheDefaultMarked)
{
    // The order given here matters: 502 comes first and is the default, while the reply lists 501
    // first and marks 502 with a 1 at the end.
    srv.addUser("ROE,RICHARD", "access2", "verify2!", {}, {"502", "501"});
    ASSERT_NE(link.signOn("ACCESS2", "VERIFY2!").line(0), "0");
    const WireReply list = link.call("QDZ DIVISION GET");
    // The first line is the number of divisions; each of the others holds record number, name,
    // station number and default mark, separated by ^.
    EXPECT_EQ(list.lines, (std::vector<std::string>{"2", std::to_string(north) + "^NORTH CLINIC^501^0",
                                                    std::to_string(south) + "^SOUTH CLINIC^502^1"}));
    EXPECT_EQ(link.call("QDZ GET USER INFO").line(3), std::to_string(south) + "^SOUTH CLINIC^502");
    EXPECT_EQ(link.call("QDZ DIVISION SET", {literal("501")}).line(0), "1");
    EXPECT_EQ(link.call("QDZ GET USER INFO").line(3), std::to_string(north) + "^NORTH CLINIC^501");
    EXPECT_EQ(link.call("QDZ DIVISION SET", {literal("999")}).line(0), "0");
    // The refused choice has changed nothing: the division set before it still holds.
    EXPECT_EQ(link.call("QDZ GET USER INFO").line(3), std::to_string(north) + "^NORTH CLINIC^501");
}

TEST_F(DivisionTest, OneDivisionNeedsNoChoiceAndIsTheUsersDivision)
{
    srv.addUser("ROE,RICHARD", "access2", "verify2!", {}, {"502"});
    ASSERT_NE(link.signOn("ACCESS2", "VERIFY2!").line(0), "0");
    // A count of 0 tells the client that there is nothing to choose, although the user does have
    // one division.
    EXPECT_EQ(link.call("QDZ DIVISION GET").lines, std::vector<std::string>{"0"});
    EXPECT_EQ(link.call("QDZ GET USER INFO").line(3), std::to_string(south) + "^SOUTH CLINIC^502");
    EXPECT_EQ(link.call("QDZ DIVISION SET", {literal("501")}).line(0), "0"); // not the user's
}

TEST_F(SignOnTest, UserInfoHasEightLines)
{
    ASSERT_NE(link.signOn("ACCESS1", "VERIFY1!").line(0), "0");
    const WireReply info = link.call("QDZ GET USER INFO");
    ASSERT_EQ(info.lines.size(), 8u);
    EXPECT_EQ(info.line(0), std::to_string(duz));
    EXPECT_EQ(info.line(1), "DOE,JANE");
    // The stored name "DOE,JANE" is turned round at the comma for display.
    EXPECT_EQ(info.line(2), "JANE DOE");
    EXPECT_EQ(info.line(3), ""); // no division
    // The value comes from keepAliveBase in the fixture, the same that YLQ GET BROKER INFO
    // returns.
    EXPECT_EQ(info.line(6), "600");
    EXPECT_EQ(info.line(7), "JD"); // initials, from the name when none are stored
}

} // namespace
} // namespace server::testing
