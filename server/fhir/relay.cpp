/*
 * Sends the outbox's undelivered messages to a FHIR server, lowest number first, and stops at the
 * first one that does not get through. runRelay checks the settings, opens and migrates the
 * database and takes the relay lock before relayAll begins its loop. For each message bundleOf
 * builds the JSON once and deliver posts it until it is accepted, refused or out of attempts.
 * Progress lives only in the database: recordAttempt notes every outcome after the answer, so a
 * relay that dies in between sends that message again on the next run. The exit code tells the
 * caller which of these ends was reached.
 */
#include "server/fhir/relay.h"

#include "server/fhir/bundle.h"
#include "server/fhir/delivery.h"
#include "server/fhir/http_client.h"

#include "server/core/config.h"
#include "server/core/utf8.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <ostream>
#include <stdexcept>
#include <thread>

namespace server::fhir {

namespace {

// Limits the part of an answer that is stored, counted before escaping, so the stored text can be
// longer than this.
constexpr std::size_t kKeptAnswerBytes = 64 * 1024;
constexpr std::chrono::milliseconds kLongestWait{60000};

const char *kRelayHelp =
    "usage: tolvane-server relay --db FILE|postgresql://... --fhir-url URL [--config FILE]\n"
    "         [--token-file FILE] [--ca-file FILE] [--fhir-config FILE] [--attempts N]\n"
    "         [--backoff-ms N] [--timeout S]\n"
    "The database may instead be named by \"database =\" in the server's config.\n"
    "Sends the outbox's undelivered messages in order, then ends.\n";

// Holds the command line as parsed. The token and the site settings are not read here: runRelay
// loads them from tokenFile and siteFile afterwards.
struct RelayOptions
{
    std::string db;
    std::string configFile; // the server's, for its database
    std::string siteFile;
    HttpTarget target;
    std::string tokenFile;
    int attempts = 8;
    std::chrono::milliseconds backoff{1000};
};

// Accepts a number only when stoi used the whole text, so "8x" (one of two characters used) is
// refused. Empty text makes stoi throw and leaves value at 0, which the range check refuses; a
// number too large for int also throws and ends in the same error.
int positive(const std::string &option, const std::string &text)
{
    std::size_t used = 0;
    int value = 0;
    try {
        value = std::stoi(text, &used);
    } catch (const std::exception &) {
        used = 0;
    }
    if (used != text.size() || value < 1) {
        throw std::invalid_argument(option + " needs a positive number");
    }
    return value;
}

// Reads the arguments as option and value pairs. A repeated option overwrites the earlier one, so
// the last value wins; the tests rely on this when they append their own settings.
RelayOptions parseOptions(const std::vector<std::string> &args)
{
    RelayOptions options;
    for (std::size_t i = 0; i < args.size(); i += 2) {
        const std::string &option = args[i];
        if (i + 1 >= args.size()) {
            throw std::invalid_argument(option + " needs a value");
        }
        const std::string &value = args[i + 1];
        if (option == "--db") {
            options.db = value;
        } else if (option == "--config") {
            options.configFile = value;
        } else if (option == "--fhir-url") {
            options.target.url = value;
        } else if (option == "--token-file") {
            options.tokenFile = value;
        } else if (option == "--ca-file") {
            options.target.caFile = value;
        } else if (option == "--fhir-config") {
            options.siteFile = value;
        } else if (option == "--attempts") {
            options.attempts = positive(option, value);
        } else if (option == "--backoff-ms") {
            options.backoff = std::chrono::milliseconds(positive(option, value));
        } else if (option == "--timeout") {
            options.target.timeout = std::chrono::seconds(positive(option, value));
        } else {
            throw std::invalid_argument("unknown argument \"" + option + "\"");
        }
    }
    // --db wins over the config's database, as it does for serve.
    if (options.db.empty() && !options.configFile.empty()) {
        options.db = loadConfig(options.configFile).database;
    }
    if (options.db.empty() || options.target.url.empty()) {
        throw std::invalid_argument(
            "--db FILE (or \"database =\" in --config) and --fhir-url URL are required");
    }
    return options;
}

std::string utcNow()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Maps the message from its stored result text, not from the exam on file, so a deletion can still
// be sent after its exam is gone. Text that is not an exam result throws, which relayAll turns
// into a refusal.
std::string bundleOf(Connection *db, const OutboxMessage &message, const Site &site)
{
    BundleInput input;
    input.exam = readExamResult(splitResult(message.result));
    input.kind = messageKindOf(message.kind);
    input.message = message.number;
    if (const auto previous = previousResult(db, message)) {
        input.previous = readExamResult(splitResult(*previous));
    }
    return bundleText(transactionBundle(input, site));
}

// The receiver's identifiers of what it created or updated, one per line.
std::string locationsIn(const std::string &answer)
{
    // With exceptions turned off, a body that is not JSON gives a discarded value that fails
    // is_object(), so a delivered message simply has no locations. Each contains() must come
    // before its [] because reading a missing key of a const Json is undefined.
    const Json response = Json::parse(answer, nullptr, false);
    std::string locations;
    if (!response.is_object() || !response.contains("entry") || !response["entry"].is_array()) {
        return locations;
    }
    for (const auto &item : response["entry"]) {
        if (item.is_object() && item.contains("response") && item["response"].is_object() &&
            item["response"].contains("location") && item["response"]["location"].is_string()) {
            locations += item["response"]["location"].get<std::string>() + "\n";
        }
    }
    return locations;
}

// Without an answer, everything but a TLS fault is worth another try, since a bad certificate will
// not mend itself within the pauses. Among answers, 503 and 429 are retried while 404 and 422 are
// not.
bool worthRetrying(const HttpAnswer &answer)
{
    if (!answer.answered) {
        return !answer.tlsFault;
    }
    // Server faults, and the two client codes that say "later".
    return answer.status >= 500 || answer.status == 408 || answer.status == 429;
}

enum class Outcome
{
    Delivered,
    Refused,
    GaveUp,
};

// Posts one bundle until there is a final outcome, recording each attempt before it reports or
// sleeps. The same bundle text goes out every time, so a repeat after a lost answer asks the
// receiver for exactly the same changes.
Outcome deliver(Connection *db, const OutboxMessage &message, const std::string &bundle,
                const RelayOptions &options, std::ostream &out, std::ostream &err)
{
    std::chrono::milliseconds wait = options.backoff;
    for (int attempt = 1;; ++attempt) {
        const HttpAnswer answer = postJson(options.target, bundle);
        // Kept as UTF-8 whatever the receiver sent, so that every engine stores it.
        Attempt record{
            answer.status, answer.error, escapedToUtf8(answer.body.substr(0, kKeptAnswerBytes)), {}};
        if (answer.answered && answer.status >= 200 && answer.status < 300) {
            // Locations are read from the whole body, not from the shortened copy, which could be
            // cut in the middle of the JSON.
            record.locations = locationsIn(answer.body);
            recordAttempt(db, message.number, DeliveryState::Delivered, record, utcNow());
            out << "message " << message.number << " delivered (" << answer.status << ")\n";
            return Outcome::Delivered;
        }
        if (answer.answered && !worthRetrying(answer)) {
            record.error = "the receiver refused the message";
            recordAttempt(db, message.number, DeliveryState::Refused, record, utcNow());
            err << "relay: message " << message.number << " refused with " << answer.status
                << "; its answer is kept (admin outbox " << message.number << ")\n";
            return Outcome::Refused;
        }
        const std::string fault = answer.answered ? "answer " + std::to_string(answer.status) : answer.error;
        // Answers that are not worth retrying have returned above, so here the second condition
        // catches only a TLS fault, which ends the run at its first attempt.
        const bool last = attempt >= options.attempts || !worthRetrying(answer);
        recordAttempt(db, message.number, last ? DeliveryState::Failed : DeliveryState::Retrying, record,
                      utcNow());
        err << "relay: message " << message.number << ": " << fault
            << (last ? "; giving up for now\n" : "; trying again\n");
        if (last) {
            return Outcome::GaveUp;
        }
        std::this_thread::sleep_for(wait);
        // With the defaults the seven pauses between eight attempts are 1, 2, 4, 8, 16, 32 and 60
        // seconds; the last would be 64 without the limit.
        wait = std::min(wait * 2, kLongestWait);
    }
}

// Asks for the lowest undelivered number afresh on each round, so the loop moves on only because
// deliver has marked the message delivered. Any other outcome returns at once: going on would let
// a later message overtake this one, for example a deletion arriving before its exam.
int relayAll(Connection *db, const RelayOptions &options, const Site &site, std::ostream &out,
             std::ostream &err)
{
    while (const auto message = nextUndelivered(db)) {
        std::string bundle;
        try {
            bundle = bundleOf(db, *message, site);
        } catch (const std::exception &error) {
            // Status 0 records that no HTTP answer was involved; the message was not sent.
            recordAttempt(db, message->number, DeliveryState::Refused,
                          {0, std::string("cannot be mapped: ") + error.what(), {}, {}}, utcNow());
            err << "relay: message " << message->number << " cannot be mapped: " << error.what() << "\n";
            return kRelayRefused;
        }
        switch (deliver(db, *message, bundle, options, out, err)) {
        case Outcome::Delivered:
            continue;
        case Outcome::Refused:
            return kRelayRefused;
        case Outcome::GaveUp:
            return kRelayNetwork;
        }
    }
    return kRelayDone;
}

} // namespace

// Settings are checked in full before the database is opened, so a usage error neither migrates
// nor records anything. The schemas must be in place before relayAll asks for the first message.
int runRelay(const std::vector<std::string> &args, const std::vector<SchemaModule> &schema, std::ostream &out,
             std::ostream &err)
{
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
        out << kRelayHelp;
        return kRelayDone;
    }
    RelayOptions options;
    Site site;
    try {
        options = parseOptions(args);
        checkTargetUrl(options.target.url);
        if (!options.tokenFile.empty()) {
            options.target.token = readTokenFile(options.tokenFile);
        }
        if (!options.siteFile.empty()) {
            site = loadSite(options.siteFile);
        }
    } catch (const std::exception &error) {
        err << "relay: " << error.what() << "\n" << kRelayHelp;
        return kRelayUsage;
    }
    try {
        Database database = Database::open(options.db, Database::Mode::ReadWrite);
        migrate(database.handle(), coreSchema());
        for (const auto &module : schema) {
            migrate(database.handle(), module);
        }
        // Only one relay at a time, so that two cannot interleave the messages.
        if (!database.handle()->holdAlone("relay")) {
            throw std::runtime_error("another relay is running on " + database.handle()->shownName());
        }
        return relayAll(database.handle(), options, site, out, err);
    } catch (const DatabaseError &error) {
        err << "relay: database: " << error.what() << "\n";
        return kRelayDatabase;
    } catch (const std::exception &error) {
        err << "relay: " << error.what() << "\n";
        return kRelayUsage;
    }
}

} // namespace server::fhir
