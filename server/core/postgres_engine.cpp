// The PostgreSQL engine, through libpq. Each job keeps its own connection;
// a connection the database dropped is opened again at the next call.
#include "server/core/database.h"

#include <libpq-fe.h>

#include <poll.h>

#include <cctype>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace server {

namespace {

constexpr unsigned kTextType = 25; // the type given to parameters the SQL leaves out
constexpr const char *kConnectTimeoutSeconds = "10";

// The address as it may be shown: any password left out.
std::string withoutPassword(const std::string &address)
{
    std::string shown = address;
    const auto scheme = shown.find("://");
    const auto at = shown.find('@');
    if (scheme != std::string::npos && at != std::string::npos) {
        const auto colon = shown.find(':', scheme + 3);
        if (colon != std::string::npos && colon < at) {
            shown.replace(colon + 1, at - colon - 1, "***");
        }
    }
    if (const auto password = shown.find("password="); password != std::string::npos) {
        const auto end = shown.find('&', password);
        shown.replace(password + 9, end == std::string::npos ? std::string::npos : end - password - 9, "***");
    }
    return shown;
}

// The routines' SQL in PostgreSQL's form: "?" and "?N" become "$N", and the
// column name "user", reserved here, is quoted.
struct Translated
{
    std::string sql;
    std::vector<bool> used; // by parameter number - 1
};

Translated translate(std::string_view sql)
{
    Translated out;
    int highest = 0;
    const auto use = [&](int number) {
        if (static_cast<int>(out.used.size()) < number) {
            out.used.resize(static_cast<std::size_t>(number), false);
        }
        out.used[static_cast<std::size_t>(number - 1)] = true;
        highest = std::max(highest, number);
        out.sql += "$" + std::to_string(number);
    };
    const auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
    for (std::size_t i = 0; i < sql.size();) {
        const char c = sql[i];
        if (c == '\'' || c == '"') { // literals and quoted names pass as they are
            const std::size_t end = sql.find(c, i + 1);
            const std::size_t stop = end == std::string_view::npos ? sql.size() : end + 1;
            out.sql.append(sql.substr(i, stop - i));
            i = stop;
        } else if (c == '?') {
            std::size_t j = i + 1;
            while (j < sql.size() && std::isdigit(static_cast<unsigned char>(sql[j]))) {
                ++j;
            }
            use(j > i + 1 ? std::stoi(std::string(sql.substr(i + 1, j - i - 1))) : highest + 1);
            i = j;
        } else if (isWord(c)) {
            std::size_t j = i;
            while (j < sql.size() && isWord(sql[j])) {
                ++j;
            }
            const std::string_view word = sql.substr(i, j - i);
            const bool user = word.size() == 4 && std::tolower(static_cast<unsigned char>(word[0])) == 'u' &&
                              std::tolower(static_cast<unsigned char>(word[1])) == 's' &&
                              std::tolower(static_cast<unsigned char>(word[2])) == 'e' &&
                              std::tolower(static_cast<unsigned char>(word[3])) == 'r';
            out.sql += user ? std::string("\"user\"") : std::string(word);
            i = j;
        } else {
            out.sql += c;
            ++i;
        }
    }
    return out;
}

// SQLSTATEs of a transaction the database gave up so that another could go on.
bool isConflict(const char *state)
{
    return state && (std::string_view(state) == "40001" || std::string_view(state) == "40P01");
}

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// A statement's SQL in PostgreSQL's form, kept by its connection; once
// prepared there, each run sends only its values, not its text to parse and plan.
struct PreparedSql
{
    Translated translated;
    std::string name;      // of the prepared statement on the connection
    bool prepared = false; // false again after a reconnect, which loses them
};

// Statements a connection keeps prepared; SQL beyond runs unprepared.
constexpr std::size_t kMostPrepared = 512;

class PostgresConnection : public Connection
{
public:
    explicit PostgresConnection(const std::string &address) : m_address(address), m_conn(connect(address))
    {
        if (!m_conn || PQstatus(m_conn) != CONNECTION_OK) {
            const std::string text = m_conn ? PQerrorMessage(m_conn) : "out of memory";
            PQfinish(m_conn);
            m_conn = nullptr;
            throw DatabaseError("cannot reach PostgreSQL at \"" + withoutPassword(address) +
                                "\": " + trimmed(text));
        }
        PQsetNoticeProcessor(
            m_conn, [](void *, const char *) {}, nullptr);
    }
    ~PostgresConnection() override { PQfinish(m_conn); }

    // A database that accepts the connection and never answers would hold the
    // caller for good: a time-out unless the address names its own
    // (connect_timeout=N), which wins as it comes later.
    static PGconn *connect(const std::string &address)
    {
        const char *const keys[] = {"connect_timeout", "dbname", nullptr};
        const char *const values[] = {kConnectTimeoutSeconds, address.c_str(), nullptr};
        return PQconnectdbParams(keys, values, 1);
    }

    Engine engine() const override { return Engine::Postgres; }
    std::string shownName() const override { return withoutPassword(m_address); }
    std::string sideFileBase() const override { return {}; }

    void exec(std::string_view sql) override { run(std::string(sql), {}, {}, true); }
    std::unique_ptr<StatementCore> prepare(std::string_view sql) override;
    void begin() override
    {
        run("BEGIN", {}, {});
        m_inTransaction = true;
    }
    void commit() override
    {
        Result result = run("COMMIT", {}, {});
        m_inTransaction = false;
        // A transaction that failed earlier ends in a rollback, reported as success.
        if (std::string_view(PQcmdStatus(result.get())) != "COMMIT") {
            throw DatabaseError("commit: the transaction was rolled back");
        }
        countCommit();
    }
    void rollback() noexcept override
    {
        if (m_inTransaction && PQstatus(m_conn) == CONNECTION_OK) {
            PQclear(PQexec(m_conn, "ROLLBACK"));
        }
        m_inTransaction = false;
    }
    // Repeatable read: one snapshot for every statement of the transaction.
    void beginRead() override
    {
        run("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {}, {});
        m_inTransaction = true;
    }
    void endRead() noexcept override
    {
        if (m_inTransaction && PQstatus(m_conn) == CONNECTION_OK) {
            PQclear(PQexec(m_conn, "COMMIT"));
        }
        m_inTransaction = false;
    }
    int changedRows() const override { return m_changed; }

    // The connection's form of `sql`, prepared at its first run; a fresh one
    // (never prepared) when the connection keeps too many already.
    std::shared_ptr<PreparedSql> preparedSql(std::string_view sql)
    {
        if (const auto found = m_prepared.find(sql); found != m_prepared.end()) {
            return found->second;
        }
        auto entry = std::make_shared<PreparedSql>(PreparedSql{translate(sql), {}, false});
        if (m_prepared.size() < kMostPrepared) {
            entry->name = "s" + std::to_string(m_prepared.size() + 1);
            m_prepared.emplace(std::string(sql), entry);
        }
        return entry;
    }

    std::string_view lockRows() const override { return " FOR UPDATE"; }
    std::string keyOrder(std::string_view key) const override
    {
        return "data_key_order(" + std::string(key) + "), " + std::string(key);
    }
    std::string_view schemaSql(const SchemaStep &step) const override
    {
        if (step.postgres.empty()) {
            throw DatabaseError("schema step " + std::to_string(step.version) + " has no PostgreSQL form");
        }
        return step.postgres;
    }
    void lockSchema() override { exec("SELECT pg_advisory_xact_lock(7301)"); }
    void lockName(std::string_view name) override
    {
        Statement(this, "SELECT pg_advisory_xact_lock(hashtextextended(?, 0))").bind(1, name).run();
    }
    // A session lock, released when the connection closes (or the process dies).
    bool holdAlone(std::string_view purpose) override
    {
        if (!tryAdvisoryLock("alone " + std::string(purpose))) {
            return false;
        }
        m_heldAlone.emplace_back(purpose);
        return true;
    }
    std::vector<std::string> tableNames() override
    {
        return firstColumn(
            this, "SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema() "
                  "AND table_type = 'BASE TABLE' ORDER BY table_name");
    }
    std::vector<std::string> columnNames(const std::string &table) override
    {
        return firstColumn(
            this,
            "SELECT column_name FROM information_schema.columns WHERE table_schema = current_schema() "
            "AND table_name = ? ORDER BY ordinal_position",
            table);
    }
    void renumberAfterCopy() override
    {
        Statement identities(this, "SELECT table_name, column_name FROM information_schema.columns "
                                   "WHERE table_schema = current_schema() AND is_identity = 'YES'");
        while (identities.step()) {
            const std::string table = identities.columnText(0);
            const std::string column = identities.columnText(1);
            exec("SELECT setval(pg_get_serial_sequence('" + table + "', '" + column + "'), coalesce(max(\"" +
                 column + "\"), 0) + 1, false) FROM \"" + table + "\"");
        }
    }
    void checkStorage() override;
    void checkSchemaChange() override;

    // Runs one statement; throws DatabaseError, RetryableError on a conflict.
    // A script (several statements, no parameters) goes as a simple query.
    Result run(const std::string &sql, const std::vector<std::optional<std::string>> &values,
               const std::vector<bool> &used, bool script = false)
    {
        reconnectIfDropped();
        const Parameters parameters(values, used);
        return checked(
            Result(script ? PQexec(m_conn, sql.c_str())
                          : PQexecParams(m_conn, sql.c_str(), parameters.count(), parameters.types.data(),
                                         parameters.pointers.data(), nullptr, nullptr, 0),
                   &PQclear));
    }

    // Runs a statement the connection keeps, preparing it first when it is not yet.
    Result run(PreparedSql &statement, const std::vector<std::optional<std::string>> &values)
    {
        if (statement.name.empty()) {
            return run(statement.translated.sql, values, statement.translated.used);
        }
        reconnectIfDropped();
        const Parameters parameters(values, statement.translated.used);
        if (!statement.prepared) {
            checked(Result(PQprepare(m_conn, statement.name.c_str(), statement.translated.sql.c_str(),
                                     parameters.count(), parameters.types.data()),
                           &PQclear));
            statement.prepared = true;
        }
        return checked(Result(PQexecPrepared(m_conn, statement.name.c_str(), parameters.count(),
                                             parameters.pointers.data(), nullptr, nullptr, 0),
                              &PQclear));
    }

private:
    // A statement's values as libpq takes them; a parameter the SQL leaves
    // out is typed as text, so that PostgreSQL need not guess its type.
    struct Parameters
    {
        Parameters(const std::vector<std::optional<std::string>> &values, const std::vector<bool> &used)
        {
            for (std::size_t i = 0; i < values.size(); ++i) {
                pointers.push_back(values[i] ? values[i]->c_str() : nullptr);
                types.push_back(i < used.size() && used[i] ? 0 : kTextType);
            }
        }
        int count() const { return static_cast<int>(pointers.size()); }

        std::vector<const char *> pointers;
        std::vector<unsigned> types;
    };

    // The result of a statement that succeeded; throws DatabaseError, or
    // RetryableError on a conflict.
    Result checked(Result result)
    {
        const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            const char *changed = PQcmdTuples(result.get());
            m_changed = changed && *changed ? std::atoi(changed) : 0;
            return result;
        }
        const std::string text =
            trimmed(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(m_conn));
        if (PQstatus(m_conn) != CONNECTION_OK) {
            m_inTransaction = false;
            throw DatabaseError("lost the connection to PostgreSQL: " + text);
        }
        if (result && isConflict(PQresultErrorField(result.get(), PG_DIAG_SQLSTATE))) {
            throw RetryableError(text);
        }
        throw DatabaseError(text);
    }

    static std::string trimmed(std::string text)
    {
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
            text.pop_back();
        }
        return text;
    }

    // Between transactions a dropped connection (the database restarted) is
    // noticed by reading what waits on it, and opened again.
    void reconnectIfDropped()
    {
        if (m_inTransaction) {
            return; // the transaction is lost with it: the statement fails
        }
        if (!dropped()) {
            return;
        }
        PQreset(m_conn);
        // The prepared statements went with the old connection.
        for (auto &[sql, statement] : m_prepared) {
            statement->prepared = false;
        }
        if (PQstatus(m_conn) != CONNECTION_OK) {
            throw DatabaseError("PostgreSQL is not reachable: " + trimmed(PQerrorMessage(m_conn)));
        }
        // The session's locks went with the old connection.
        for (const auto &purpose : m_heldAlone) {
            if (!tryAdvisoryLock("alone " + purpose)) {
                throw DatabaseError("another process holds \"" + purpose +
                                    "\" since the connection to PostgreSQL was lost");
            }
        }
    }

    bool tryAdvisoryLock(const std::string &name)
    {
        Statement held(this,
                       "SELECT CASE WHEN pg_try_advisory_lock(hashtextextended(?, 0)) THEN 1 ELSE 0 END");
        held.bind(1, name);
        return held.step() && held.columnInt(0) == 1;
    }

    // An idle connection receives nothing but the database's goodbye (and
    // notices): whatever is waiting is read, up to the end of the connection.
    bool dropped()
    {
        pollfd waiting{PQsocket(m_conn), POLLIN, 0};
        while (PQstatus(m_conn) == CONNECTION_OK && ::poll(&waiting, 1, 0) > 0) {
            if (PQconsumeInput(m_conn) == 0 || (waiting.revents & (POLLHUP | POLLERR)) != 0) {
                return true;
            }
        }
        return PQstatus(m_conn) != CONNECTION_OK;
    }

    std::string m_address;
    PGconn *m_conn;
    bool m_inTransaction = false;
    int m_changed = 0;
    std::vector<std::string> m_heldAlone; // purposes of holdAlone, taken again after a reconnect
    std::map<std::string, std::shared_ptr<PreparedSql>, std::less<>> m_prepared; // by the routines' SQL
};

class PostgresStatement : public StatementCore
{
public:
    PostgresStatement(PostgresConnection &connection, std::string_view sql)
        : m_connection(connection), m_sql(connection.preparedSql(sql)),
          m_values(m_sql->translated.used.size())
    {}

    void bind(int index, std::int64_t value) override { slot(index) = std::to_string(value); }
    void bind(int index, std::string_view value) override { slot(index) = std::string(value); }
    void bind(int index, double value) override
    {
        char text[32];
        std::snprintf(text, sizeof text, "%.17g", value);
        slot(index) = text;
    }
    void bindNull(int index) override { slot(index) = std::nullopt; }

    bool step() override
    {
        if (!m_result) {
            m_result = m_connection.run(*m_sql, m_values);
            m_row = -1;
        }
        ++m_row;
        return m_row < PQntuples(m_result.get());
    }
    void reset() override
    {
        m_result.reset();
        std::fill(m_values.begin(), m_values.end(), std::nullopt);
    }
    int columnCount() const override { return m_result ? PQnfields(m_result.get()) : 0; }
    std::int64_t columnInt(int column) const override
    {
        const char *text = value(column);
        if (*text == 't' || *text == 'f') { // a comparison read as a number, as SQLite gives it
            return *text == 't' ? 1 : 0;
        }
        return std::strtoll(text, nullptr, 10);
    }
    double columnDouble(int column) const override { return std::strtod(value(column), nullptr); }
    std::string columnText(int column) const override { return value(column); }
    bool columnIsNull(int column) const override { return PQgetisnull(m_result.get(), m_row, column) == 1; }

private:
    std::optional<std::string> &slot(int index)
    {
        if (index < 1 || index > static_cast<int>(m_values.size())) {
            throw DatabaseError("bind: parameter " + std::to_string(index) + " is not in the statement");
        }
        return m_values[static_cast<std::size_t>(index - 1)];
    }
    const char *value(int column) const
    {
        if (!m_result || m_row < 0 || m_row >= PQntuples(m_result.get())) {
            return "";
        }
        return PQgetvalue(m_result.get(), m_row, column);
    }

    PostgresConnection &m_connection;
    std::shared_ptr<PreparedSql> m_sql; // the connection's, or this statement's alone beyond its cap
    std::vector<std::optional<std::string>> m_values;
    Result m_result{nullptr, &PQclear};
    int m_row = -1;
};

std::unique_ptr<StatementCore> PostgresConnection::prepare(std::string_view sql)
{
    return std::make_unique<PostgresStatement>(*this, sql);
}

// A standby, an old server or a role that cannot write are refused before
// any link is served, with what to change.
void PostgresConnection::checkStorage()
{
    const std::string where = "PostgreSQL database \"" + shownName() + "\"";
    Statement state(this, "SELECT pg_is_in_recovery(), current_setting('transaction_read_only'), "
                          "current_setting('server_version_num')::int, current_setting('server_encoding')");
    state.step();
    if (state.columnInt(0) != 0) {
        throw DatabaseError(where + " is a standby and cannot be written; point the server at the primary");
    }
    if (state.columnText(1) == "on") {
        throw DatabaseError(where + " opens read-only transactions (default_transaction_read_only)");
    }
    if (state.columnInt(2) < 130000) {
        throw DatabaseError(where + " runs a server older than PostgreSQL 13");
    }
    if (state.columnText(3) != "UTF8") {
        throw DatabaseError(where + " is encoded " + state.columnText(3) +
                            "; create it with ENCODING 'UTF8'");
    }
    // The rights the server uses on each of its tables (the audit is never
    // deleted from, so a site may keep it append-only), and the numbering.
    Statement table(
        this, "SELECT c.relname, p.privilege, current_user, current_schema() FROM pg_class c "
              "JOIN pg_namespace n ON n.oid = c.relnamespace "
              "CROSS JOIN (VALUES ('SELECT'), ('INSERT'), ('UPDATE'), ('DELETE')) AS p(privilege) "
              "WHERE n.nspname = current_schema() AND c.relkind IN ('r', 'p') "
              "AND NOT (c.relname IN ('audit', 'schema_version') AND p.privilege = 'DELETE') "
              "AND NOT has_table_privilege(c.oid, p.privilege) ORDER BY c.relname, p.privilege LIMIT 1");
    if (table.step()) {
        const std::string role = table.columnText(2);
        throw DatabaseError(where + ": role \"" + role + "\" lacks " + table.columnText(1) + " on table " +
                            table.columnText(0) +
                            "; grant it: GRANT SELECT, INSERT, UPDATE, DELETE ON ALL "
                            "TABLES IN SCHEMA " +
                            table.columnText(3) + " TO " + role);
    }
    Statement sequence(this,
                       "SELECT c.relname, current_user, current_schema() FROM pg_class c "
                       "JOIN pg_namespace n ON n.oid = c.relnamespace "
                       "WHERE n.nspname = current_schema() AND c.relkind = 'S' "
                       "AND CASE WHEN c.relkind = 'S' THEN NOT has_sequence_privilege(c.oid, 'USAGE') END "
                       "ORDER BY c.relname LIMIT 1");
    if (sequence.step()) {
        const std::string role = sequence.columnText(1);
        throw DatabaseError(where + ": role \"" + role + "\" lacks USAGE on sequence " +
                            sequence.columnText(0) +
                            " (numbering new rows); grant it: GRANT USAGE ON ALL SEQUENCES IN SCHEMA " +
                            sequence.columnText(2) + " TO " + role);
    }
}

void PostgresConnection::checkSchemaChange()
{
    Statement rights(this,
                     "SELECT current_user, coalesce(current_schema(), ''), "
                     "current_schema() IS NOT NULL AND has_schema_privilege(current_schema(), 'CREATE')");
    rights.step();
    const std::string role = rights.columnText(0);
    const std::string schema = rights.columnText(1);
    if (schema.empty()) {
        throw DatabaseError("PostgreSQL database \"" + shownName() +
                            "\": no schema of the search_path exists for role \"" + role +
                            "\"; create one or set search_path");
    }
    if (rights.columnInt(2) == 0) {
        throw DatabaseError("PostgreSQL database \"" + shownName() +
                            "\" needs its tables created or updated, and role \"" + role +
                            "\" may not create tables in schema " + schema +
                            "; run the server once as the schema's owner, or: GRANT CREATE ON SCHEMA " +
                            schema + " TO " + role);
    }
}

} // namespace

std::unique_ptr<Connection> openPostgres(const std::string &address)
{
    return std::make_unique<PostgresConnection>(address);
}

} // namespace server
