#include "server/data/data_routines.h"

#include "server/core/code_hash.h"
#include "server/core/config.h"
#include "server/data/exam_routines.h"
#include "server/data/lmk_routines.h"
#include "server/data/seed.h"

#include <sqlite3.h>

#include <iostream>

namespace server {

namespace {

using data::RandomSeed;

const char *kAdminUsage =
    "data commands:\n"
    "  seed --demo                       the fixed demo set; codes go to <db>-demo-codes.ini\n"
    "  seed --patients N --exams M [--seed S]   deterministic random exams\n"
    "  outbox [NUMBER]                   messages to the distribution centre\n";

bool readCount(const std::string &text, long long &value)
{
    try {
        std::size_t used = 0;
        value = std::stoll(text, &used);
        return used == text.size() && value >= 0;
    } catch (const std::exception &) {
        return false;
    }
}

int seedCommand(const std::vector<std::string> &args, sqlite3 *db)
{
    bool demo = false;
    long long patients = 0;
    long long exams = 0;
    long long seed = 1;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--demo") {
            demo = true;
            continue;
        }
        long long *target = arg == "--patients" ? &patients
                            : arg == "--exams"  ? &exams
                            : arg == "--seed"   ? &seed
                                                : nullptr;
        if (!target || i + 1 >= args.size() || !readCount(args[i + 1], *target)) {
            std::cerr << "seed: bad argument \"" << arg << "\"\n" << kAdminUsage;
            return 2;
        }
        ++i;
    }
    if (!demo && exams == 0 && patients == 0) {
        std::cerr << kAdminUsage;
        return 2;
    }
    if (exams > 0 && patients == 0) {
        std::cerr << "seed: --exams needs --patients\n";
        return 2;
    }
    const std::string dbPath = sqlite3_db_filename(db, "main");
    if (demo) {
        // The same secret the server uses when the configuration names none.
        const Secret secret = loadOrCreateSecret(dbPath + ".secret");
        CodeHasher hasher(HashCost::Interactive, secret);
        data::seedDemo(db, hasher, dbPath + "-demo-codes.ini", std::cout);
    }
    if (patients > 0) {
        const int added = data::seedRandom(db, RandomSeed{static_cast<int>(patients), static_cast<int>(exams),
                                                          static_cast<std::uint64_t>(seed)});
        std::cout << "seed: " << patients << " patients, " << added << " exams (seed " << seed << ")\n";
    }
    return 0;
}

} // namespace

std::vector<Routine> dataRoutines()
{
    const auto plain = [](RoutineResult (*handler)(JobContext &, const std::vector<wire::Param> &)) {
        return RoutineHandler(handler);
    };
    return {
        {"LMK GETS ENTRY DATA", plain(data::getsEntryData), false},
        {"LMK LISTER", plain(data::listEntries), false},
        {"LMK FINDER", plain(data::findEntries), false},
        {"LMK GET DD HELP", plain(data::fieldHelpText), false},
        {"LMK VALIDATOR", plain(data::validateValue), false},
        {"ZEHLAUD1", plain(data::examResult), false},
        {"LMK FILER", plain(data::fileData), true},
        {"LMK DELETE ENTRY", plain(data::deleteEntry), true},
        {"ZEHLPILU", plain(data::transmitExam), true},
        {"ZEHLPILUD", plain(data::transmitDeletion), true},
    };
}

int runDataAdmin(const std::vector<std::string> &args, sqlite3 *db)
{
    if (args.empty()) {
        std::cerr << kAdminUsage;
        return 2;
    }
    try {
        if (args[0] == "seed") {
            return seedCommand(args, db);
        }
        if (args[0] == "outbox") {
            return data::printOutbox(db, {args.begin() + 1, args.end()}, std::cout, std::cerr);
        }
    } catch (const std::exception &error) {
        std::cerr << args[0] << ": " << error.what() << "\n";
        return 1;
    }
    std::cerr << "unknown admin command \"" << args[0] << "\"\n" << kAdminUsage;
    return 1;
}

} // namespace server
