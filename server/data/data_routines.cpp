/*
 * Connects the data module to the server in two ways: a table that ties wire routine names to
 * their handlers, and an entry point for the data admin commands. An admin call goes by its first
 * word either to the seed command, which checks all its arguments before writing, or to the outbox
 * printer. Exceptions from either one end as a message and exit code 1, while bad seed arguments
 * give 2.
 */
#include "server/data/data_routines.h"

#include "server/core/database.h"

#include "server/data/exam_routines.h"
#include "server/data/lmk_routines.h"
#include "server/data/seed.h"


#include <iostream>

namespace server {

namespace {

using data::RandomSeed;

const char *kAdminUsage =
    "data commands:\n"
    "  seed --demo                       the fixed demo set; codes go to <db>-demo-codes.ini\n"
    "  seed --patients N --exams M [--seed S]   deterministic random exams\n"
    "  outbox [NUMBER]                   messages to the distribution centre\n";

// Accepts a whole, non-negative number. "12x" is refused because stoll uses 2 of its 3 characters;
// empty or overflowing text makes stoll throw. `value` may be changed even on refusal, so callers
// must not use it then.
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

int seedCommand(const std::vector<std::string> &args, const AdminEnvironment &env)
{
    Connection *db = env.db;
    std::ostream &out = *env.out;
    std::ostream &err = *env.err;
    bool demo = false;
    long long patients = 0;
    long long exams = 0;
    long long seed = 1;
    // Starts at 1 because args[0] is the word "seed" itself.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--demo") {
            demo = true;
            continue;
        }
        // Picks the variable the next argument will fill; null means an unknown option. A repeated
        // option overwrites the earlier value.
        long long *target = arg == "--patients" ? &patients
                            : arg == "--exams"  ? &exams
                            : arg == "--seed"   ? &seed
                                                : nullptr;
        if (!target || i + 1 >= args.size() || !readCount(args[i + 1], *target)) {
            err << "seed: bad argument \"" << arg << "\"\n" << kAdminUsage;
            return 2;
        }
        // Skips the value just read, so it is not taken for an option.
        ++i;
    }
    // Naming a seed alone creates nothing, so it counts as a usage error.
    if (!demo && exams == 0 && patients == 0) {
        err << kAdminUsage;
        return 2;
    }
    if (exams > 0 && patients == 0) {
        err << "seed: --exams needs --patients\n";
        return 2;
    }
    // Without a side file base the codes file gets a fixed name relative to the working directory.
    const std::string dbPath = db->sideFileBase().empty() ? std::string("tolvane") : db->sideFileBase();
    if (demo) {
        data::seedDemo(db, *env.hasher, dbPath + "-demo-codes.ini", out);
    }
    // Not an alternative to the demo set: with both requested, the demo data is added first and
    // the random data after it.
    if (patients > 0) {
        const int added = data::seedRandom(db, RandomSeed{static_cast<int>(patients), static_cast<int>(exams),
                                                          static_cast<std::uint64_t>(seed)});
        out << "seed: " << patients << " patients, " << added << " exams (seed " << seed << ")\n";
    }
    return 0;
}

} // namespace

std::vector<Routine> dataRoutines()
{
    // The fixed parameter type makes a handler with another signature fail to compile here.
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

int runDataAdmin(const std::vector<std::string> &args, const AdminEnvironment &env)
{
    std::ostream &err = *env.err;
    // Must come before the dispatch below, which reads args[0].
    if (args.empty()) {
        err << kAdminUsage;
        return 2;
    }
    try {
        if (args[0] == "seed") {
            return seedCommand(args, env);
        }
        if (args[0] == "outbox") {
            // The command word is dropped, so "outbox 12" passes just "12".
            return data::printOutbox(env.db, {args.begin() + 1, args.end()}, *env.out, err);
        }
    } catch (const std::exception &error) {
        err << args[0] << ": " << error.what() << "\n";
        return 1;
    }
    err << "unknown admin command \"" << args[0] << "\"\n" << kAdminUsage;
    return 1;
}

} // namespace server
