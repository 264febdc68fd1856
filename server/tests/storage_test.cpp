// The config file and the database layer: defaults, errors, migrations.
#include "server/core/audit.h"
#include "server/core/code_hash.h"
#include "server/core/config.h"
#include "server/core/connection_pool.h"
#include "server/core/database.h"
#include "server/core/server.h"
#include "server/core/utf8.h"
#include "server/testing/test_database.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace server {
namespace {

// Exercises start-up and storage against real files: config parsing, the secret file, schema
// migrations, file modes, the connection pool, audit rows, UTF-8 escaping and the rights of a
// PostgreSQL role. Tests that need files get them from a temporary folder declared first, so
// databases opened later in the same scope are closed before the folder is deleted. Tests of
// start-up go through a helper that builds a whole server on a given database and turns its
// refusal into text. Several tests first establish a state that works and then spoil one thing, so
// that the refusal can be put down to that one thing.
class TempFolder
{
public:
    TempFolder()
    {
        // mkdtemp writes the generated name over the X characters in place, so the pattern has to
        // be a modifiable string that ends in them.
        std::string pattern = (std::filesystem::temp_directory_path() / "tolvane-storage-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() { std::filesystem::remove_all(m_path); }
    // With no text nothing is written, so the result names a file that does not exist yet. With
    // text an existing file of that name is replaced, which lets a loop reuse one name.
    std::string file(const std::string &name, const std::string &text = {}) const
    {
        const std::string path = (m_path / name).string();
        if (!text.empty()) {
            // The temporary stream is closed at the end of this statement, so the text is in the
            // file before the caller gets the path.
            std::ofstream(path) << text;
        }
        return path;
    }

private:
    std::filesystem::path m_path;
};

TEST(ConfigTest, AFileOverridesTheDefaultsItNames)
{
    TempFolder folder;
    const ServerConfig config = loadConfig(folder.file("a.conf", "# comment\n"
                                                                 "server_name = ALPHA\n"
                                                                 "intro = First line\n"
                                                                 "intro = Second line\n"
                                                                 "idle_timeout = 1.5\n"
                                                                 "lockout_attempts = 7\n"
                                                                 "signon_mode = proxy\n"
                                                                 "proxy_server = AP1\n"
                                                                 "hash_cost = moderate\n"
                                                                 "signon_timeout = 30\n"
                                                                 "max_unsigned_per_peer = 8\n"
                                                                 "threads_per_poller = 1\n"));
    EXPECT_EQ(config.serverName, "ALPHA");
    // A repeated intro key adds a line, in file order, instead of replacing the one before.
    EXPECT_EQ(config.introLines, (std::vector<std::string>{"First line", "Second line"}));
    // Fractions of a second are kept: 1.5 becomes 1500 ms.
    EXPECT_EQ(config.idleTimeout, std::chrono::milliseconds(1500));
    EXPECT_EQ(config.lockoutAttempts, 7);
    EXPECT_EQ(config.signOnMode, SignOnMode::Proxy);
    EXPECT_EQ(config.proxyServers, std::vector<std::string>{"AP1"});
    EXPECT_EQ(config.hashCost, HashCost::Moderate);
    EXPECT_EQ(config.signonTimeout, std::chrono::seconds(30));
    EXPECT_EQ(config.maxUnsignedPerPeer, 8);
    EXPECT_EQ(config.threadsPerPoller, 1);
    EXPECT_EQ(config.port, ServerConfig().port); // untouched keys keep their defaults
}

TEST(ConfigTest, FaultsNameTheLineAndTheKey)
{
    const struct
    {
        const char *text;
        // A part of the message, not the whole of it. The second case starts with an empty line
        // and expects :2:, so empty lines count in the numbering.
        const char *expected;
    } cases[] = {
        {"port = 70000\n", ":1: port"},
        {"\nbogus = 1\n", ":2: unknown key \"bogus\""},
        {"no equals sign\n", ":1: expected key = value"},
        {"hash_cost = cheap\n", "hash_cost"},
        {"idle_timeout = soon\n", "idle_timeout"},
        {"max_jobs = 0\n", "max_jobs"},
        {"max_links_per_peer = 0\n", "max_links_per_peer"},
        {"signon_checks_per_peer = 100\n", "signon_checks_per_peer"},
    };
    TempFolder folder;
    for (const auto &c : cases) {
        try {
            loadConfig(folder.file("bad.conf", c.text));
            // Reached when the faulty text was accepted. The failure is not fatal, so the
            // remaining cases still run.
            ADD_FAILURE() << c.text;
        } catch (const ConfigError &error) {
            EXPECT_NE(std::string(error.what()).find(c.expected), std::string::npos) << error.what();
        }
    }
    // No text is passed, so this file was never created; a missing file is reported as the same
    // error type as a faulty one.
    EXPECT_THROW(loadConfig(folder.file("missing.conf")), ConfigError);
}

TEST(SecretTest, IsCreatedPrivateOnceAndReadBackTheSame)
{
    TempFolder folder;
    const std::string path = folder.file("server.secret");
    const Secret first = loadOrCreateSecret(path);
    // The word struct is required, since the function stat hides the type of the same name.
    struct stat info
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    // The mask drops the file type bits that st_mode also carries, leaving the permissions.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(loadOrCreateSecret(path), first);
    // A different path gets a different secret, so the value is neither a constant nor derived
    // from anything the two calls share.
    EXPECT_NE(loadOrCreateSecret(folder.file("other.secret")), first);
}

TEST(SecretTest, AFileOthersMayReadOrAMalformedOneIsRefused)
{
    TempFolder folder;
    // Created by the function itself, so the content is valid and the mode set next is the sole
    // reason for the refusal.
    const std::string open = folder.file("open.secret");
    loadOrCreateSecret(open);
    ::chmod(open.c_str(), 0644);
    EXPECT_THROW(loadOrCreateSecret(open), std::runtime_error);
    // The reverse case: the mode is made private below, so the refusal comes from the content.
    const std::string shortOne = folder.file("short.secret", "abcd\n");
    ::chmod(shortOne.c_str(), 0600);
    EXPECT_THROW(loadOrCreateSecret(shortOne), std::runtime_error);
}

TEST(DatabaseTest, ModulesKeepTheirOwnVersions)
{
    Database db = Database::memory();
    const SchemaModule alpha{"alpha", {{1, "CREATE TABLE a(x)"}, {2, "ALTER TABLE a ADD COLUMN y"}}};
    const SchemaModule beta{"beta", {{1, "CREATE TABLE b(x)"}}};
    migrate(db.handle(), alpha);
    migrate(db.handle(), beta);
    // Running step 1 again would fail, as table a exists, so this passes because recorded steps
    // are skipped.
    migrate(db.handle(), alpha); // again: nothing to do
    EXPECT_EQ(schemaVersion(db.handle(), "alpha"), 2);
    EXPECT_EQ(schemaVersion(db.handle(), "beta"), 1);
    // Naming column y makes the statement depend on step 2 having really run, not just on the
    // recorded version.
    Statement(db.handle(), "INSERT INTO a(x, y) VALUES(1, 2)").run();
}

TEST(DatabaseTest, AFailingStepLeavesNothingHalfDone)
{
    Database db = Database::memory();
    migrate(db.handle(), {"alpha", {{1, "CREATE TABLE a(x)"}}});
    // Step 1 is already recorded and is skipped. Step 2 creates c successfully and then fails on
    // a, which exists, so c has to be undone together with the step.
    const SchemaModule broken{"alpha",
                              {{1, "CREATE TABLE a(x)"}, {2, "CREATE TABLE c(x); CREATE TABLE a(x)"}}};
    EXPECT_THROW(migrate(db.handle(), broken), DatabaseError);
    // The version stays at the last complete step, 1, so the failed step is not taken for done on
    // the next run.
    EXPECT_EQ(schemaVersion(db.handle(), "alpha"), 1);
    Statement table(db.handle(), "SELECT count(*) FROM sqlite_master WHERE name = 'c'");
    table.step();
    EXPECT_EQ(table.columnInt(0), 0);
}

TEST(DatabaseTest, ADatabaseNewerThanTheProgramIsRefused)
{
    Database db = Database::memory();
    migrate(db.handle(), {"alpha", {{1, "CREATE TABLE a(x)"}, {2, "CREATE TABLE b(x)"}}});
    // The database records version 2 while this module knows steps up to 1.
    EXPECT_THROW(migrate(db.handle(), {"alpha", {{1, "CREATE TABLE a(x)"}}}), DatabaseError);
}

TEST(DatabaseTest, TheFileIsInWalModeWithFullSyncAndForeignKeys)
{
    TempFolder folder;
    // A file is needed here, since an in-memory SQLite database cannot use WAL.
    Database db = Database::open(folder.file("t.db"));
    const struct
    {
        const char *pragma;
        // As SQLite reports them: synchronous 2 is FULL, and foreign_keys 1 is on. Both are
        // settings of the connection, so they are queried on the one just opened.
        const char *expected;
    } cases[] = {{"PRAGMA journal_mode", "wal"}, {"PRAGMA synchronous", "2"}, {"PRAGMA foreign_keys", "1"}};
    for (const auto &c : cases) {
        Statement query(db.handle(), c.pragma);
        ASSERT_TRUE(query.step());
        EXPECT_EQ(query.columnText(0), c.expected) << c.pragma;
    }
}

// The one server of an SQLite file and the one relay of a database: a
// purpose is held by one connection until it closes, on either engine.
TEST(DatabaseTest, APurposeIsHeldAloneUntilItsConnectionCloses)
{
    TempFolder folder;
    const testing::TestDatabase test(folder.file("t.db"));
    // Held by pointer so that the connection can be closed in the middle of the test.
    auto first = std::make_unique<Database>(Database::open(test.name()));
    const Database second = Database::open(test.name());
    EXPECT_TRUE(first->handle()->holdAlone("relay"));
    EXPECT_FALSE(second.handle()->holdAlone("relay"));
    EXPECT_TRUE(second.handle()->holdAlone("server")) << "another purpose is free";
    first.reset();
    // PostgreSQL lets go once the closed session's backend has ended, a moment later.
    bool taken = false;
    // Tries up to 100 times, 50 ms apart, so about five seconds at most, and stops at the first
    // success. A success must not be followed by another attempt, hence the assignment inside the
    // condition.
    for (int i = 0; i < 100 && !(taken = second.handle()->holdAlone("relay")); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(taken);
}

// The pool never opens more than its size; a call waiting for a connection
// gets the one another thread gives back, each time, also while the giving
// threads take their own again at once.
TEST(ConnectionPoolTest, StaysBoundedAndWakesEveryWaiter)
{
    TempFolder folder;
    const testing::TestDatabase test(folder.file("t.db"));
    Database::open(test.name()); // the pool opens what exists
    ConnectionPool pool(test.name(), 2);
    std::atomic<int> inUse{0};
    std::atomic<int> most{0};
    std::atomic<int> calls{0};
    const auto work = [&] {
        for (int i = 0; i < 200; ++i) {
            const auto lease = pool.take();
            const int now = ++inUse;
            // Raises the maximum without a lock. A failed exchange reloads seen, and the loop ends
            // once now is no longer larger. With now 2 and seen 1, a thread that stored 2 first
            // makes the exchange fail, seen becomes 2, and nothing is left to do.
            for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
            }
            Statement(lease.get(), "SELECT 1").step();
            // Counted down while the lease is still held, as it ends with the loop body. The other
            // order would let another thread take the connection first and push the count above
            // the true number in use.
            --inUse;
            ++calls;
        }
    };
    std::vector<std::thread> threads;
    // Six threads compete for two connections, so calls are made to wait.
    for (int i = 0; i < 6; ++i) {
        threads.emplace_back(work);
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    // A waiter that was never woken would hang the join above; this confirms that all 1200 rounds
    // were completed.
    EXPECT_EQ(calls.load(), 6 * 200);
    EXPECT_LE(most.load(), 2);
    EXPECT_LE(pool.opened(), 2);

    // Both held: a third waits until one comes back, and gets that one.
    auto first = std::make_optional(pool.take());
    const auto second = pool.take();
    EXPECT_EQ(pool.opened(), 2);
    // Remembered as a bare pointer because the lease is given up before the comparison. It serves
    // for identity and is not dereferenced.
    Connection *const given = first->get();
    std::atomic<Connection *> got{nullptr};
    // The temporary lease lasts until the pointer is stored and then gives the connection back at
    // once.
    std::thread waiter([&] { got = pool.take().get(); });
    // Gives the waiter time to reach the pool. On a slow machine it may not have got there, and
    // then the check below passes without proving anything.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(got.load(), nullptr) << "taken while both were held";
    // The second lease is still held, so the connection returned here is the one the waiter can
    // get without a new one being opened.
    first.reset();
    waiter.join();
    EXPECT_EQ(got.load(), given);
}

// Refusals are counted in one row per address and minute. Jobs take their
// time before the tally's lock, so around a minute's end they arrive out of
// order; the late one must not start the minutes' rows over.
TEST(AuditTallyTest, ARefusalLateFromTheMinuteJustEndedJoinsTheCurrentRow)
{
    Database db = Database::memory();
    migrate(db.handle(), coreSchema());
    AuditTally tally;
    // Counts from a whole number of days after the clock's epoch, so minute and second fall
    // exactly on minute boundaries.
    const auto at = [](int minute, int second) {
        return std::chrono::system_clock::time_point{} + std::chrono::hours(24 * 20000) +
               std::chrono::minutes(minute) + std::chrono::seconds(second);
    };
    // Minute 2 begins with the second refusal, and two from 1:59 arrive after it. If they join the
    // current row, minute 1 holds 1 and minute 2 holds 5. Starting a new row at each change of
    // minute would give five rows instead of two.
    for (const auto &[minute, second] : {std::pair{1, 58}, {2, 0}, {1, 59}, {2, 1}, {1, 59}, {2, 2}}) {
        tally.count(db.handle(), at(minute, second), "127.0.0.2", "refused", "XX");
    }
    // Writes out what the tally still holds for this address, so the sum read below is complete.
    tally.flush(db.handle(), "127.0.0.2");
    Statement rows(db.handle(), "SELECT count(*), sum(count) FROM audit WHERE event = 'refused'");
    ASSERT_TRUE(rows.step());
    EXPECT_EQ(rows.columnInt(0), 2) << "one row for each of the two minutes";
    EXPECT_EQ(rows.columnInt(1), 6) << "every refusal counted";
}

TEST(DatabaseTest, ANonDatabaseFileIsRefusedAtOpen)
{
    TempFolder folder;
    // Long enough to hold a full SQLite header, but without its signature.
    const std::string path = folder.file("junk.db", std::string(600, 'j'));
    EXPECT_THROW(Database::open(path), DatabaseError);
    // ReadWrite does not create a missing file, unlike the default mode used elsewhere in these
    // tests.
    EXPECT_THROW(Database::open(folder.file("absent.db"), Database::Mode::ReadWrite), DatabaseError);
}

TEST(DatabaseTest, ARolledBackTransactionLeavesNoTrace)
{
    Database db = Database::memory();
    db.exec("CREATE TABLE t(x)");
    {
        // The scope ends without a commit, so the destructor has to roll the insert back. The
        // table was created outside the transaction and stays.
        Transaction transaction(db.handle());
        Statement(db.handle(), "INSERT INTO t VALUES(1)").run();
    }
    Statement count(db.handle(), "SELECT count(*) FROM t");
    count.step();
    EXPECT_EQ(count.columnInt(0), 0);
}

// Gives 0 when the file cannot be examined, so a missing file fails a comparison with an expected
// mode instead of passing unnoticed.
mode_t modeOf(const std::string &path)
{
    struct stat info
    {
    };
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 0777 : 0;
}

TEST(DatabaseTest, TheDatabaseAndItsWalAndShmFilesAreCreatedForTheOwnerOnly)
{
    TempFolder folder;
    const std::string path = folder.file("private.db");
    // Has to stay open during the checks: SQLite removes the -wal and -shm files when the last
    // connection closes.
    Database db = Database::open(path);
    db.exec("CREATE TABLE t(x); INSERT INTO t VALUES(1);");
    for (const char *suffix : {"", "-wal", "-shm"}) {
        EXPECT_EQ(modeOf(path + suffix), 0600u) << suffix;
    }
}

// Why the server refuses to start on `path`; empty when it starts.
std::string startRefusal(const TempFolder &folder, const std::string &path)
{
    ServerOptions options;
    options.databasePath = path;
    options.config.hashCost = HashCost::Test;
    // The same path for each call with one folder, so later starts read back the secret that the
    // first one created.
    options.config.secretFile = folder.file("secret");
    try {
        // The constructor does the start-up checks. A server that passes them is destroyed at
        // once, so the next call can start on the same file.
        Server server(std::move(options));
    } catch (const StartError &error) {
        // Each refusal seen through this helper is also checked for exit code 2. Exceptions of
        // other types are not caught and fail the test.
        EXPECT_EQ(error.exitCode(), 2) << error.what();
        return error.what();
    }
    return {};
}

TEST(DatabaseTest, TheServerRefusesADatabaseOthersCanReadOrADamagedOne)
{
    TempFolder folder;
    const std::string open = folder.file("open.db");
    Database holder = Database::open(open); // keeps the -wal and -shm files
    holder.exec("CREATE TABLE t(x); INSERT INTO t VALUES(1);");
    // The starting point: with private modes the server accepts this database, so the refusals
    // below come from the changed modes.
    EXPECT_EQ(startRefusal(folder, open), "");
    ::chmod(open.c_str(), 0644);
    EXPECT_NE(startRefusal(folder, open).find("chmod 600"), std::string::npos);
    ::chmod(open.c_str(), 0600);
    ::chmod((open + "-wal").c_str(), 0604);
    // The main file was made private again first, so the side file is the one at fault. Mode 0604
    // opens it to others but not to the group, which is enough for a refusal.
    EXPECT_NE(startRefusal(folder, open).find("-wal\" is open to other users"), std::string::npos);

    // An empty -wal is refused the same, and left as it was: opening it would
    // have made it private without a word while others could still read it.
    const std::string empty = folder.file("empty-wal.db");
    // The temporary connection closes at the end of the statement and SQLite removes its side
    // files, which leaves both names free for the empty ones made below.
    Database::open(empty).exec("CREATE TABLE t(x); INSERT INTO t VALUES(1);");
    for (const char *suffix : {"-wal", "-shm"}) {
        const std::string side = empty + suffix;
        // The braces matter: with parentheses this would declare a stream variable named side and
        // create no file.
        std::ofstream{side};
        ::chmod(side.c_str(), 0644);
        EXPECT_NE(startRefusal(folder, empty).find(std::string(suffix) + "\" is open to other users"),
                  std::string::npos)
            << suffix;
        EXPECT_EQ(modeOf(side), 0644u) << suffix;
        // Removed so that the second round meets an open -shm file alone.
        std::filesystem::remove(side);
    }

    // Enough rows for many pages; then one page in the middle overwritten.
    const std::string damaged = folder.file("damaged.db");
    {
        Database db = Database::open(damaged);
        // Leaving WAL mode puts the rows in the main file, where the damage is done. 4000 values
        // of 100 characters, stored in both table and index, make over 800,000 bytes.
        db.exec("PRAGMA journal_mode=DELETE; CREATE TABLE t(x); CREATE INDEX tx ON t(x);"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
                "INSERT INTO t SELECT printf('%0100d', i) FROM n;");
    }
    {
        // Opening for both reading and writing keeps the existing content; writing alone would
        // truncate the file. The scope closes it before the server starts.
        std::fstream file(damaged, std::ios::in | std::ios::out | std::ios::binary);
        // Byte 81,920, well inside the file and past the first page, so the file header stays
        // intact and the database still looks like one.
        file.seekp(4096 * 20);
        file << std::string(4096, '\x55');
    }
    const std::string refusal = startRefusal(folder, damaged);
    EXPECT_NE(refusal.find("quick_check"), std::string::npos) << refusal;
}

// What both engines take as text: well-formed UTF-8 passes as it is; each
// byte of anything else becomes \xNN, and the result is always UTF-8.
TEST(Utf8Test, IllFormedBytesAreFoundAndEscapedOneByOne)
{
    const struct
    {
        std::string text;
        bool wellFormed;
        std::string escaped;
    } cases[] = {
        {"plain ASCII", true, "plain ASCII"},
        {"M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80", true, "M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xF4\x8F\xBF\xBF", true, "\xF4\x8F\xBF\xBF"},      // U+10FFFF, the last code point
        {"AB\xE2\x82", false, "AB\\xe2\\x82"},               // cut short
        {"\xFF", false, "\\xff"},                            // never in UTF-8
        {"\x80x", false, "\\x80x"},                          // a continuation byte alone
        {"\xC0\xAF", false, "\\xc0\\xaf"},                   // overlong "/"
        {"\xE0\x80\xAF", false, "\\xe0\\x80\\xaf"},          // overlong, three bytes
        {"\xED\xA0\x80", false, "\\xed\\xa0\\x80"},          // a surrogate
        {"\xF4\x90\x80\x80", false, "\\xf4\\x90\\x80\\x80"}, // beyond U+10FFFF
        {"\xE9t\xC3\xA9", false, "\\xe9t\xC3\xA9"},          // Latin-1 beside UTF-8
    };
    for (const auto &c : cases) {
        EXPECT_EQ(isUtf8(c.text), c.wellFormed) << c.escaped;
        EXPECT_EQ(escapedToUtf8(c.text), c.escaped);
        // Escaping leaves nothing to escape, whatever went in.
        EXPECT_TRUE(isUtf8(escapedToUtf8(c.text))) << c.escaped;
    }
    // Control characters are escaped here too: the tab is valid UTF-8 and still becomes \x09,
    // while the well-formed two-byte character stays.
    EXPECT_EQ(escapeControls("a\tb\xFF\xC3\xA9"), "a\\x09b\\xff\xC3\xA9"); // the audit's form
}

// A role that lacks a right the server uses is refused before it listens,
// naming the right and how to grant it, rather than failing every sign-on.
TEST(PostgresStartTest, ARoleWithoutTheRightsTheServerUsesIsRefusedNamingTheMissingOne)
{
    if (!testing::testsOnPostgres()) {
        GTEST_SKIP() << "roles and rights are PostgreSQL's";
    }
    TempFolder folder;
    testing::TestDatabase database(folder.file("unused.db"));
    // Has to come before the grants below, since ON ALL TABLES covers the tables that exist at
    // that moment.
    ASSERT_EQ(startRefusal(folder, database.name()), ""); // the owner creates the tables
    // Roles belong to the whole PostgreSQL cluster, not to one database, so the process id keeps
    // test runs at the same time apart.
    const std::string role = "tolvane_role_" + std::to_string(::getpid());
    // Gives the same address with another user. It relies on the address containing that user
    // entry, whose length is the 12 replaced; without it, replace throws.
    const auto as = [&](const std::string &address) {
        std::string changed = address;
        return changed.replace(changed.find("user=tolvane"), 12, "user=" + role);
    };
    Database owner = Database::open(database.name());
    // Clears a role left by an earlier run with the same process id. SELECT is given at once, so
    // the first right found missing is INSERT.
    owner.exec("DROP ROLE IF EXISTS " + role + "; CREATE ROLE " + role +
               " LOGIN; GRANT SELECT ON ALL TABLES IN SCHEMA public TO " + role);
    const struct
    {
        std::string expected; // in the refusal; empty: it starts
        std::string grant;    // then given
    } steps[] = {
        {"role \"" + role + "\" lacks INSERT on table audit; grant it: GRANT SELECT, INSERT",
         "GRANT INSERT, UPDATE ON ALL TABLES IN SCHEMA public TO " + role},
        {"lacks DELETE on table divisions", "GRANT DELETE ON ALL TABLES IN SCHEMA public TO " + role},
        {"lacks USAGE on sequence audit_id_seq", "GRANT USAGE ON ALL SEQUENCES IN SCHEMA public TO " + role},
        {"", ""},
    };
    // The order of steps matters: each start sees the rights granted so far, and each refusal is
    // answered with the grant that leads to the next one.
    for (const auto &step : steps) {
        const std::string refusal = startRefusal(folder, as(database.name()));
        // Needs its own branch, because searching for an empty string succeeds in any text and
        // would hide a refusal.
        if (step.expected.empty()) {
            EXPECT_EQ(refusal, "");
        } else {
            EXPECT_NE(refusal.find(step.expected), std::string::npos) << refusal;
            owner.exec(step.grant);
        }
    }

    // A new database whose schema the role may not create tables in: a sentence, not the failing SQL.
    testing::TestDatabase empty(folder.file("unused2.db"));
    // Nobody has started a server on this database, so its tables are still to be created and the
    // role would have to do it.
    const std::string refusal = startRefusal(folder, as(empty.name()));
    EXPECT_NE(
        refusal.find("may not create tables in schema public; run the server once as the schema's owner, "
                     "or: GRANT CREATE ON SCHEMA public TO " +
                     role),
        std::string::npos)
        << refusal;
    // The advice itself says CREATE ON SCHEMA, so this match can come only from a quoted
    // statement.
    EXPECT_EQ(refusal.find("CREATE TABLE"), std::string::npos) << refusal;
    // PostgreSQL does not drop a role that still holds rights, so those in this database are
    // removed first.
    owner.exec("DROP OWNED BY " + role + "; DROP ROLE " + role);
}

} // namespace
} // namespace server
