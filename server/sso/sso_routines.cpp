/*
 * Issues and redeems one-time tokens for sign-on through a proxy. issueToken checks the proxy's
 * request and stores the hash of a new token, whose purpose depends on whether the account is
 * already mapped to a user. A sign-on token is redeemed by tokenSignOn, which opens the session. A
 * mapping token is redeemed by mapAccount, which ties the account to the signed-on user, so that
 * its next token can be one for sign-on. The routines meet only in the database tables, while the
 * secret and the server names are cached in memory.
 */
#include "server/sso/sso_routines.h"

#include "server/core/audit.h"
#include "server/core/database.h"
#include "server/core/signon_routines.h"
#include "server/core/users.h"
#include "sso_protocol/proxy_protocol.h"
#include "wire/text.h"

#include <algorithm>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <sodium.h>
#include <stdexcept>

namespace server {

namespace {

enum class Purpose
{
    SignOn,
    Mapping
};

// These words are stored in sso_tokens by issueToken and compared by consumeToken, so changing one
// makes tokens already issued under it unusable.
const char *purposeName(Purpose purpose)
{
    return purpose == Purpose::SignOn ? "signon" : "mapping";
}

void audit(const JobContext &job, std::string_view event, std::string_view detail = {})
{
    // Calling an empty std::function throws, so a job without an audit log is passed over.
    if (job.audit) {
        job.audit(event, detail);
    }
}

// Tokens are kept only as hashes, so the database cannot sign anyone on.
std::string tokenHash(std::string_view token)
{
    unsigned char hash[crypto_generichash_BYTES];
    // No key and no salt: the same token must always give the same hash, because consumeToken
    // finds the row by comparing hashes.
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char *>(token.data()), token.size(),
                       nullptr, 0);
    char hex[sizeof hash * 2 + 1];
    sodium_bin2hex(hex, sizeof hex, hash, sizeof hash);
    return hex;
}

// The configured file, else the one beside the database with this suffix.
std::string settingsPath(const std::string &configured, Connection *db, const char *suffix)
{
    if (!configured.empty()) {
        return configured;
    }
    // Without a configured file or a base name the path is empty, which both callers treat as no
    // file.
    const std::string base = db->sideFileBase();
    return base.empty() ? std::string() : base + suffix;
}

// The secret, read on first use and kept; a missing file is retried next time.
class SecretSource
{
public:
    explicit SecretSource(std::string configured) : m_configured(std::move(configured)) {}

    std::optional<authproxy::ProxySecret> get(Connection *db)
    {
        // Held while the file is read, so that calls arriving together load it once and the others
        // wait for the result.
        std::lock_guard lock(m_mutex);
        // Once loaded, the secret is not read again, so a changed file takes effect only in a new
        // process.
        if (!m_secret) {
            const std::string path = settingsPath(m_configured, db, ".proxy-secret");
            try {
                if (!path.empty()) {
                    m_secret = authproxy::loadSecretFile(path);
                }
            } catch (const authproxy::SecretError &error) {
                logLine(std::string("proxy tokens refused: ") + error.what());
            }
        }
        return m_secret;
    }

private:
    std::string m_configured;
    std::mutex m_mutex;
    std::optional<authproxy::ProxySecret> m_secret;
};

// This server's names, resolved on first use and kept; a missing or faulty
// file is retried next time.
class ServerNames
{
public:
    explicit ServerNames(std::string configured) : m_configured(std::move(configured)) {}

    std::optional<std::vector<authproxy::ServerEndpoint>> get(Connection *db)
    {
        std::lock_guard lock(m_mutex);
        if (!m_endpoints) {
            const std::string path = settingsPath(m_configured, db, ".proxy-names");
            try {
                // read throws before the assignment takes place, so after a failure m_endpoints
                // stays unset and the next call tries again.
                m_endpoints = read(path);
            } catch (const std::invalid_argument &error) {
                logLine(std::string("proxy tokens refused: ") + error.what());
            }
        }
        return m_endpoints;
    }

private:
    static std::vector<authproxy::ServerEndpoint> read(const std::string &path)
    {
        std::ifstream in(path);
        if (path.empty() || !in) {
            throw std::invalid_argument("cannot read the server names file \"" + path + "\"");
        }
        std::vector<authproxy::ServerEndpoint> endpoints;
        for (std::string line; std::getline(in, line);) {
            const auto first = line.find_first_not_of(" \t\r");
            if (first == std::string::npos || line[first] == '#') {
                continue;
            }
            // Cuts blanks and a carriage return from both ends: in "  alpha \r" the first kept
            // position is 2 and the last is 6, which gives the 5 characters "alpha".
            const std::string name = line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
            // One name may stand for several endpoints, and a request for any of them is accepted.
            for (const auto &endpoint : authproxy::resolveServerName(name)) {
                endpoints.push_back(endpoint);
            }
        }
        // An empty list counts as a fault; returned as a result, it would be cached and every
        // request refused from then on.
        if (endpoints.empty()) {
            throw std::invalid_argument("no server names in \"" + path + "\"");
        }
        return endpoints;
    }

    std::string m_configured;
    std::mutex m_mutex;
    std::optional<std::vector<authproxy::ServerEndpoint>> m_endpoints;
};

// A disabled user counts as no mapping. issueToken then hands out a mapping token, and tokenSignOn
// refuses a sign-on token issued before the user was disabled.
std::optional<std::int64_t> mappedUser(Connection *db, const std::string &account)
{
    Statement query(db, "SELECT m.user FROM sso_mappings m JOIN users u ON u.ien = m.user "
                        "WHERE m.account = ? AND u.disabled = 0");
    query.bind(1, account);
    if (!query.step()) {
        return std::nullopt;
    }
    return query.columnInt(0);
}

// Runs only from issueToken, so expired rows can stay until the next request; consumeToken
// therefore checks the expiry itself. A row that expires in the current second is kept, in line
// with the "expires >= ?" there.
void purgeExpired(Connection *db, std::int64_t now)
{
    Statement(db, "DELETE FROM sso_tokens WHERE expires < ?").bind(1, now).run();
    Statement(db, "DELETE FROM sso_nonces WHERE expires < ?").bind(1, now).run();
}

// Marks the token used and returns its account, when it is known, unused,
// unexpired and meant for this purpose. Any presentation uses the token up,
// for the wrong purpose too, and a token counts as used even when what
// follows fails, so it can never be tried twice.
std::optional<std::string> consumeToken(Connection *db, std::string_view token, Purpose purpose,
                                        std::int64_t now)
{
    if (token.empty()) {
        return std::nullopt;
    }
    const std::string hash = tokenHash(token);
    Transaction transaction(db);
    // Check and mark are one statement, so when two links present the same token at once, one
    // changes the row and the other changes none and is refused.
    Statement take(db, "UPDATE sso_tokens SET used = 1 WHERE hash = ? AND used = 0");
    take.bind(1, hash).run();
    if (changedRows(db) != 1) {
        return std::nullopt;
    }
    // Purpose and expiry are tested only after the token is marked. A token that expires at 1000
    // still fits at 1000 but not at 1001.
    Statement query(db, "SELECT account FROM sso_tokens WHERE hash = ? AND purpose = ? AND expires >= ?");
    query.bindAll(hash, std::string(purposeName(purpose)), now);
    const bool fits = query.step();
    std::string account = fits ? query.columnText(0) : std::string();
    // Committed whether the token fits or not; a return before this line would leave the mark
    // uncommitted.
    transaction.commit();
    return fits ? std::optional(account) : std::nullopt;
}

std::string issueFailure(const std::string &reason)
{
    return "-1^" + reason;
}

// Refusals travel as an ordinary data line that starts with "-1^", never in the error field. The
// checks run from secret to signature to server name, and nothing is written until all three have
// passed.
RoutineResult issueToken(const SsoSettings &settings, SecretSource &secrets, ServerNames &names,
                         JobContext &job, const Params &params)
{
    const auto secret = secrets.get(job.db);
    const auto ownNames = secret ? names.get(job.db) : std::nullopt;
    if (!secret || !ownNames) {
        return {{issueFailure("This server does not accept proxy sign-on.")}, std::nullopt};
    }
    const auto now = job.now();
    const auto request =
        authproxy::verifyIssueRequest(*secret, paramText(params, 0), now, settings.clockSkew);
    if (!request) {
        audit(job, "proxy token refused", "bad or stale request");
        return {{issueFailure("The proxy's request was not accepted.")}, std::nullopt};
    }
    // A request signed for another server that shares the secret is no good here.
    if (std::find(ownNames->begin(), ownNames->end(), request->server) == ownNames->end()) {
        audit(job, "proxy token refused", "request for server " + authproxy::endpointText(request->server));
        return {{issueFailure("The proxy's request was meant for another server.")}, std::nullopt};
    }
    const std::int64_t nowSeconds = epochSeconds(now);
    Transaction transaction(job.db);
    purgeExpired(job.db, nowSeconds);
    // A nonce seen before hits the primary key and changes no row, which is how a repeated request
    // shows. The row lasts as long as clockSkew allows: a request of time 1000 with a skew of 60
    // is remembered through 1060.
    Statement seen(job.db, "INSERT INTO sso_nonces(nonce, expires) VALUES (?, ?) ON CONFLICT DO NOTHING");
    seen.bindAll(request->nonce, request->time + settings.clockSkew.count()).run();
    if (changedRows(job.db) != 1) {
        audit(job, "proxy token refused", "replayed request");
        return {{issueFailure("The proxy's request was not accepted.")}, std::nullopt};
    }
    // The mapping decides both the purpose and the lifetime, so the two kinds of token can expire
    // at different ages.
    const bool mapped = mappedUser(job.db, request->account).has_value();
    const Purpose purpose = mapped ? Purpose::SignOn : Purpose::Mapping;
    const auto lifetime = mapped ? settings.signOnTokenLifetime : settings.mappingTokenLifetime;
    const std::string token = authproxy::randomHex(32);
    Statement store(job.db, "INSERT INTO sso_tokens(hash, account, purpose, expires) VALUES (?, ?, ?, ?)");
    store
        .bindAll(tokenHash(token), request->account, std::string(purposeName(purpose)),
                 nowSeconds + lifetime.count())
        .run();
    transaction.commit();
    // Names the account but not the token, since the audit log must never hold one.
    audit(job, "proxy token issued", (mapped ? "mapped account " : "unmapped account ") + request->account);
    // The pieces between carets are the status, an empty reason, the token and the account. Status
    // 0 means the token signs on, 1 that the account must be mapped first.
    return {{std::string(mapped ? "0" : "1") + "^^" + token + "^" + request->account}, std::nullopt};
}

RoutineResult tokenSignOn(JobContext &job, const Params &params)
{
    const auto account = consumeToken(job.db, paramText(params, 0), Purpose::SignOn, epochSeconds(job.now()));
    // Looked up again because the mapping may have gone or the user been disabled since the token
    // was issued. The token is used up even then.
    const auto user = account ? mappedUser(job.db, *account) : std::nullopt;
    if (!user) {
        // The audit log tells the two causes apart, while the caller gets the same answer for
        // both.
        audit(job, "token sign-on refused",
              account ? "account no longer mapped" : "unknown, used or expired token");
        return {{"0", "The token was not accepted."}, std::nullopt};
    }
    beginSignedOnSession(job, *user);
    audit(job, "sign-on", "proxy token for account " + *account);
    return {{std::to_string(*user), *account, "1"}, std::nullopt};
}

RoutineResult signOnDetails(JobContext &job, const Params &)
{
    // The routine may be called before sign-on, when duz is 0; that case gets a data answer
    // starting with "0" instead of a refusal.
    const auto user = job.duz != 0 ? findUser(job.db, job.duz) : std::nullopt;
    if (!user) {
        return {{"0", "", "", "Not signed on."}, std::nullopt};
    }
    return {{std::to_string(user->ien), user->name, job.division}, std::nullopt};
}

RoutineResult mapAccount(JobContext &job, const Params &params)
{
    // Used up in a transaction of its own before the mapping is looked at, so a refused mapping
    // costs the token as well.
    const auto account =
        consumeToken(job.db, paramText(params, 0), Purpose::Mapping, epochSeconds(job.now()));
    if (!account) {
        audit(job, "account mapping refused", "unknown, used or expired token");
        return {{"0", "The mapping token was not accepted."}, std::nullopt};
    }
    Transaction transaction(job.db);
    Statement existing(job.db, "SELECT user FROM sso_mappings WHERE account = ?");
    existing.bind(1, *account);
    // A mapping to the same user passes; the insert below then does nothing and the answer is
    // still "1". The row of a disabled user blocks others too, as this query does not look at
    // users.
    if (existing.step() && existing.columnInt(0) != job.duz) {
        audit(job, "account mapping refused", "account " + *account + " belongs to another user");
        return {{"0", "This account is mapped to another user."}, std::nullopt};
    }
    Statement insert(
        job.db, "INSERT INTO sso_mappings(account, user, created) VALUES (?, ?, ?) ON CONFLICT DO NOTHING");
    insert.bindAll(*account, job.duz, epochSeconds(job.now())).run();
    transaction.commit();
    audit(job, "account mapped", "account " + *account);
    return {{"1"}, std::nullopt};
}

// The account is the primary key and so belongs to one user, while a user may have several
// accounts.
constexpr std::string_view kSchemaV1 = R"sql(
CREATE TABLE sso_mappings(
    account TEXT PRIMARY KEY,
    user INTEGER NOT NULL REFERENCES users(ien) ON DELETE CASCADE,
    created INTEGER NOT NULL
);
CREATE TABLE sso_tokens(
    hash TEXT PRIMARY KEY,
    account TEXT NOT NULL,
    purpose TEXT NOT NULL,
    expires INTEGER NOT NULL,
    used INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE sso_nonces(
    nonce TEXT PRIMARY KEY,
    expires INTEGER NOT NULL
);
)sql";

// The numbers are BIGINT because INTEGER has only 32 bits in PostgreSQL, too few for epoch seconds
// after January 2038.
constexpr std::string_view kPostgresV1 = R"sql(
CREATE TABLE sso_mappings(
    account TEXT PRIMARY KEY,
    "user" BIGINT NOT NULL REFERENCES users(ien) ON DELETE CASCADE,
    created BIGINT NOT NULL
);
CREATE TABLE sso_tokens(
    hash TEXT PRIMARY KEY,
    account TEXT NOT NULL,
    purpose TEXT NOT NULL,
    expires BIGINT NOT NULL,
    used BIGINT NOT NULL DEFAULT 0
);
CREATE TABLE sso_nonces(
    nonce TEXT PRIMARY KEY,
    expires BIGINT NOT NULL
);
)sql";

} // namespace

std::vector<Routine> ssoRoutines(SsoSettings settings)
{
    // libsodium has to be initialised before tokenHash runs. A repeated call returns 1, which is
    // no failure.
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium could not be initialised");
    }
    // The handler is a std::function and may be copied; through the shared pointers the copies use
    // the same settings and the same cached secret and names.
    auto shared = std::make_shared<SsoSettings>(std::move(settings));
    auto secrets = std::make_shared<SecretSource>(shared->secretFile);
    auto names = std::make_shared<ServerNames>(shared->serverNamesFile);
    // All four pass false for writes: that flag matters under a current option, and none of them
    // uses Access::Context.
    return {
        {std::string(authproxy::kIssueRoutine),
         [shared, secrets, names](JobContext &job, const Params &params) {
             return issueToken(*shared, *secrets, *names, job, params);
         },
         false, Access::BeforeSignOn},
        {"JARW SIGNON SETUP", tokenSignOn, false, Access::BeforeSignOn},
        {"JARW GET SIGNON DETAILS", signOnDetails, false, Access::BeforeSignOn},
        {"JARW TOKEN", mapAccount, false, Access::SignedOn},
    };
}

std::vector<SchemaStep> ssoSchema()
{
    // Both texts belong to version 1 and must describe the same tables, so a change to one needs
    // its match in the other.
    return {{1, kSchemaV1, kPostgresV1}};
}

} // namespace server
