// The SQLite engine: one file, WAL, one writer at a time.
#include "server/core/database.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

namespace server {

namespace {

std::string errorText(sqlite3 *db)
{
    return db ? sqlite3_errmsg(db) : "no database connection";
}

void check(sqlite3 *db, int rc, std::string_view what)
{
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        throw DatabaseError(std::string(what) + ": " + errorText(db));
    }
}

// The jobs of one process take turns to write, in the order they asked,
// instead of polling SQLite's lock: under load the polling starved some
// writers past any busy timeout. Other processes (admin) still meet the
// busy timeout.
//
// A wait fails only when the write ahead has held the turn for the whole
// limit: a write that never ends is an error, a long queue of short writes is
// only a queue (a plain mutex hands over in no order, so one unlucky writer
// could wait past the limit behind hundreds of quick ones).
class WriterQueue
{
public:
    bool try_lock_for(std::chrono::steady_clock::duration limit)
    {
        std::unique_lock guard(m_mutex);
        const std::uint64_t ticket = m_next++;
        while (m_serving != ticket) {
            const std::uint64_t handovers = m_handovers;
            if (!m_turn.wait_for(guard, limit,
                                 [&] { return m_serving == ticket || m_handovers != handovers; })) {
                m_abandoned.insert(ticket);
                return false;
            }
        }
        return true;
    }

    void unlock()
    {
        {
            std::lock_guard guard(m_mutex);
            ++m_handovers;
            ++m_serving;
            while (m_abandoned.erase(m_serving) != 0) {
                ++m_serving;
            }
        }
        m_turn.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_turn;
    std::uint64_t m_next = 0;
    std::uint64_t m_serving = 0;
    std::uint64_t m_handovers = 0;
    std::set<std::uint64_t> m_abandoned;
};

std::shared_ptr<WriterQueue> writerLockFor(const std::string &path)
{
    static std::mutex guard;
    static std::map<std::string, std::weak_ptr<WriterQueue>> locks;
    std::lock_guard lock(guard);
    auto &slot = locks[path];
    auto found = slot.lock();
    if (!found) {
        found = std::make_shared<WriterQueue>();
        slot = found;
    }
    return found;
}

// As long as SQLite's own busy timeout, so that a writer that never ends is an error, not a hang.
std::unique_lock<WriterQueue> takeWriter(WriterQueue &writer)
{
    std::unique_lock lock(writer, std::defer_lock);
    if (!lock.try_lock_for(std::chrono::seconds(10))) {
        throw DatabaseError("database is busy: the write ahead of this one has run for over 10 seconds");
    }
    return lock;
}

class SqliteConnection;

class SqliteStatement : public StatementCore
{
public:
    SqliteStatement(SqliteConnection &connection, sqlite3 *db, std::string_view sql);
    ~SqliteStatement() override;

    void bind(int index, std::int64_t value) override
    {
        check(m_db, sqlite3_bind_int64(m_stmt, index, value), "bind");
    }
    void bind(int index, std::string_view value) override
    {
        // An empty view may have no data pointer, which would bind NULL.
        const char *text = value.data() ? value.data() : "";
        check(m_db, sqlite3_bind_text(m_stmt, index, text, static_cast<int>(value.size()), SQLITE_TRANSIENT),
              "bind");
    }
    void bind(int index, double value) override
    {
        check(m_db, sqlite3_bind_double(m_stmt, index, value), "bind");
    }
    void bindNull(int index) override { check(m_db, sqlite3_bind_null(m_stmt, index), "bind"); }
    bool step() override;
    void reset() override
    {
        sqlite3_reset(m_stmt);
        sqlite3_clear_bindings(m_stmt);
        m_writing = {};
    }
    int columnCount() const override { return sqlite3_column_count(m_stmt); }
    std::int64_t columnInt(int column) const override { return sqlite3_column_int64(m_stmt, column); }
    double columnDouble(int column) const override { return sqlite3_column_double(m_stmt, column); }
    std::string columnText(int column) const override
    {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
        return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, column)))
                    : std::string();
    }
    bool columnIsNull(int column) const override
    {
        return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
    }

private:
    SqliteConnection &m_connection;
    sqlite3 *m_db;
    std::string m_sql;
    sqlite3_stmt *m_stmt;
    // Held by a writing statement outside a transaction until it is done.
    std::unique_lock<WriterQueue> m_writing;
};

class SqliteConnection : public Connection
{
public:
    SqliteConnection(sqlite3 *db, std::string path)
        : m_db(db), m_path(std::move(path)), m_writer(writerLockFor(m_path))
    {}
    ~SqliteConnection() override
    {
        for (const int fd : m_heldAlone) {
            ::close(fd);
        }
        for (const auto &[sql, stmt] : m_idle) {
            sqlite3_finalize(stmt);
        }
        sqlite3_close(m_db);
    }

    Engine engine() const override { return Engine::Sqlite; }
    std::string shownName() const override { return m_path; }
    std::string sideFileBase() const override
    {
        return m_path.starts_with(":memory:") ? std::string() : m_path;
    }

    void exec(std::string_view sql) override
    {
        const std::string text(sql);
        char *message = nullptr;
        if (sqlite3_exec(m_db, text.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            const std::string error = message ? message : errorText(m_db);
            sqlite3_free(message);
            throw DatabaseError(error);
        }
    }
    std::unique_ptr<StatementCore> prepare(std::string_view sql) override
    {
        return std::make_unique<SqliteStatement>(*this, m_db, sql);
    }
    void begin() override
    {
        std::unique_lock lock = takeWriter(*m_writer);
        check(m_db, sqlite3_exec(m_db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), "begin");
        m_transaction = std::move(lock);
    }
    void commit() override
    {
        check(m_db, sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr), "commit");
        m_transaction = {};
        countCommit();
    }
    void rollback() noexcept override
    {
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        m_transaction = {};
    }
    // Deferred: the snapshot is taken by the first read and holds no write lock.
    void beginRead() override
    {
        check(m_db, sqlite3_exec(m_db, "BEGIN DEFERRED", nullptr, nullptr, nullptr), "begin");
        m_reading = true;
    }
    void endRead() noexcept override
    {
        if (sqlite3_exec(m_db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        m_reading = false;
    }
    int changedRows() const override { return sqlite3_changes(m_db); }

    std::string_view lockRows() const override { return {}; } // BEGIN IMMEDIATE holds the file
    std::string keyOrder(std::string_view key) const override { return std::string(key); }
    std::string_view schemaSql(const SchemaStep &step) const override { return step.sql; }
    // BEGIN IMMEDIATE already keeps every other writer out.
    void lockSchema() override {}
    void lockName(std::string_view) override {}

    // A lock file beside the database; a private in-memory database has no other user.
    bool holdAlone(std::string_view purpose) override
    {
        if (sideFileBase().empty()) {
            return true;
        }
        const std::string path = m_path + "." + std::string(purpose) + "-lock";
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0) {
            throw DatabaseError("cannot create \"" + path + "\": " + std::strerror(errno));
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return false;
        }
        m_heldAlone.push_back(fd);
        return true;
    }

    std::vector<std::string> tableNames() override
    {
        return firstColumn(this,
                           "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                           "ORDER BY name");
    }
    std::vector<std::string> columnNames(const std::string &table) override
    {
        return firstColumn(this, "SELECT name FROM pragma_table_info(?) ORDER BY cid", table);
    }
    void renumberAfterCopy() override {} // INTEGER PRIMARY KEY follows the highest row by itself

    void checkStorage() override;

    bool inTransaction() const { return m_transaction.owns_lock(); }
    bool reading() const { return m_reading; }
    WriterQueue &writer() { return *m_writer; }

    // A statement of this SQL left by an earlier user, or a newly prepared one.
    sqlite3_stmt *takeStatement(std::string_view sql)
    {
        if (const auto found = m_idle.find(sql); found != m_idle.end()) {
            sqlite3_stmt *stmt = found->second;
            m_idle.erase(found);
            return stmt;
        }
        sqlite3_stmt *stmt = nullptr;
        const int rc = sqlite3_prepare_v2(m_db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
        if (rc != SQLITE_OK) {
            sqlite3_finalize(stmt);
            check(m_db, rc, "prepare");
        }
        return stmt;
    }
    // Kept for the next user of the same SQL, reset so that it holds no read
    // open; one per SQL and a bounded number in all.
    void giveBack(std::string_view sql, sqlite3_stmt *stmt)
    {
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        if (m_idle.size() >= kMostIdleStatements || !m_idle.emplace(std::string(sql), stmt).second) {
            sqlite3_finalize(stmt);
        }
    }

private:
    static constexpr std::size_t kMostIdleStatements = 512;

    sqlite3 *m_db;
    std::string m_path;
    std::shared_ptr<WriterQueue> m_writer;
    std::unique_lock<WriterQueue> m_transaction;
    bool m_reading = false;                                    // inside beginRead
    std::vector<int> m_heldAlone;                              // lock files of holdAlone
    std::map<std::string, sqlite3_stmt *, std::less<>> m_idle; // prepared statements, by their SQL
};

SqliteStatement::SqliteStatement(SqliteConnection &connection, sqlite3 *db, std::string_view sql)
    : m_connection(connection), m_db(db), m_sql(sql), m_stmt(connection.takeStatement(sql))
{}

SqliteStatement::~SqliteStatement()
{
    m_connection.giveBack(m_sql, m_stmt);
}

bool SqliteStatement::step()
{
    // A write would turn the snapshot into a write lock taken outside the writers' queue.
    if (m_connection.reading() && !sqlite3_stmt_readonly(m_stmt)) {
        throw DatabaseError("a write inside a read transaction");
    }
    if (!m_writing.owns_lock() && !m_connection.inTransaction() && !sqlite3_stmt_readonly(m_stmt) &&
        !sqlite3_stmt_busy(m_stmt)) {
        m_writing = takeWriter(m_connection.writer());
    }
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    m_writing = {};
    if (rc == SQLITE_DONE) {
        return false;
    }
    throw DatabaseError(std::string("step: ") + errorText(m_db));
}

// Opens and sets up a connection; closes it again on any failure.
sqlite3 *openConfigured(const std::string &path, int flags, const char *pragmas)
{
    // SQLite counts the memory it holds under one lock of the whole process,
    // taken on every allocation: with many jobs preparing and stepping at
    // once they queued for it. Nothing here reads the count. Possible only
    // before SQLite starts, so before the first connection opens.
    static std::once_flag withoutMemoryCount;
    std::call_once(withoutMemoryCount, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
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

// Created here rather than by SQLite, which would give others read access.
void createPrivate(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
    }
}

void refuseOpenToOthers(const std::string &path)
{
    throw DatabaseError("\"" + path +
                        "\" is open to other users; stop every program using it, then run: chmod 600 \"" +
                        path + "\"" + " and the same for its -wal and -shm files");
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
        refuseOpenToOthers(path);
    }
}

// SQLite gives an empty -wal or -shm file the database's mode when it opens
// it: one that others may read would pass every later check while a process
// that opened it before goes on reading what is written to it. Such a file is
// refused before SQLite sees it, by every program.
void refuseEmptySideFilesOpenToOthers(const std::string &path)
{
    for (const char *suffix : {"-wal", "-shm"}) {
        struct stat info
        {
        };
        const std::string side = path + suffix;
        if (::stat(side.c_str(), &info) == 0 && info.st_size == 0 &&
            (info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
            refuseOpenToOthers(side);
        }
    }
}

void SqliteConnection::checkStorage()
{
    for (const char *suffix : {"", "-wal", "-shm"}) {
        requirePrivate(m_path + suffix);
    }
    if (sqlite3_db_readonly(m_db, "main") == 1) {
        throw DatabaseError(
            "database \"" + m_path +
            "\" cannot be written (check the permissions of the file and its folder, and that "
            "the file system is not read-only)");
    }
    if (sqlite3_exec(m_db, "BEGIN IMMEDIATE; ROLLBACK;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        throw DatabaseError("database \"" + m_path + "\" cannot be written: " + errorText(m_db));
    }
    std::string found;
    try {
        Statement check(this, "PRAGMA quick_check");
        while (check.step() && found.size() < 400) {
            found += (found.empty() ? "" : "; ") + check.columnText(0);
        }
    } catch (const DatabaseError &error) { // a page too damaged to be read at all
        found += (found.empty() ? "" : "; ") + std::string(error.what());
    }
    if (found != "ok") {
        throw DatabaseError("database \"" + m_path + "\" is damaged (quick_check: " + found +
                            "); restore it from a backup");
    }
}

} // namespace

std::unique_ptr<Connection> openSqlite(const std::string &path, Database::Mode mode)
{
    refuseEmptySideFilesOpenToOthers(path);
    if (mode == Database::Mode::ReadWriteCreate) {
        createPrivate(path);
    }
    const int flags =
        SQLITE_OPEN_READWRITE | (mode == Database::Mode::ReadWriteCreate ? SQLITE_OPEN_CREATE : 0);
    return std::make_unique<SqliteConnection>(openConfigured(path, flags, kFilePragmas), path);
}

std::unique_ptr<Connection> openSqliteMemory()
{
    // Each in-memory database is its own, so each gets a writer lock of its own.
    static std::atomic<long> next{0};
    auto connection = std::make_unique<SqliteConnection>(
        openConfigured(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, kMemoryPragmas),
        ":memory:" + std::to_string(++next));
    return connection;
}

} // namespace server
