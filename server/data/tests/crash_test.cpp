// The real tolvane-server killed with SIGKILL again and again while several
// links file exams: after each restart every acknowledged filing is there,
// and no exam is half-filed. The same when one of two servers sharing a
// database is killed while both file.
#include "server/core/database.h"
#include "server/data/data_routines.h"
#include "server/data/seed.h"
#include "server/data/store.h"
#include "server/data/tests/server_process.h"
#include "server/testing/test_database.h"
#include "server/testing/test_server.h"
#include "server/testing/wire_client.h"
#include "wire/text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <poll.h>
#include <random>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace server::data {
namespace {

using server::testing::literal;
using server::testing::WireClient;

// The fields one filing writes; all of them, or none, must be on file.
const std::vector<std::string> kAddedFields = {".01",   ".02",   ".05",   ".08",   "10.02", "10.03",
                                               "10.05", "10.07", "30.02", "30.03", "30.05", "30.07"};
// The fields one edit sets to one level together.
const std::vector<std::string> kEditedFields = {"20.02", "20.03", "20.05", "20.07", "20.09"};

// Edit levels: every edit of an exam sets one it never had, so the value on
// file names the one edit that put it there.
constexpr int kLevels = 20;

// What the links were told of one exam. Each link edits only the exams it added
// and waits for each reply before its next call, so its replies come in the
// order the server committed its calls: the value on file must be the last
// acknowledged edit or one sent after it whose outcome the link never learnt
// (cut off by the kill, or refused while the database was away: a commit can
// succeed with its reply lost).
struct ExamRecord
{
    int owner = 0;
    int addedLevel = 0;
    std::string acknowledged;     // the last acknowledged edit's level; empty: none
    std::set<std::string> unsure; // levels sent since then without a success reply
    std::set<int> used;           // every level ever sent, never sent again
};

// What the links were told, shared between their threads.
struct Acknowledged
{
    std::mutex mutex;
    std::map<std::int64_t, ExamRecord> exams; // acknowledged additions only
    std::atomic<int> signedOn{0};             // links signed on, over all rounds
    std::atomic<int> filings{0};              // filings acknowledged, over all rounds
    std::atomic<int> edits{0};                // edits acknowledged, over all rounds
    std::vector<std::string> linkErrors;      // why links ended, for a report when nothing was filed

    // An exam of the owner's and a level it never had, or {0, 0} when the
    // owner has none left to edit.
    std::pair<std::int64_t, int> nextEdit(int owner, std::mt19937 &random)
    {
        std::vector<std::int64_t> mine;
        for (const auto &[ien, exam] : exams) {
            if (exam.owner == owner && exam.used.size() < kLevels) {
                mine.push_back(ien);
            }
        }
        if (mine.empty()) {
            return {0, 0};
        }
        const std::int64_t ien = mine[random() % mine.size()];
        ExamRecord &exam = exams.at(ien);
        int level = static_cast<int>(random() % kLevels);
        while (exam.used.count(level)) {
            level = (level + 1) % kLevels;
        }
        exam.used.insert(level);
        exam.unsure.insert(std::to_string(level * 5));
        return {ien, level * 5};
    }
};

// Waits up to a minute for a condition; a loaded machine signs on slowly.
bool withinAMinute(const std::function<bool()> &condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Files exams as `owner` (who edits only what it added) until told to stop
// or the server goes.
void fileUntilTheLinkDies(int port, const std::pair<std::string, std::string> &codes, int owner, int seed,
                          Acknowledged &ack, const std::atomic<bool> &stop)
{
    std::mt19937 random(static_cast<unsigned>(seed));
    try {
        // Generous: a real sign-on hash on a loaded machine takes seconds, and a kill ends the wait at once.
        WireClient link = WireClient::connect("127.0.0.1", port, std::chrono::milliseconds(30000));
        link.signOnWithContext(codes.first, codes.second, "ZEHLPILU3E");
        ++ack.signedOn;
        for (int round = 0; !stop; ++round) {
            const int addedLevel = static_cast<int>(random() % kLevels) * 5;
            wire::Param changes;
            changes.kind = wire::ParamKind::List;
            int n = 0;
            const auto add = [&](const std::string &iens, const std::string &field,
                                 const std::string &value) {
                changes.list.push_back({std::to_string(++n), "509850.9^" + field + "^" + iens + "^" + value});
            };
            std::pair<std::int64_t, int> edit{0, 0};
            if (round % 3 == 2) {
                std::lock_guard lock(ack.mutex);
                edit = ack.nextEdit(owner, random);
            }
            const auto [target, editLevel] = edit;
            if (target) {
                for (const auto &field : kEditedFields) {
                    add(std::to_string(target) + ",", field, std::to_string(editLevel));
                }
            } else {
                add("+1,", ".01", "T-1@1200");
                add("+1,", ".02", "1");
                add("+1,", ".05", "60");
                add("+1,", ".08", "E");
                for (std::size_t i = 4; i < kAddedFields.size(); ++i) {
                    add("+1,", kAddedFields[i], std::to_string(addedLevel));
                }
            }
            const auto reply =
                link.call("LMK FILER", {literal(target ? "EDIT" : "ADD"), changes, literal("")});
            if (reply.line(0) != "[Data]") {
                // The database is away: try again shortly, as a user would.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                continue;
            }
            std::lock_guard lock(ack.mutex);
            if (target) {
                ExamRecord &exam = ack.exams.at(target);
                exam.acknowledged = std::to_string(editLevel);
                exam.unsure.clear();
                ++ack.edits;
            } else {
                ExamRecord &exam = ack.exams[std::stoll(wire::Piece(reply.line(1), "^", 2))];
                exam.owner = owner;
                exam.addedLevel = addedLevel;
            }
            ++ack.filings;
        }
    } catch (const std::exception &error) {
        // The server was killed: this link's work ends here.
        std::lock_guard lock(ack.mutex);
        ack.linkErrors.emplace_back(error.what());
    }
}

// The highest exam number on file: the exams a test did not file itself.
std::int64_t highestExam(const std::string &db)
{
    Database database = Database::open(db, Database::Mode::ReadWrite);
    Statement highest(database.handle(), "SELECT MAX(ien) FROM data_entries WHERE file = '509850.9'");
    return highest.step() ? highest.columnInt(0) : 0;
}

// Every acknowledged exam is on file with its values, no exam is half-filed
// or half-edited, and each holds its last acknowledged edit or one sent after
// it; an exam whose addition was never acknowledged was never edited.
void expectNothingLostOrHalfFiled(Connection *db, Acknowledged &ack, std::int64_t earlierExams)
{
    Store store(db);
    const FileDef &exams = *findFile(kExamFile);
    ASSERT_FALSE(ack.exams.empty()) << "no filing was acknowledged";
    for (const auto &[ien, exam] : ack.exams) {
        ASSERT_TRUE(store.entryExists(exams, ien)) << "acknowledged exam " << ien << " is gone";
        for (std::size_t i = 4; i < kAddedFields.size(); ++i) {
            EXPECT_EQ(store.value(exams, ien, *findField(exams, kAddedFields[i])),
                      std::to_string(exam.addedLevel))
                << ien;
        }
    }
    Statement all(db, "SELECT ien FROM data_entries WHERE file = '509850.9'");
    int checked = 0;
    while (all.step()) {
        const std::int64_t ien = all.columnInt(0);
        const auto values = store.values(exams, ien);
        if (ien <= earlierExams) {
            continue;
        }
        ++checked;
        for (const auto &field : kAddedFields) {
            EXPECT_TRUE(values.count(field)) << "exam " << ien << " is half-filed: no " << field;
        }
        std::set<std::string> editLevels;
        for (const auto &field : kEditedFields) {
            editLevels.insert(values.count(field) ? values.at(field) : std::string());
        }
        EXPECT_EQ(editLevels.size(), 1u) << "exam " << ien << " is half-edited";
        const std::string stored = *editLevels.begin();
        const auto record = ack.exams.find(ien);
        if (record == ack.exams.end()) {
            EXPECT_EQ(stored, "") << "exam " << ien << ", never acknowledged, was edited";
            continue;
        }
        const ExamRecord &exam = record->second;
        EXPECT_TRUE(stored == exam.acknowledged || exam.unsure.count(stored))
            << "exam " << ien << " lost an acknowledged edit: holds \"" << stored
            << "\", last acknowledged \"" << exam.acknowledged
            << "\", sent after it without a reply: " << ::testing::PrintToString(exam.unsure);
    }
    EXPECT_GE(checked, static_cast<int>(ack.exams.size()));
    std::cout << "acknowledged: " << ack.exams.size() << " exams added, " << ack.edits << " edits, "
              << checked << " exams checked\n";
}

TEST(CrashTest, EveryAcknowledgedFilingSurvivesSigkill)
{
    const std::string binary = TOLVANE_SERVER_BINARY;
    char folderTemplate[] = "/tmp/tolvane-crash-XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::string folder = folderTemplate;
    std::optional<server::testing::TestDatabase> database(std::in_place, folder + "/crash.db");
    const std::string db = database->name();
    // A PostgreSQL site names its secret; the demo codes then go to the working folder.
    const std::string config = folder + "/crash.conf";
    std::ofstream(config) << "secret_file = " << folder << "/secret\n";
    const std::string seed = "cd '" + folder + "' && '" + binary + "' admin --db '" + db + "' --config '" +
                             config + "' seed --demo >/dev/null";
    ASSERT_EQ(std::system(seed.c_str()), 0);
    const auto codes = demoCodes(server::testing::testsOnPostgres() ? folder + "/tolvane-demo-codes.ini"
                                                                    : db + "-demo-codes.ini",
                                 "AUDIOLOGIST,ANNA");
    ASSERT_FALSE(codes.first.empty());
    const std::int64_t demoExams = highestExam(db);

    Acknowledged ack;
    const std::atomic<bool> never{false};
    std::mt19937 random(20261220);
    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
        ServerProcess server(binary, db, {"--config", config});
        std::vector<std::thread> links;
        const int signedOnBefore = ack.signedOn;
        const int filingsBefore = ack.filings;
        for (int i = 0; i < 3; ++i) {
            // Link i of every round owns the same exams; rounds do not overlap.
            links.emplace_back(fileUntilTheLinkDies, server.port(), codes, i, round * 10 + i, std::ref(ack),
                               std::cref(never));
        }
        // Killed while filings are in flight, never during a sign-on: an
        // attempt cut off in its hash counts against the lockout.
        const bool filing = withinAMinute(
            [&] { return ack.signedOn == signedOnBefore + 3 && ack.filings >= filingsBefore + 3; });
        std::this_thread::sleep_for(std::chrono::milliseconds(200 + random() % 800));
        server.kill();
        for (auto &link : links) {
            link.join();
        }
        ASSERT_TRUE(filing) << "round " << round << ": the links did not sign on and file within a minute ("
                            << ack.signedOn - signedOnBefore << " signed on, " << ack.filings - filingsBefore
                            << " filings; links ended: " << ::testing::PrintToString(ack.linkErrors) << ")";
    }

    {
        // Read the database as the next start would find it.
        Database onFile = Database::open(db, Database::Mode::ReadWrite);
        expectNothingLostOrHalfFiled(onFile.handle(), ack, demoExams); // past the demo's own exams
    }
    database.reset();
    std::filesystem::remove_all(folder);
}

// Three links on each of two servers of one database; one server is killed
// part-way and the other's links go on.
TEST(CrashTest, TwoServersOnOneDatabaseLoseNothingWhenOneIsKilled)
{
    if (!server::testing::testsOnPostgres()) {
        GTEST_SKIP() << "servers share a database on PostgreSQL only (an SQLite file has one server)";
    }
    using server::testing::TestServer;
    TestServer first{TestServer::Setup{dataRoutines(), {{"data", dataSchema()}}, {}}};
    first.addDivision("TEST MEDICAL CENTER", "600");
    first.addUser("AUDIOLOGIST,ANNA", "EDITOR1", "EDITOR1!", {"ZEHLPILU3", "ZEHLPILU3E"}, {"600"});
    ASSERT_EQ(addSampleEntry(first.db(), "2", {{".01", "SMITH,JOHN A"}, {".09", "666123456"}}), 1);
    const std::string config = first.folder() + "/second.conf";
    std::ofstream(config) << "secret_file = " << first.secretFile() << "\nhash_cost = test\n";
    ServerProcess second(TOLVANE_SERVER_BINARY, first.databasePath(), {"--config", config});

    const std::pair<std::string, std::string> codes = {"EDITOR1", "EDITOR1!"};
    Acknowledged ack;
    std::atomic<bool> stop{false};
    std::vector<std::thread> links;
    for (int i = 0; i < 6; ++i) {
        links.emplace_back(fileUntilTheLinkDies, i % 2 ? second.port() : first.port(), codes, i, i,
                           std::ref(ack), std::cref(stop));
    }
    const bool filing = withinAMinute([&] { return ack.signedOn == 6 && ack.filings >= 6; });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    second.kill();
    const int whenKilled = ack.filings;
    const bool goesOn = withinAMinute([&] { return ack.filings >= whenKilled + 6; });
    stop = true;
    for (auto &link : links) {
        link.join();
    }
    ASSERT_TRUE(filing) << "the six links did not sign on and file within a minute (" << ack.signedOn
                        << " signed on, " << ack.filings << " filings)";
    EXPECT_TRUE(goesOn) << "the surviving server's links stopped filing";
    expectNothingLostOrHalfFiled(first.db(), ack, 0);
}

// A cluster of the test's own, restarted while links file: calls in flight
// get error replies, none a success whose write was not kept, and the same
// links file again once it is back.
TEST(CrashTest, PostgresRestartedUnderLoadLosesNoAcknowledgedFilingAndTheServerRecovers)
{
    using server::testing::TestServer;
    char folderTemplate[] = "/tmp/tolvane-outage-XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::string info = std::string(folderTemplate) + "/cluster";
    const auto cluster = [&](const std::string &action) {
        return std::system(
            ("sh " TOLVANE_POSTGRES_CLUSTER_SCRIPT " " + action + " " + info + " >/dev/null").c_str());
    };
    // Stopped and removed however the test ends.
    struct Cleanup
    {
        std::function<int(const std::string &)> cluster;
        std::string folder;
        ~Cleanup()
        {
            cluster("stop");
            std::filesystem::remove_all(folder);
        }
    } cleanup{cluster, folderTemplate};
    ASSERT_EQ(cluster("start"), 0);
    if (!std::filesystem::exists(info)) {
        GTEST_SKIP() << "no PostgreSQL 15 binaries";
    }
    std::string socketFolder;
    std::getline(std::ifstream(info), socketFolder);
    {
        TestServer::Setup setup{dataRoutines(), {{"data", dataSchema()}}, {}};
        setup.database = "postgresql:///postgres?host=" + socketFolder + "&user=tolvane";
        TestServer srv(std::move(setup));
        srv.addDivision("TEST MEDICAL CENTER", "600");
        srv.addUser("AUDIOLOGIST,ANNA", "EDITOR1", "EDITOR1!", {"ZEHLPILU3", "ZEHLPILU3E"}, {"600"});
        ASSERT_EQ(addSampleEntry(srv.db(), "2", {{".01", "SMITH,JOHN A"}, {".09", "666123456"}}), 1);

        Acknowledged ack;
        std::atomic<bool> stop{false};
        std::vector<std::thread> links;
        for (int i = 0; i < 4; ++i) {
            links.emplace_back(fileUntilTheLinkDies, srv.port(),
                               std::pair<std::string, std::string>{"EDITOR1", "EDITOR1!"}, i, i,
                               std::ref(ack), std::cref(stop));
        }
        const bool filing = withinAMinute([&] { return ack.signedOn == 4 && ack.filings >= 4; });
        const int restarted = cluster("restart");
        const int whenBack = ack.filings;
        const bool filedAgain = withinAMinute([&] { return ack.filings >= whenBack + 4; });
        stop = true;
        for (auto &link : links) {
            link.join();
        }
        ASSERT_EQ(restarted, 0) << "pg_ctl restart failed";
        ASSERT_TRUE(filing) << "the four links did not sign on and file within a minute";
        EXPECT_TRUE(filedAgain) << "nothing was filed once the database was back";
        expectNothingLostOrHalfFiled(srv.db(), ack, 0);
    }
}

} // namespace
} // namespace server::data
