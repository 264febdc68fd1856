/*
 * Adds exam export and delivery state to the admin commands by wrapping another command handler.
 * An export goes from the store through the exam result and the mapping to printed JSON, without
 * touching the outbox or the delivery table. The outbox command lets the wrapped handler write
 * into a buffer, then adds what the delivery table says. Everything else passes straight through.
 */
#include "server/fhir/fhir_admin.h"

#include "server/data/exam_result.h"
#include "server/data/store.h"
#include "server/fhir/bundle.h"
#include "server/fhir/delivery.h"

#include <sstream>

namespace server::fhir {

namespace {

// Returns 2 for bad arguments and 1 for an exam not on file; exceptions from reading or mapping go
// up to runFhirAdmin, which also turns them into 1.
int exportCommand(const std::vector<std::string> &args, const AdminEnvironment &env)
{
    std::ostream &err = *env.err;
    bool fhir = false;
    std::string exam;
    std::string siteFile;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--fhir") {
            // An option that needs a value but stands last fails the size test and is reported as
            // a bad argument.
            fhir = true;
        } else if ((args[i] == "--exam" || args[i] == "--fhir-config") && i + 1 < args.size()) {
            std::string &target = args[i] == "--exam" ? exam : siteFile;
            target = args[++i];
        } else {
            err << "export: bad argument \"" << args[i] << "\"\n" << kFhirAdminUsage;
            return 2;
        }
    }
    // Digits only, so a sign or trailing letters are refused here before std::stoll, which would
    // accept "12x" as 12.
    if (!fhir || exam.empty() || exam.find_first_not_of("0123456789") != std::string::npos) {
        err << "usage:\n" << kFhirAdminUsage;
        return 2;
    }
    data::Store store(env.db);
    const std::int64_t ien = std::stoll(exam);
    if (!store.entryExists(*data::findFile(data::kExamFile), ien)) {
        err << "export: there is no audiometric exam " << exam << "\n";
        return 1;
    }
    // The kind stays None and no previous result is set, so the Bundle shows the exam as it is on
    // file now.
    BundleInput input;
    input.exam = readExamResult(data::buildExamResult(store, ien));
    const Site site = siteFile.empty() ? Site() : loadSite(siteFile);
    *env.out << bundleText(transactionBundle(input, site), 2) << "\n";
    return 0;
}

// The data module's listing with a delivery column, or one message with its
// delivery after it.
int outboxCommand(const std::vector<std::string> &args, const AdminEnvironment &env, const AdminCommand &next)
{
    // Only the output stream is replaced in the copy; errors still go straight to the caller's
    // stream.
    std::ostringstream listing;
    AdminEnvironment captured = env;
    captured.out = &listing;
    const int status = next(args, captured);
    // On failure the captured text is passed on unchanged, because its lines may not start with a
    // message number.
    if (status != 0) {
        *env.out << listing.str();
        return status;
    }
    if (args.size() > 1) {
        *env.out << listing.str() << deliveryDetail(env.db, std::stoll(args[1]));
        return 0;
    }
    std::istringstream lines(listing.str());
    bool header = true;
    // The first line is the heading and gets "DELIVERY". Each later line must begin with the
    // message number before its first "^", which is the key for the lookup.
    for (std::string line; std::getline(lines, line); header = false) {
        const std::string number = line.substr(0, line.find('^'));
        *env.out << line << "^" << (header ? "DELIVERY" : deliverySummary(env.db, std::stoll(number)))
                 << "\n";
    }
    return 0;
}

} // namespace

int runFhirAdmin(const std::vector<std::string> &args, const AdminEnvironment &env, const AdminCommand &next)
{
    if (!args.empty() && args[0] == "export") {
        try {
            return exportCommand(args, env);
        } catch (const std::exception &error) {
            *env.err << "export: " << error.what() << "\n";
            return 1;
        }
    }
    if (!args.empty() && args[0] == "outbox" && next) {
        return outboxCommand(args, env, next);
    }
    return next ? next(args, env) : 1;
}

} // namespace server::fhir
