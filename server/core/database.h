// RAII over the SQLite C API: connections, statements, transactions, and the
// per-module schema migrations.
#pragma once

#include "server/routine.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace server {

class DatabaseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// One connection. Opened with WAL, synchronous=FULL, foreign keys on and a
// busy timeout, so that concurrent jobs wait for each other's writes.
class Database
{
public:
    enum class Mode
    {
        ReadWrite,
        ReadWriteCreate
    };

    // Throws DatabaseError naming the file when it cannot be opened. A file
    // it creates is readable by its owner only, and so are the -wal and -shm
    // files, which take the database's mode.
    static Database open(const std::string &path, Mode mode = Mode::ReadWriteCreate);
    // A private in-memory database (tests, fuzzing).
    static Database memory();

    Database(Database &&other) noexcept;
    Database &operator=(Database &&other) noexcept;
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;
    ~Database();

    sqlite3 *handle() const { return m_db; }
    // Runs one or more statements without results; throws DatabaseError.
    void exec(std::string_view sql) const;

private:
    explicit Database(sqlite3 *db) : m_db(db) {}
    sqlite3 *m_db = nullptr;
};

// A prepared statement. Bind indexes count from 1, columns from 0.
class Statement
{
public:
    Statement(sqlite3 *db, std::string_view sql);
    Statement(Statement &&other) noexcept;
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;
    ~Statement();

    Statement &bind(int index, std::int64_t value);
    Statement &bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement &bind(int index, std::string_view value);
    Statement &bind(int index, const char *value) { return bind(index, std::string_view(value)); }
    Statement &bind(int index, const std::string &value) { return bind(index, std::string_view(value)); }
    Statement &bind(int index, double value);
    Statement &bindNull(int index);
    // Binds the values to 1, 2, ... in order.
    template <typename... Values> Statement &bindAll(const Values &...values)
    {
        int index = 0;
        (bind(++index, values), ...);
        return *this;
    }

    // True while a row is available; false when done. Throws DatabaseError.
    bool step();
    // Steps to the end (statements without rows).
    void run();
    void reset();

    int columnCount() const;
    std::int64_t columnInt(int column) const;
    double columnDouble(int column) const;
    std::string columnText(int column) const;
    bool columnIsNull(int column) const;

private:
    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

// BEGIN IMMEDIATE on construction; rolls back unless commit() was called.
class Transaction
{
public:
    explicit Transaction(sqlite3 *db);
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    ~Transaction();
    void commit();

private:
    sqlite3 *m_db;
    bool m_done = false;
};

// What the server checks before it serves a database: that no other user
// may read or write it or its -wal and -shm files, that it can be written,
// and that it passes quick_check. Throws DatabaseError saying how to fix it.
void checkStorage(sqlite3 *db, const std::string &path);

// A module's schema: its steps in version order. Versions are kept per module
// in schema_version(module, version).
struct SchemaModule
{
    std::string name;
    std::vector<SchemaStep> steps;
};

// Applies the steps newer than the stored version, each in its own
// transaction. Throws DatabaseError when the database is newer than the code.
void migrate(sqlite3 *db, const SchemaModule &module);
// The stored version of a module; 0 when it has none.
int schemaVersion(sqlite3 *db, std::string_view module);

// The core's own schema: users, divisions, options, lockouts, audit.
SchemaModule coreSchema();

// The last error text of the connection.
std::string lastError(sqlite3 *db);
// Rows changed by the connection's last statement.
int changedRows(sqlite3 *db);
// Row id of the connection's last insert.
std::int64_t lastInsertId(sqlite3 *db);

} // namespace server
