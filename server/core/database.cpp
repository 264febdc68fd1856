#include "server/core/database.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace server {

std::string lastError(sqlite3 *db)
{
    return db ? sqlite3_errmsg(db) : "no database connection";
}

int changedRows(sqlite3 *db)
{
    return sqlite3_changes(db);
}

std::int64_t lastInsertId(sqlite3 *db)
{
    return sqlite3_last_insert_rowid(db);
}

namespace {

void check(sqlite3 *db, int rc, std::string_view what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        throw DatabaseError(std::string(what) + ": " + lastError(db));
    }
}

// Opens and sets up a connection; closes it again on any failure.
sqlite3 *openConfigured(const std::string &path, int flags, const char *pragmas)
{
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const std::string text = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        throw DatabaseError("cannot open database \"" + path + "\": " + text);
    }
    sqlite3_busy_timeout(db, 10000);
    char *message = nullptr;
    if (sqlite3_exec(db, pragmas, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        sqlite3_close(db);
        throw DatabaseError("cannot use database \"" + path + "\": " + text);
    }
    return db;
}

// Reading the schema first makes a file that is not a database fail at open.
constexpr const char *kFilePragmas = "SELECT count(*) FROM sqlite_master; PRAGMA journal_mode=WAL; "
                                     "PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;";
constexpr const char *kMemoryPragmas = "PRAGMA foreign_keys=ON;";

} // namespace

namespace {

// Created here rather than by SQLite, which would give others read access.
void createPrivate(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
    }
}

void requirePrivate(const std::string &path)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0) {
        return; // a -wal or -shm that does not exist yet
    }
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        throw DatabaseError("\"" + path +
                            "\" is open to other users; stop every program using it, then run: chmod 600 \"" +
                            path + "\"" + " and the same for its -wal and -shm files");
    }
}

} // namespace

void checkStorage(sqlite3 *db, const std::string &path)
{
    for (const char *suffix : {"", "-wal", "-shm"}) {
        requirePrivate(path + suffix);
    }
    if (sqlite3_db_readonly(db, "main") == 1) {
        throw DatabaseError(
            "database \"" + path +
            "\" cannot be written (check the permissions of the file and its folder, and that "
            "the file system is not read-only)");
    }
    if (sqlite3_exec(db, "BEGIN IMMEDIATE; ROLLBACK;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw DatabaseError("database \"" + path + "\" cannot be written: " + lastError(db));
    }
    std::string found;
    try {
        Statement check(db, "PRAGMA quick_check");
        while (check.step() && found.size() < 400) {
            found += (found.empty() ? "" : "; ") + check.columnText(0);
        }
    } catch (const DatabaseError &error) { // a page too damaged to be read at all
        found += (found.empty() ? "" : "; ") + std::string(error.what());
    }
    if (found != "ok") {
        throw DatabaseError("database \"" + path + "\" is damaged (quick_check: " + found +
                            "); restore it from a backup");
    }
}

Database Database::open(const std::string &path, Mode mode)
{
    if (mode == Mode::ReadWriteCreate) {
        createPrivate(path);
    }
    const int flags = SQLITE_OPEN_READWRITE | (mode == Mode::ReadWriteCreate ? SQLITE_OPEN_CREATE : 0);
    return Database(openConfigured(path, flags, kFilePragmas));
}

Database Database::memory()
{
    return Database(openConfigured(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, kMemoryPragmas));
}

Database::Database(Database &&other) noexcept : m_db(std::exchange(other.m_db, nullptr)) {}

Database &Database::operator=(Database &&other) noexcept
{
    if (this != &other) {
        sqlite3_close(m_db);
        m_db = std::exchange(other.m_db, nullptr);
    }
    return *this;
}

Database::~Database()
{
    sqlite3_close(m_db);
}

void Database::exec(std::string_view sql) const
{
    const std::string text(sql);
    char *message = nullptr;
    if (sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string error = message ? message : lastError(m_db);
        sqlite3_free(message);
        throw DatabaseError(error);
    }
}

Statement::Statement(sqlite3 *db, std::string_view sql) : m_db(db)
{
    check(db, sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &m_stmt, nullptr), "prepare");
}

Statement::Statement(Statement &&other) noexcept
    : m_db(other.m_db), m_stmt(std::exchange(other.m_stmt, nullptr))
{}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

Statement &Statement::bind(int index, std::int64_t value)
{
    check(m_db, sqlite3_bind_int64(m_stmt, index, value), "bind");
    return *this;
}

Statement &Statement::bind(int index, std::string_view value)
{
    // An empty view may have no data pointer, which would bind NULL.
    const char *text = value.data() ? value.data() : "";
    check(m_db, sqlite3_bind_text(m_stmt, index, text, static_cast<int>(value.size()), SQLITE_TRANSIENT),
          "bind");
    return *this;
}

Statement &Statement::bind(int index, double value)
{
    check(m_db, sqlite3_bind_double(m_stmt, index, value), "bind");
    return *this;
}

Statement &Statement::bindNull(int index)
{
    check(m_db, sqlite3_bind_null(m_stmt, index), "bind");
    return *this;
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    throw DatabaseError(std::string("step: ") + lastError(m_db));
}

void Statement::run()
{
    while (step()) {
    }
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

std::int64_t Statement::columnInt(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

double Statement::columnDouble(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

std::string Statement::columnText(int column) const
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)))
                : std::string();
}

bool Statement::columnIsNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

Transaction::Transaction(sqlite3 *db) : m_db(db)
{
    check(db, sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), "begin");
}

Transaction::~Transaction()
{
    if (!m_done) {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
}

void Transaction::commit()
{
    check(m_db, sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr), "commit");
    m_done = true;
}

int schemaVersion(sqlite3 *db, std::string_view module)
{
    check(db,
          sqlite3_exec(
              db,
              "CREATE TABLE IF NOT EXISTS schema_version(module TEXT PRIMARY KEY, version INTEGER NOT NULL)",
              nullptr, nullptr, nullptr),
          "schema_version");
    Statement query(db, "SELECT version FROM schema_version WHERE module = ?");
    query.bind(1, module);
    return query.step() ? static_cast<int>(query.columnInt(0)) : 0;
}

void migrate(sqlite3 *db, const SchemaModule &module)
{
    const int current = schemaVersion(db, module.name);
    int newest = 0;
    for (const auto &step : module.steps) {
        newest = std::max(newest, step.version);
    }
    if (current > newest) {
        throw DatabaseError("database schema of \"" + module.name + "\" is version " +
                            std::to_string(current) + ", newer than this program (" + std::to_string(newest) +
                            ")");
    }
    for (const auto &step : module.steps) {
        if (step.version <= current) {
            continue;
        }
        Transaction transaction(db);
        // Another process may have migrated meanwhile.
        if (schemaVersion(db, module.name) >= step.version) {
            continue;
        }
        char *message = nullptr;
        const std::string sql(step.sql);
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            const std::string text = message ? message : lastError(db);
            sqlite3_free(message);
            throw DatabaseError("schema \"" + module.name + "\" step " + std::to_string(step.version) + ": " +
                                text);
        }
        Statement update(db, "INSERT INTO schema_version(module, version) VALUES(?, ?) "
                             "ON CONFLICT(module) DO UPDATE SET version = excluded.version");
        update.bindAll(module.name, step.version).run();
        transaction.commit();
    }
}

namespace {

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

} // namespace

SchemaModule coreSchema()
{
    return {"core", {{1, kCoreSchemaV1}, {2, kCoreSchemaV2}}};
}

} // namespace server
