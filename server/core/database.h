// The storage the server runs on: one interface, two engines. A database
// name that starts with "postgresql://" (or "postgres://") is a PostgreSQL
// database reached through libpq; anything else is an SQLite file.
//
// Routines write their SQL once, with "?" or "?N" parameters; each engine
// keeps what differs (parameter syntax, row locks, index key order, schema
// types) in its own source file.
#pragma once

#include "server/routine.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace server {

class DatabaseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// A conflict with another server's transaction (serialisation failure or
// deadlock): nothing of the transaction was kept and it may be run again.
class RetryableError : public DatabaseError
{
public:
    using DatabaseError::DatabaseError;
};

enum class Engine
{
    Sqlite,
    Postgres
};

// True for the names that select PostgreSQL.
bool isPostgresName(std::string_view name);

// One prepared statement of an engine. Bind indexes count from 1, columns from 0.
class StatementCore
{
public:
    virtual ~StatementCore() = default;
    virtual void bind(int index, std::int64_t value) = 0;
    virtual void bind(int index, std::string_view value) = 0;
    virtual void bind(int index, double value) = 0;
    virtual void bindNull(int index) = 0;
    virtual bool step() = 0;
    virtual void reset() = 0;
    virtual int columnCount() const = 0;
    virtual std::int64_t columnInt(int column) const = 0;
    virtual double columnDouble(int column) const = 0;
    virtual std::string columnText(int column) const = 0;
    virtual bool columnIsNull(int column) const = 0;
};

// One connection of one job (or of an admin command). Not shared between threads.
class Connection
{
public:
    virtual ~Connection() = default;

    virtual Engine engine() const = 0;
    // The file (SQLite) or the address with any password left out (PostgreSQL).
    virtual std::string shownName() const = 0;
    // The file settings may be kept beside; empty when there is none.
    virtual std::string sideFileBase() const = 0;

    // Runs one or more statements without results; throws DatabaseError.
    virtual void exec(std::string_view sql) = 0;
    virtual std::unique_ptr<StatementCore> prepare(std::string_view sql) = 0;
    // A write transaction; the engine's own locking keeps concurrent ones apart.
    virtual void begin() = 0;
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;
    // A read transaction: every statement until endRead() sees one state of
    // the database, whatever other connections commit meanwhile. Nothing may
    // be written in it.
    virtual void beginRead() = 0;
    virtual void endRead() noexcept = 0;
    // Rows changed by the last statement.
    virtual int changedRows() const = 0;

    // What differs in the SQL of the routines, per engine:
    // the clause that locks the rows a SELECT inside a transaction reads ...
    virtual std::string_view lockRows() const = 0;
    // ... and the expressions an index key sorts by (numbers by value, before text).
    virtual std::string keyOrder(std::string_view key) const = 0;
    // The SQL of a schema step for this engine.
    virtual std::string_view schemaSql(const SchemaStep &step) const = 0;
    // Inside a transaction: keeps other processes' migrations out until it ends.
    virtual void lockSchema() = 0;
    // Inside a transaction: holds a name until it ends, whether or not a row
    // for it exists yet. Callers take their names in one fixed order.
    virtual void lockName(std::string_view name) = 0;

    // Makes this connection the only holder of `purpose` on the database for
    // as long as it stays open (the one server of an SQLite file, the one
    // relay of a database); false when another process holds it.
    virtual bool holdAlone(std::string_view purpose) = 0;

    // The tables and their columns, for copying a database to another engine.
    virtual std::vector<std::string> tableNames() = 0;
    virtual std::vector<std::string> columnNames(const std::string &table) = 0;
    // After rows came in with their own numbers: the numbers handed out next follow them.
    virtual void renumberAfterCopy() = 0;

    // What is checked before the server serves the database; throws
    // DatabaseError saying how to fix it.
    virtual void checkStorage() = 0;
    // Before a migration changes the schema: throws DatabaseError saying what
    // right is missing, rather than failing halfway through its SQL.
    virtual void checkSchemaChange() {}

    // Transactions committed on this connection, so that a call learns
    // whether a conflict came before any of its writes was kept.
    std::uint64_t commits() const { return m_commits; }

protected:
    void countCommit() { ++m_commits; }

private:
    std::uint64_t m_commits = 0;
};

// Owns a connection. Opened with the engine the name selects.
class Database
{
public:
    enum class Mode
    {
        ReadWrite,
        ReadWriteCreate
    };

    // Throws DatabaseError naming the database when it cannot be opened. An
    // SQLite file it creates is readable by its owner only, and so are the
    // -wal and -shm files, which take the database's mode.
    static Database open(const std::string &name, Mode mode = Mode::ReadWriteCreate);
    // A private in-memory SQLite database (tests, fuzzing).
    static Database memory();

    explicit Database(std::unique_ptr<Connection> connection) : m_connection(std::move(connection)) {}
    Database(Database &&other) noexcept = default;
    Database &operator=(Database &&other) noexcept = default;

    Connection *handle() const { return m_connection.get(); }
    void exec(std::string_view sql) const { m_connection->exec(sql); }

private:
    std::unique_ptr<Connection> m_connection;
};

// The engines, opened by Database::open.
std::unique_ptr<Connection> openSqlite(const std::string &path, Database::Mode mode);
std::unique_ptr<Connection> openSqliteMemory();
std::unique_ptr<Connection> openPostgres(const std::string &address);

// A prepared statement.
class Statement
{
public:
    Statement(Connection *db, std::string_view sql) : m_core(db->prepare(sql)) {}

    Statement &bind(int index, std::int64_t value) { return m_core->bind(index, value), *this; }
    Statement &bind(int index, int value) { return bind(index, static_cast<std::int64_t>(value)); }
    Statement &bind(int index, std::string_view value) { return m_core->bind(index, value), *this; }
    Statement &bind(int index, const char *value) { return bind(index, std::string_view(value)); }
    Statement &bind(int index, const std::string &value) { return bind(index, std::string_view(value)); }
    Statement &bind(int index, double value) { return m_core->bind(index, value), *this; }
    Statement &bindNull(int index) { return m_core->bindNull(index), *this; }
    // Binds the values to 1, 2, ... in order.
    template <typename... Values> Statement &bindAll(const Values &...values)
    {
        int index = 0;
        (bind(++index, values), ...);
        return *this;
    }

    // True while a row is available; false when done. Throws DatabaseError.
    bool step() { return m_core->step(); }
    // Steps to the end (statements without rows).
    void run()
    {
        while (step()) {
        }
    }
    void reset() { m_core->reset(); }

    int columnCount() const { return m_core->columnCount(); }
    std::int64_t columnInt(int column) const { return m_core->columnInt(column); }
    double columnDouble(int column) const { return m_core->columnDouble(column); }
    std::string columnText(int column) const { return m_core->columnText(column); }
    bool columnIsNull(int column) const { return m_core->columnIsNull(column); }

private:
    std::unique_ptr<StatementCore> m_core;
};

// The first column of every row of a query, as text.
template <typename... Values>
std::vector<std::string> firstColumn(Connection *db, std::string_view sql, const Values &...values)
{
    Statement query(db, sql);
    query.bindAll(values...);
    std::vector<std::string> found;
    while (query.step()) {
        found.push_back(query.columnText(0));
    }
    return found;
}

// Runs an INSERT ... RETURNING of one number to its end; returns the number.
inline std::int64_t insertReturning(Statement &insert)
{
    insert.step();
    const std::int64_t value = insert.columnInt(0);
    insert.run();
    return value;
}

// Begins a write transaction; rolls back unless commit() was called.
class Transaction
{
public:
    explicit Transaction(Connection *db) : m_db(db) { m_db->begin(); }
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;
    ~Transaction()
    {
        if (!m_done) {
            m_db->rollback();
        }
    }
    void commit()
    {
        m_db->commit();
        m_done = true;
    }

private:
    Connection *m_db;
    bool m_done = false;
};

// Reads one state of the database until it ends (see Connection::beginRead).
class ReadTransaction
{
public:
    explicit ReadTransaction(Connection *db) : m_db(db) { m_db->beginRead(); }
    ReadTransaction(const ReadTransaction &) = delete;
    ReadTransaction &operator=(const ReadTransaction &) = delete;
    ~ReadTransaction() { m_db->endRead(); }

private:
    Connection *m_db;
};

// What the server checks before it serves a database (see Connection::checkStorage).
inline void checkStorage(Connection *db)
{
    db->checkStorage();
}

// A module's schema: its steps in version order. Versions are kept per module
// in schema_version(module, version).
struct SchemaModule
{
    std::string name;
    std::vector<SchemaStep> steps;
    // Run on the target of a copy to another engine once the rows are in, in
    // the copy's transaction: puts back what the source engine does not keep
    // (the type of a value in a column declared without one).
    std::function<void(Connection *)> afterCopy = {};
};

// Applies the steps newer than the stored version, each in its own
// transaction. Throws DatabaseError when the database is newer than the code.
void migrate(Connection *db, const SchemaModule &module);
// The stored version of a module; 0 when it has none.
int schemaVersion(Connection *db, std::string_view module);

// The core's own schema: users, divisions, options, lockouts, audit.
SchemaModule coreSchema();

// Rows changed by the connection's last statement.
inline int changedRows(Connection *db)
{
    return db->changedRows();
}

} // namespace server
