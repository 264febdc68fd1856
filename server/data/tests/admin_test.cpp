// The data admin commands of the real binary: the demo set, random seeding
// and the outbox listing.
#include "server/core/database.h"
#include "server/data/exam_result.h"
#include "server/data/store.h"
#include "server/data/tests/data_test_support.h"
#include "server/data/tests/server_process.h"
#include "server/testing/test_database.h"
#include "server/testing/wire_client.h"
#include "wire/text.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sys/stat.h>

namespace server::data {
namespace {

// Drives the real server binary's admin commands through a shell, each test on databases in its
// own temporary folder, and checks what they leave behind. A test runs a command through the
// fixture, checks its exit status, then looks at the result from another side: more admin output,
// the database opened directly, or a server that a client signs on to. Each command has ended
// before the next step, because the helper waits for the child process. The folder and the
// databases in it go when the fixture is destroyed.
class AdminTest : public ::testing::Test
{
protected:
    AdminTest()
    {
        // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer
        // to a literal.
        char folder[] = "/tmp/tolvane-admin-XXXXXX";
        m_folder = mkdtemp(folder);
    }
    ~AdminTest() override { std::filesystem::remove_all(m_folder); }

    // Runs "admin --db DB ARGS" and returns its standard output.
    std::string admin(const std::string &db, const std::string &args, int *status = nullptr)
    {
        // The quotes keep each path one shell word. The arguments are pasted in unquoted so that
        // they can hold several words, which leaves callers to quote the paths inside them.
        const std::string command =
            "'" + std::string(TOLVANE_SERVER_BINARY) + "' admin --db '" + db + "' " + args;
        // The deleter closes the pipe if appending to the output throws.
        std::unique_ptr<FILE, int (*)(FILE *)> pipe(popen(command.c_str(), "r"), pclose);
        std::string out;
        std::array<char, 4096> buffer;
        while (const std::size_t n = fread(buffer.data(), 1, buffer.size(), pipe.get())) {
            out.append(buffer.data(), n);
        }
        // Releasing the pipe first keeps the deleter from closing it a second time. pclose waits
        // for the child and returns a wait status, not the bare exit code, so callers compare it
        // with 0 only.
        const int rc = pclose(pipe.release());
        if (status) {
            *status = rc;
        }
        return out;
    }

    std::string m_folder;
};

TEST_F(AdminTest, DemoSetCoversEverySymbolAndWritesPrivateCodes)
{
    const std::string db = m_folder + "/demo.db";
    int status = -1;
    admin(db, "seed --demo", &status);
    ASSERT_EQ(status, 0);
    // The struct keyword is needed because stat also names the function called below.
    struct stat codes
    {
    };
    ASSERT_EQ(stat((db + "-demo-codes.ini").c_str(), &codes), 0);
    // The mask drops the file type bits; 0600 lets only the owner read and write.
    EXPECT_EQ(codes.st_mode & 0777, 0600u);

    const std::string outbox = admin(db, "outbox");
    // The leading newline ties the match to the start of a row, so a row numbered 11 cannot pass
    // for row 1.
    EXPECT_NE(outbox.find("\n1^EXAM^1^1^500^AUDIOLOGIST,ANNA^"), std::string::npos) << outbox;
    EXPECT_EQ(wire::SplitLines(admin(db, "outbox 1")).size(), 35u); // a title and the 34 lines

    // Between them the demo exams fill every kind of mark the display reads.
    Database database = Database::open(db, Database::Mode::ReadWrite);
    Store store(database.handle());
    std::set<std::string> seen;
    for (std::int64_t exam = 1; exam <= 3; ++exam) {
        const auto lines = buildExamResult(store, exam);
        // Fatal, because the fixed indexes below, up to 30, rely on all 34 lines being there.
        ASSERT_EQ(lines.size(), 34u);
        for (int line : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23}) {
            const std::string ear = line < 12 ? "right " : "left ";
            const auto piece = [&](int p) { return wire::Piece(lines[line], "^", p); };
            const bool masked = !piece(6).empty() && piece(6) != "CNM";
            // CNT and DNT both contain NT, so this one search keeps untested marks from counting
            // as thresholds.
            if (!piece(4).empty() && piece(4).find("NT") == std::string::npos) {
                seen.insert(ear + (masked ? "masked air" : "unmasked air"));
            }
            // These marks are noted by piece number, whichever the ear. A value such as 105+ in
            // piece 4 adds "no response 4" as well as its air mark.
            for (int p : {4, 7, 10, 11}) {
                if (piece(p).find('+') != std::string::npos) {
                    seen.insert("no response " + std::to_string(p));
                }
                if (piece(p) == "CNT" || piece(p) == "DNT") {
                    seen.insert(piece(p));
                }
            }
            if (!piece(7).empty() && piece(7).find("NT") == std::string::npos) {
                const bool boneMasked = !piece(9).empty() && piece(9) != "CNM";
                seen.insert(ear + (boneMasked ? "masked bone" : "unmasked bone"));
            }
            if (!piece(10).empty() && piece(10).find("NT") == std::string::npos) {
                seen.insert(ear + "ipsilateral");
            }
            if (!piece(11).empty() && piece(11).find("NT") == std::string::npos) {
                seen.insert(ear + "contralateral");
            }
        }
        if (!wire::Piece(lines[25], "^", 1).empty()) {
            seen.insert("speech");
        }
        if (!wire::Piece(lines[26], "^", 1).empty()) {
            seen.insert("immittance");
        }
        if (!lines[30].empty()) {
            seen.insert("comment");
        }
    }
    // Each string must match a key built in the loop above, letter for letter, or it is reported
    // as not shown.
    for (const char *wanted : {"right masked air",
                               "right unmasked air",
                               "left masked air",
                               "left unmasked air",
                               "right unmasked bone",
                               "left masked bone",
                               "left unmasked bone",
                               "right ipsilateral",
                               "right contralateral",
                               "left ipsilateral",
                               "left contralateral",
                               "no response 4",
                               "no response 7",
                               "no response 10",
                               "no response 11",
                               "CNT",
                               "DNT",
                               "speech",
                               "immittance",
                               "comment"}) {
        EXPECT_TRUE(seen.count(wanted)) << "no demo exam shows " << wanted;
    }
}

TEST_F(AdminTest, DemoUsersSignOnWithTheSecretTheConfigurationNames)
{
    const std::string db = m_folder + "/demo.db";
    const std::string config = m_folder + "/server.conf";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the command reads it.
    std::ofstream(config) << "secret_file = " << m_folder << "/elsewhere.secret\n";
    int status = -1;
    admin(db, "--config '" + config + "' seed --demo", &status);
    ASSERT_EQ(status, 0);
    EXPECT_FALSE(std::filesystem::exists(db + ".secret"));

    // The server gets the same configuration as the seeding, so both work from the same secret;
    // the sign-on below depends on that.
    ServerProcess server(TOLVANE_SERVER_BINARY, db, {"--config", config});
    const auto [access, verify] = demoCodes(db + "-demo-codes.ini", "AUDIOLOGIST,ANNA");
    auto link = server::testing::WireClient::connect("127.0.0.1", server.port());
    EXPECT_EQ(link.signOn(access, verify).line(0), "1");
}

// A database the server wrote, with a refused call whose name is not UTF-8
// in its audit, copied to PostgreSQL and back to SQLite: the copy back is read
// through the routines as the display reads it (finder by patient, exam).
TEST_F(AdminTest, ACopyToPostgresAndBackIsReadThroughTheRoutines)
{
    if (!server::testing::testsOnPostgres()) {
        GTEST_SKIP() << "the copy goes to PostgreSQL and back";
    }
    using server::testing::TestServer;
    using server::testing::WireClient;
    using server::testing::WireReply;
    const std::string site = m_folder + "/site.db";
    const std::string back = m_folder + "/back.db";
    const auto setupOn = [this](const std::string &database) {
        TestServer::Setup setup{dataRoutines(), {{"data", dataSchema()}}, [this](ServerConfig &config) {
                                    // Both servers share this secret file, so the user added on
                                    // the first can still sign on to the copy.
                                    config.secretFile = m_folder + "/site.secret";
                                }};
        setup.database = database;
        return setup;
    };
    const auto exams = [](WireClient &link, const std::string &value) {
        return testing::section(
            link.call("LMK FINDER",
                      {testing::request({{"FILE", "509850.9"}, {"VALUE", value}, {"XREF", "DFN2"}})})
                .lines,
            "BEGIN_IENs", "END_IENs");
    };
    // Declared outside the block because they are compared again after the first server has gone.
    std::string patient;
    std::string exam;
    WireReply written;
    {
        // This server lives only to the end of the block, so it has stopped before its database is
        // copied.
        TestServer srv{setupOn(site)};
        srv.addDivision("TEST MEDICAL CENTER", "600");
        const auto editor = srv.addUser("AUDIOLOGIST,ANNA", "EDITOR1", "EDITOR1!", {"ZEHLPILU3E"}, {"600"});
        // A hex escape takes in every hex digit after it; L and R are not hex digits, so they end
        // the escapes here.
        patient = std::to_string(
            addSampleEntry(srv.db(), "2", {{".01", "M\xC3\x9CLLER,J\xC3\x96RG"}, {".09", "666123456"}}));
        // This link never signs on, so its call is refused with an error in the first segment. The
        // byte FF is never valid in UTF-8.
        WireClient stranger = WireClient::connect(srv.host(), srv.port());
        ASSERT_FALSE(stranger.call("ZZ\xFF NAME").segment1.empty());
        stranger.bye();
        WireClient link = WireClient::connect(srv.host(), srv.port());
        link.signOnWithContext("EDITOR1", "EDITOR1!", "ZEHLPILU3E");
        // All four rows carry the same +1, placeholder, so they fill one new exam. Its number
        // comes back as the second piece of the line after [Data].
        const WireReply added =
            link.call("LMK FILER", {server::testing::literal("ADD"),
                                    testing::request({{"1", "509850.9^.01^+1,^AUG 03, 2005@10:45"},
                                                      {"2", "509850.9^.02^+1,^" + patient},
                                                      {"3", "509850.9^.03^+1,^" + std::to_string(editor)},
                                                      {"4", "509850.9^.14^+1,^C-\xE2\x82\xAC 12"}}),
                                    server::testing::literal("")});
        ASSERT_EQ(added.line(0), "[Data]") << added.data;
        exam = wire::Piece(added.line(1), "^", 2);
        ASSERT_EQ(exams(link, "`" + patient), std::vector<std::string>{exam});
        written = link.call("ZEHLAUD1", {server::testing::literal(patient), server::testing::literal(exam)});
        ASSERT_EQ(written.lines.size(), 34u) << written.data;
        link.bye();
    }
    server::testing::TestDatabase postgres(m_folder + "/unused.db");
    int status = -1;
    // The helper puts --db before every command, so a database is named here although --from and
    // --to say what is copied.
    const std::string there =
        admin(site, "copy --from '" + site + "' --to '" + postgres.name() + "'", &status);
    ASSERT_EQ(status, 0) << there;
    // Commands that hash no code need no secret file, on either engine.
    EXPECT_NE(admin(postgres.name(), "outbox", &status).find("NUMBER^KIND"), std::string::npos);
    EXPECT_EQ(status, 0);
    admin(site, "outbox", &status);
    EXPECT_EQ(status, 0);
    // The test's server kept its secret in site.secret, so a file of this name could only come
    // from an admin command.
    EXPECT_FALSE(std::filesystem::exists(site + ".secret"));
    const std::string copiedBack =
        admin(site, "copy --from '" + postgres.name() + "' --to '" + back + "'", &status);
    ASSERT_EQ(status, 0) << copiedBack;

    TestServer srv{setupOn(back)};
    WireClient link = WireClient::connect(srv.host(), srv.port());
    link.signOnWithContext("EDITOR1", "EDITOR1!", "ZEHLPILU3E");
    EXPECT_EQ(exams(link, "`" + patient), std::vector<std::string>{exam});
    EXPECT_EQ(exams(link, "M\xC3\x9CLLER"), std::vector<std::string>{exam}); // through the patient's name
    const WireReply read =
        link.call("ZEHLAUD1", {server::testing::literal(patient), server::testing::literal(exam)});
    EXPECT_EQ(read.lines, written.lines);
    const auto audit = srv.audit(100);
    EXPECT_TRUE(std::any_of(audit.begin(), audit.end(), [](const AuditEntry &entry) {
        // The doubled backslash matches the four characters \xff, the readable form in which the
        // audit holds the bad byte.
        return entry.detail.find("ZZ\\xff NAME") != std::string::npos;
    }));
}

TEST_F(AdminTest, RandomSeedingIsDeterministic)
{
    // Returns the seeded values as text, one line for each, so that two databases can be compared
    // as strings. Each call needs a name of its own to start from a new database.
    const auto seeded = [&](const std::string &name, int seed) {
        const std::string db = m_folder + "/" + name + ".db";
        int status = -1;
        admin(db, "seed --patients 20 --exams 60 --seed " + std::to_string(seed), &status);
        // Not an ASSERT, which returns no value and so cannot be used in a lambda that returns a
        // string.
        EXPECT_EQ(status, 0);
        Database database = Database::open(db, Database::Mode::ReadWrite);
        // The ordering makes the text independent of how the rows are stored. Field .11 is left
        // out, so differences there do not count.
        Statement all(database.handle(), "SELECT file, ien, field, value FROM data_values "
                                         "WHERE field <> '.11' ORDER BY file, ien, field");
        std::string text;
        while (all.step()) {
            text += all.columnText(0) + "|" + all.columnText(1) + "|" + all.columnText(2) + "|" +
                    all.columnText(3) + "\n";
        }
        return text;
    };
    const std::string first = seeded("a", 7);
    EXPECT_EQ(first, seeded("b", 7));
    EXPECT_NE(first, seeded("c", 8));
    // Over 600 lines, ten for each of the 60 exams, which rules out two equal but nearly empty
    // databases.
    EXPECT_GT(std::count(first.begin(), first.end(), '\n'), 60 * 10);
    int status = -1;
    // Exams asked for without --patients, on a new database, must make the command fail.
    admin(m_folder + "/bad.db", "seed --exams 5", &status);
    EXPECT_NE(status, 0);
}

} // namespace
} // namespace server::data
