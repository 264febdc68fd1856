/*
 * Offers the data module to the server as named routines for the registry and as admin commands.
 * dataRoutines wraps the handlers so that requests with text that is not UTF-8 are refused first,
 * except for the filer, and so that reading routines run inside one read transaction. runDataAdmin
 * picks seed or outbox by the first argument and turns exceptions into exit code 1. Separately,
 * retypeCopiedKeys converts index keys after a copy into SQLite, led by the key rules in the
 * dictionary.
 */
#include "server/data/data_routines.h"

#include "server/core/database.h"
#include "server/core/utf8.h"

#include "server/data/dictionary.h"
#include "server/data/exam_routines.h"
#include "server/data/lmk_routines.h"
#include "server/data/seed.h"

#include <algorithm>
#include <iostream>

namespace server {

namespace {

using data::RandomSeed;

const char *kAdminUsage =
    "data commands:\n"
    "  seed --demo                       the fixed demo set; codes go to <db>-demo-codes.ini\n"
    "  seed --patients N --exams M [--seed S]   deterministic random exams\n"
    "  outbox [NUMBER]                   messages to the distribution centre\n";

// Takes the text as one whole number: "12" passes, while "12x" is read for two characters only and
// fails the size test. Text without a number, or one too large for long long, makes stoll throw
// and is refused too. A refused negative number has already been written to value, so callers must
// not use value after false.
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
    // Starts at 1 because args[0] is the command word itself.
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string &arg = args[i];
        if (arg == "--demo") {
            demo = true;
            continue;
        }
        // The options with a number write it through target, and the extra ++i below steps over
        // that number. The null test has to come before readCount, which would otherwise be handed
        // a null to dereference.
        long long *target = arg == "--patients" ? &patients
                            : arg == "--exams"  ? &exams
                            : arg == "--seed"   ? &seed
                                                : nullptr;
        if (!target || i + 1 >= args.size() || !readCount(args[i + 1], *target)) {
            err << "seed: bad argument \"" << arg << "\"\n" << kAdminUsage;
            return 2;
        }
        ++i;
    }
    if (!demo && exams == 0 && patients == 0) {
        err << kAdminUsage;
        return 2;
    }
    if (exams > 0 && patients == 0) {
        err << "seed: --exams needs --patients\n";
        return 2;
    }
    const std::string dbPath = db->sideFileBase().empty() ? std::string("tolvane") : db->sideFileBase();
    // The two sets do not exclude each other: with --demo and --patients the demo set is seeded
    // first, then the random one.
    if (demo) {
        data::seedDemo(db, env.hasher(), dbPath + "-demo-codes.ini", out);
    }
    if (patients > 0) {
        const int added = data::seedRandom(db, RandomSeed{static_cast<int>(patients), static_cast<int>(exams),
                                                          static_cast<std::uint64_t>(seed)});
        out << "seed: " << patients << " patients, " << added << " exams (seed " << seed << ")\n";
    }
    return 0;
}

bool paramsAreUtf8(const std::vector<wire::Param> &params)
{
    return std::all_of(params.begin(), params.end(), [](const wire::Param &param) {
        return isUtf8(param.value) &&
               std::all_of(param.list.begin(), param.list.end(),
                           [](const auto &entry) { return isUtf8(entry.subscript) && isUtf8(entry.value); });
    });
}

} // namespace

std::vector<Routine> dataRoutines()
{
    using Handler = RoutineResult (*)(JobContext &, const std::vector<wire::Param> &);
    // Text that is not UTF-8 is refused before a routine looks anything up with
    // it, so that both engines answer alike; the filer names the field itself.
    const auto checked = [](Handler handler, bool reads) {
        return RoutineHandler([handler, reads](JobContext &job, const std::vector<wire::Param> &params) {
            if (handler != &data::fileData && !paramsAreUtf8(params)) {
                return RoutineResult::refuse("The request holds bytes that are not UTF-8 text.");
            }
            // A writing handler gets no transaction here and has to open its own, as the filer
            // does in Filing::run.
            if (!reads) {
                return handler(job, params);
            }
            // One state for the whole reply: a filing committed meanwhile is in it whole or not at all.
            const ReadTransaction snapshot(job.db);
            return handler(job, params);
        });
    };
    const auto reading = [checked](Handler handler) { return checked(handler, true); };
    const auto writing = [checked](Handler handler) { return checked(handler, false); };
    return {
        {"LMK GETS ENTRY DATA", reading(data::getsEntryData), false},
        {"LMK LISTER", reading(data::listEntries), false},
        {"LMK FINDER", reading(data::findEntries), false},
        {"LMK GET DD HELP", reading(data::fieldHelpText), false},
        {"LMK VALIDATOR", reading(data::validateValue), false},
        {"ZEHLAUD1", reading(data::examResult), false},
        {"LMK FILER", writing(data::fileData), true},
        {"LMK DELETE ENTRY", writing(data::deleteEntry), true},
        {"ZEHLPILU", writing(data::transmitExam), true},
        {"ZEHLPILUD", writing(data::transmitDeletion), true},
    };
}

void retypeCopiedKeys(Connection *db)
{
    if (db->engine() != Engine::Sqlite) {
        return;
    }
    // The statement picks text keys of 1 to 15 digits: "00123" becomes 123, while "12A" and a
    // 16-digit key stay text. The empty key needs its own test, because it passes the GLOB test
    // and CAST would turn it into 0. Keys that are numbers already fail the typeof test and are
    // left alone.
    for (const auto &file : data::dictionary()) {
        for (const auto &index : file.indexes) {
            if (index.rule != data::KeyRule::Number) {
                continue;
            }
            // The store's own rule: an entry number of up to 15 digits is kept as a number.
            Statement(db, "UPDATE data_index SET key = CAST(key AS INTEGER) WHERE file = ? AND idx = ? "
                          "AND typeof(key) = 'text' AND key <> '' AND key NOT GLOB '*[^0-9]*' "
                          "AND length(key) < 16")
                .bindAll(file.number, index.name)
                .run();
        }
    }
}

int runDataAdmin(const std::vector<std::string> &args, const AdminEnvironment &env)
{
    std::ostream &err = *env.err;
    if (args.empty()) {
        err << kAdminUsage;
        return 2;
    }
    try {
        if (args[0] == "seed") {
            return seedCommand(args, env);
        }
        if (args[0] == "outbox") {
            // The braces build a list without the command word, whereas seedCommand gets the full
            // list and skips that word itself.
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
