/*
 * Chooses the engine for a database name and brings a database's schema up to date. migrate()
 * first asks schemaVersion() for the stored number, which also creates the version table if
 * needed, then runs each newer step in its own transaction together with the new number. The
 * schema lock taken in those transactions keeps processes that start together from applying a step
 * twice. The rest is the core's own schema, written once for each engine, and coreSchema() pairs
 * the two texts by version.
 */
#include "server/core/database.h"

#include <algorithm>

namespace server {

// The match is on the exact lower-case prefix with its slashes; any other spelling is taken as an
// SQLite path.
bool isPostgresName(std::string_view name)
{
    return name.starts_with("postgresql://") || name.starts_with("postgres://");
}

Database Database::open(const std::string &name, Mode mode)
{
    // The mode reaches SQLite only; a PostgreSQL name ignores it.
    return Database(isPostgresName(name) ? openPostgres(name) : openSqlite(name, mode));
}

Database Database::memory()
{
    return Database(openSqliteMemory());
}

namespace {

// The primary key on module is what the ON CONFLICT(module) in migrate() relies on.
constexpr std::string_view kVersionTable =
    "CREATE TABLE IF NOT EXISTS schema_version(module TEXT PRIMARY KEY, version INTEGER NOT NULL)";

int storedVersion(Connection *db, std::string_view module)
{
    Statement query(db, "SELECT version FROM schema_version WHERE module = ?");
    query.bind(1, module);
    // A module without a row counts as version 0, so all its steps, numbered from 1, are still
    // due.
    return query.step() ? static_cast<int>(query.columnInt(0)) : 0;
}

} // namespace

int schemaVersion(Connection *db, std::string_view module)
{
    Transaction transaction(db);
    // The lock comes before the look at the tables; otherwise two processes could both find the
    // version table missing and both create it.
    db->lockSchema();
    // Created only when missing: even "IF NOT EXISTS" needs the right to create.
    const auto tables = db->tableNames();
    if (std::find(tables.begin(), tables.end(), "schema_version") == tables.end()) {
        // Asked before the CREATE, so a missing right is reported as such and not as a failed
        // statement.
        db->checkSchemaChange();
        db->exec(kVersionTable);
    }
    const int version = storedVersion(db, module);
    transaction.commit();
    return version;
}

void migrate(Connection *db, const SchemaModule &module)
{
    // Must come first, because storedVersion() below reads a table that schemaVersion() creates
    // when missing. With version 1 stored and steps 1 and 2 in the module, current is 1, newest is
    // 2 and only step 2 runs.
    const int current = schemaVersion(db, module.name);
    int newest = 0;
    for (const auto &step : module.steps) {
        newest = std::max(newest, step.version);
    }
    // Refused before any step runs, since this program does not know what the later steps changed.
    if (current > newest) {
        throw DatabaseError("database schema of \"" + module.name + "\" is version " +
                            std::to_string(current) + ", newer than this program (" + std::to_string(newest) +
                            ")");
    }
    // An up-to-date database skips this check, so it can be used by an account that has no right
    // to change the schema.
    if (current < newest) {
        db->checkSchemaChange();
    }
    for (const auto &step : module.steps) {
        if (step.version <= current) {
            continue;
        }
        Transaction transaction(db);
        // Another process (another server) may have migrated meanwhile.
        db->lockSchema();
        // The number is read again under the lock, as `current` may be stale by now. Leaving with
        // continue rolls back a transaction that has only read.
        if (storedVersion(db, module.name) >= step.version) {
            continue;
        }
        try {
            db->exec(db->schemaSql(step));
        } catch (const DatabaseError &error) {
            // The message gains the module and step. Unwinding rolls this step back, while earlier
            // steps stay committed, so a later run resumes at the one that failed.
            throw DatabaseError("schema \"" + module.name + "\" step " + std::to_string(step.version) + ": " +
                                error.what());
        }
        // The first step inserts the module's row and later ones overwrite it. Sharing the step's
        // transaction means the schema change and its number are kept or lost together.
        Statement update(db, "INSERT INTO schema_version(module, version) VALUES(?, ?) "
                             "ON CONFLICT(module) DO UPDATE SET version = excluded.version");
        update.bindAll(module.name, step.version).run();
        transaction.commit();
    }
}

namespace {

// Databases that have recorded version 1 never run this text again, so a change to it reaches new
// databases only; existing ones need a further step. access_lookup is UNIQUE but may be NULL, and
// NULLs do not collide, so several users can be without one. The seed pairs both options with the
// same six routines, 12 rows, then gives ZEHLPILU3E four more, so it ends with ten and ZEHLPILU3
// with six.
constexpr std::string_view kCoreSchemaV1 = R"sql(
CREATE TABLE users(
    ien INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    initials TEXT,
    title TEXT,
    service TEXT,
    access_lookup TEXT UNIQUE,
    verify_hash TEXT,
    verify_changed INTEGER NOT NULL DEFAULT 0,
    verify_expired INTEGER NOT NULL DEFAULT 0,
    disabled INTEGER NOT NULL DEFAULT 0,
    last_signon INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE verify_history(
    user INTEGER NOT NULL REFERENCES users(ien) ON DELETE CASCADE,
    verify_hash TEXT NOT NULL,
    replaced INTEGER NOT NULL
);
CREATE INDEX verify_history_user ON verify_history(user, replaced);
CREATE TABLE divisions(
    ien INTEGER PRIMARY KEY,
    name TEXT NOT NULL,
    station_number TEXT NOT NULL UNIQUE
);
CREATE TABLE user_divisions(
    user INTEGER NOT NULL REFERENCES users(ien) ON DELETE CASCADE,
    division INTEGER NOT NULL REFERENCES divisions(ien) ON DELETE CASCADE,
    is_default INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY(user, division)
);
CREATE TABLE options(
    name TEXT PRIMARY KEY,
    allows_writes INTEGER NOT NULL DEFAULT 0,
    description TEXT NOT NULL DEFAULT ''
);
CREATE TABLE option_routines(
    option TEXT NOT NULL REFERENCES options(name) ON DELETE CASCADE,
    routine TEXT NOT NULL,
    PRIMARY KEY(option, routine)
);
CREATE TABLE user_options(
    user INTEGER NOT NULL REFERENCES users(ien) ON DELETE CASCADE,
    option TEXT NOT NULL REFERENCES options(name) ON DELETE CASCADE,
    PRIMARY KEY(user, option)
);
CREATE TABLE lockouts(
    kind TEXT NOT NULL,
    key TEXT NOT NULL,
    failures INTEGER NOT NULL,
    first_failure INTEGER NOT NULL,
    locked_until INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY(kind, key)
);
CREATE TABLE audit(
    id INTEGER PRIMARY KEY,
    time TEXT NOT NULL,
    peer TEXT NOT NULL,
    user INTEGER NOT NULL DEFAULT 0,
    event TEXT NOT NULL,
    detail TEXT NOT NULL DEFAULT ''
);
INSERT INTO options(name, allows_writes, description) VALUES
    ('ZEHLPILU3', 0, 'Audiogram display: reading only'),
    ('ZEHLPILU3E', 1, 'Audiometric exam edit: reading and writing');
INSERT INTO option_routines(option, routine)
    SELECT o.name, r.routine FROM options o,
        (SELECT 'LMK GETS ENTRY DATA' AS routine UNION ALL SELECT 'LMK LISTER' UNION ALL
         SELECT 'LMK FINDER' UNION ALL SELECT 'LMK GET DD HELP' UNION ALL SELECT 'LMK VALIDATOR' UNION ALL
         SELECT 'ZEHLAUD1') r;
INSERT INTO option_routines(option, routine) VALUES
    ('ZEHLPILU3E', 'LMK FILER'), ('ZEHLPILU3E', 'LMK DELETE ENTRY'),
    ('ZEHLPILU3E', 'ZEHLPILU'), ('ZEHLPILU3E', 'ZEHLPILUD');
)sql";

// Refusals before sign-on are counted, one row per address, event and minute.
// Attempts count against the lockout before their codes are checked, so the
// failures told at the next sign-on are kept apart from that count.
constexpr std::string_view kCoreSchemaV2 = R"sql(
ALTER TABLE audit ADD COLUMN count INTEGER NOT NULL DEFAULT 1;
ALTER TABLE lockouts ADD COLUMN failed_since_signon INTEGER NOT NULL DEFAULT 0;
UPDATE lockouts SET failed_since_signon = failures;
)sql";

// The same tables on PostgreSQL. verify_history's row number is named as
// SQLite's implicit one, so that one query keeps the newest codes on both.
constexpr std::string_view kCorePostgresV1 = R"sql(
CREATE TABLE users(
    ien BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    name TEXT NOT NULL,
    initials TEXT,
    title TEXT,
    service TEXT,
    access_lookup TEXT UNIQUE,
    verify_hash TEXT,
    verify_changed BIGINT NOT NULL DEFAULT 0,
    verify_expired BIGINT NOT NULL DEFAULT 0,
    disabled BIGINT NOT NULL DEFAULT 0,
    last_signon BIGINT NOT NULL DEFAULT 0
);
CREATE TABLE verify_history(
    rowid BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
    "user" BIGINT NOT NULL REFERENCES users(ien) ON DELETE CASCADE,
    verify_hash TEXT NOT NULL,
    replaced BIGINT NOT NULL
);
CREATE INDEX verify_history_user ON verify_history("user", replaced);
CREATE TABLE divisions(
    ien BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    name TEXT NOT NULL,
    station_number TEXT NOT NULL UNIQUE
);
CREATE TABLE user_divisions(
    "user" BIGINT NOT NULL REFERENCES users(ien) ON DELETE CASCADE,
    division BIGINT NOT NULL REFERENCES divisions(ien) ON DELETE CASCADE,
    is_default BIGINT NOT NULL DEFAULT 0,
    PRIMARY KEY("user", division)
);
CREATE TABLE options(
    name TEXT PRIMARY KEY,
    allows_writes BIGINT NOT NULL DEFAULT 0,
    description TEXT NOT NULL DEFAULT ''
);
CREATE TABLE option_routines(
    option TEXT NOT NULL REFERENCES options(name) ON DELETE CASCADE,
    routine TEXT NOT NULL,
    PRIMARY KEY(option, routine)
);
CREATE TABLE user_options(
    "user" BIGINT NOT NULL REFERENCES users(ien) ON DELETE CASCADE,
    option TEXT NOT NULL REFERENCES options(name) ON DELETE CASCADE,
    PRIMARY KEY("user", option)
);
CREATE TABLE lockouts(
    kind TEXT NOT NULL,
    key TEXT NOT NULL,
    failures BIGINT NOT NULL,
    first_failure BIGINT NOT NULL,
    locked_until BIGINT NOT NULL DEFAULT 0,
    PRIMARY KEY(kind, key)
);
CREATE TABLE audit(
    id BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY,
    time TEXT NOT NULL,
    peer TEXT NOT NULL,
    "user" BIGINT NOT NULL DEFAULT 0,
    event TEXT NOT NULL,
    detail TEXT NOT NULL DEFAULT ''
);
INSERT INTO options(name, allows_writes, description) VALUES
    ('ZEHLPILU3', 0, 'Audiogram display: reading only'),
    ('ZEHLPILU3E', 1, 'Audiometric exam edit: reading and writing');
INSERT INTO option_routines(option, routine)
    SELECT o.name, r.routine FROM options o,
        (VALUES ('LMK GETS ENTRY DATA'), ('LMK LISTER'), ('LMK FINDER'), ('LMK GET DD HELP'),
                ('LMK VALIDATOR'), ('ZEHLAUD1')) AS r(routine);
INSERT INTO option_routines(option, routine) VALUES
    ('ZEHLPILU3E', 'LMK FILER'), ('ZEHLPILU3E', 'LMK DELETE ENTRY'),
    ('ZEHLPILU3E', 'ZEHLPILU'), ('ZEHLPILU3E', 'ZEHLPILUD');
)sql";

// The counterpart of kCoreSchemaV2, with BIGINT because PostgreSQL's INTEGER has only 32 bits.
// Audit rows already stored take count 1, each standing for a single event, and both texts must
// leave the same columns for a copy between engines to work.
constexpr std::string_view kCorePostgresV2 = R"sql(
ALTER TABLE audit ADD COLUMN count BIGINT NOT NULL DEFAULT 1;
ALTER TABLE lockouts ADD COLUMN failed_since_signon BIGINT NOT NULL DEFAULT 0;
UPDATE lockouts SET failed_since_signon = failures;
)sql";

} // namespace

SchemaModule coreSchema()
{
    // Each step holds its version, the SQLite text and the PostgreSQL text. Steps must be listed
    // in rising order: if 3 stood before 2, a new database would store version 3 first, and
    // migrate() would then pass over step 2 as already done.
    return {"core", {{1, kCoreSchemaV1, kCorePostgresV1}, {2, kCoreSchemaV2, kCorePostgresV2}}};
}

} // namespace server
