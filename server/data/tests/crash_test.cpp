// The real tolvane-server killed with SIGKILL again and again while several
// links file exams: after each restart every acknowledged filing is there,
// and no exam is half-filed.
#include "server/core/database.h"
#include "server/data/store.h"
#include "server/data/tests/server_process.h"
#include "server/testing/wire_client.h"
#include "wire/text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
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

// What the links were told, shared between their threads.
struct Acknowledged
{
    std::mutex mutex;
    std::map<std::int64_t, int> added;         // exam -> its marker level
    std::map<std::int64_t, int> lastEditAcked; // exam -> level
    std::map<std::int64_t, int> lastEditSent;
};

void fileUntilTheLinkDies(int port, const std::pair<std::string, std::string> &codes, int seed,
                          Acknowledged &ack)
{
    std::mt19937 random(static_cast<unsigned>(seed));
    try {
        WireClient link = WireClient::connect("127.0.0.1", port, std::chrono::milliseconds(3000));
        link.signOnWithContext(codes.first, codes.second, "ZEHLPILU3E");
        for (int round = 0;; ++round) {
            const int level = static_cast<int>(random() % 20) * 5;
            wire::Param changes;
            changes.kind = wire::ParamKind::List;
            int n = 0;
            const auto add = [&](const std::string &iens, const std::string &field,
                                 const std::string &value) {
                changes.list.push_back({std::to_string(++n), "509850.9^" + field + "^" + iens + "^" + value});
            };
            std::int64_t target = 0;
            {
                std::lock_guard lock(ack.mutex);
                if (round % 3 == 2 && !ack.added.empty()) {
                    target =
                        std::next(ack.added.begin(), static_cast<long>(random() % ack.added.size()))->first;
                    ack.lastEditSent[target] = level;
                }
            }
            if (target) {
                for (const auto &field : kEditedFields) {
                    add(std::to_string(target) + ",", field, std::to_string(level));
                }
            } else {
                add("+1,", ".01", "T-1@1200");
                add("+1,", ".02", "1");
                add("+1,", ".05", "60");
                add("+1,", ".08", "E");
                for (std::size_t i = 4; i < kAddedFields.size(); ++i) {
                    add("+1,", kAddedFields[i], std::to_string(level));
                }
            }
            const auto reply =
                link.call("LMK FILER", {literal(target ? "EDIT" : "ADD"), changes, literal("")});
            if (reply.line(0) != "[Data]") {
                continue; // refused (an exam deleted meanwhile cannot happen here)
            }
            std::lock_guard lock(ack.mutex);
            if (target) {
                ack.lastEditAcked[target] = level;
            } else {
                ack.added[std::stoll(wire::Piece(reply.line(1), "^", 2))] = level;
            }
        }
    } catch (const std::exception &) {
        // The server was killed: this link's work ends here.
    }
}

TEST(CrashTest, EveryAcknowledgedFilingSurvivesSigkill)
{
    const std::string binary = TOLVANE_SERVER_BINARY;
    char folderTemplate[] = "/tmp/tolvane-crash-XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    const std::string folder = folderTemplate;
    const std::string db = folder + "/crash.db";
    ASSERT_EQ(runAdmin(binary, db, "seed --demo"), 0);
    const auto codes = demoCodes(db + "-demo-codes.ini", "AUDIOLOGIST,ANNA");
    ASSERT_FALSE(codes.first.empty());

    Acknowledged ack;
    std::mt19937 random(20261220);
    constexpr int kRounds = 4;
    for (int round = 0; round < kRounds; ++round) {
        ServerProcess server(binary, db);
        std::vector<std::thread> links;
        for (int i = 0; i < 3; ++i) {
            links.emplace_back(fileUntilTheLinkDies, server.port(), codes, round * 10 + i, std::ref(ack));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1200 + random() % 800));
        server.kill();
        for (auto &link : links) {
            link.join();
        }
    }

    // Read the database as the next start would find it.
    Database database = Database::open(db, Database::Mode::ReadWrite);
    Store store(database.handle());
    const FileDef &exams = *findFile(kExamFile);
    ASSERT_FALSE(ack.added.empty()) << "no filing was acknowledged";
    for (const auto &[ien, level] : ack.added) {
        ASSERT_TRUE(store.entryExists(exams, ien)) << "acknowledged exam " << ien << " is gone";
        for (std::size_t i = 4; i < kAddedFields.size(); ++i) {
            EXPECT_EQ(store.value(exams, ien, *findField(exams, kAddedFields[i])), std::to_string(level))
                << ien;
        }
    }
    Statement all(database.handle(), "SELECT ien FROM data_entries WHERE file = '509850.9'");
    int checked = 0;
    while (all.step()) {
        const std::int64_t ien = all.columnInt(0);
        const auto values = store.values(exams, ien);
        if (ien <= 4) {
            continue; // the demo's own exams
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
        if (ack.lastEditAcked.count(ien)) {
            const std::string stored = *editLevels.begin();
            EXPECT_TRUE(stored == std::to_string(ack.lastEditAcked[ien]) ||
                        stored == std::to_string(ack.lastEditSent[ien]))
                << "exam " << ien << " lost an acknowledged edit";
        }
    }
    EXPECT_GE(checked, static_cast<int>(ack.added.size()));
    RecordProperty("acknowledged_adds", static_cast<int>(ack.added.size()));
    RecordProperty("acknowledged_edits", static_cast<int>(ack.lastEditAcked.size()));
    std::cout << "acknowledged: " << ack.added.size() << " exams added, " << ack.lastEditAcked.size()
              << " exams edited, " << checked << " exams checked\n";
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace server::data
