/*
 * Copies one database's rows into another, engine to engine, with the target's part held in a
 * single transaction. Both sides are first migrated to the same modules, then the source's table
 * names are put in an order that suits foreign keys. The target is checked for existing data,
 * emptied in reverse order and filled table by table. Any early return or exception before the
 * commit rolls the target's rows back, while the migrations have already been committed.
 */
#include "server/core/copy.h"

#include <algorithm>

namespace server {

namespace {

// Tables others point at come first; the rest follow by name.
std::vector<std::string> copyOrder(const std::vector<std::string> &tables)
{
    // These three are referenced by other tables' foreign keys, so their rows must be in first.
    // Tables audit, options, user_options, users come out as users, options, audit, user_options.
    const std::vector<std::string> parents = {"users", "divisions", "options"};
    const auto has = [](const std::vector<std::string> &list, const std::string &name) {
        return std::find(list.begin(), list.end(), name) != list.end();
    };
    std::vector<std::string> order;
    for (const auto &parent : parents) {
        if (has(tables, parent)) {
            order.push_back(parent);
        }
    }
    for (const auto &table : tables) {
        // The target's own migrations have already written its versions, so that table is neither
        // emptied nor copied.
        if (!has(parents, table) && table != "schema_version") {
            order.push_back(table);
        }
    }
    return order;
}

std::int64_t rowCount(Connection *db, const std::string &table)
{
    // A count without GROUP BY yields exactly one row, even for an empty table, so the result of
    // step() needs no test.
    Statement count(db, "SELECT count(*) FROM \"" + table + "\"");
    count.step();
    return count.columnInt(0);
}

std::string joined(const std::vector<std::string> &names, const std::string &each)
{
    std::string text;
    for (const auto &name : names) {
        // With an empty `each` the names themselves are listed; otherwise `each` stands in for
        // every name, so two columns and "?" give "?, ?".
        text += (text.empty() ? "" : ", ") + (each.empty() ? name : each);
    }
    return text;
}

// Moves one table's rows; rows the target made itself meanwhile (index keys a
// trigger derives from the users) are kept once.
void copyTable(Connection *source, Connection *target, const std::string &table)
{
    const std::vector<std::string> columns = source->columnNames(table);
    Statement read(source, "SELECT " + joined(columns, "") + " FROM \"" + table + "\"");
    // Both column lists come from the source in one order, which is why column i binds to
    // parameter i + 1.
    Statement write(target, "INSERT INTO " + table + "(" + joined(columns, "") + ") VALUES(" +
                                joined(columns, "?") + ") ON CONFLICT DO NOTHING");
    while (read.step()) {
        write.reset();
        for (int i = 0; i < static_cast<int>(columns.size()); ++i) {
            // Values travel as text, so NULL needs its own path to stay NULL.
            if (read.columnIsNull(i)) {
                write.bindNull(i + 1);
            } else {
                write.bind(i + 1, read.columnText(i));
            }
        }
        write.run();
    }
}

} // namespace

int copyDatabase(const std::string &from, const std::string &to, const std::vector<SchemaModule> &modules,
                 std::ostream &out, std::ostream &err)
{
    if (from.empty() || to.empty() || from == to) {
        err << "usage: admin copy --from FILE --to postgresql://...\n";
        return 1;
    }
    Database source = Database::open(from, Database::Mode::ReadWrite);
    Database target = Database::open(to);
    // This may change the source too, so that its tables and columns match the target's.
    for (const auto &module : modules) {
        migrate(source.handle(), module);
        migrate(target.handle(), module);
    }
    const std::vector<std::string> tables = copyOrder(source.handle()->tableNames());
    Transaction transaction(target.handle());
    for (const char *table : {"users", "audit", "data_entries"}) {
        // A table missing from the list is skipped before it is counted, since a query on it would
        // throw.
        if (std::find(tables.begin(), tables.end(), table) != tables.end() &&
            rowCount(target.handle(), table) > 0) {
            err << "copy: " << target.handle()->shownName() << " already holds " << table
                << "; copy into a new, empty database\n";
            return 1;
        }
    }
    // Going backwards removes referencing rows before the users, divisions and options they point
    // to.
    for (auto it = tables.rbegin(); it != tables.rend(); ++it) {
        Statement(target.handle(), "DELETE FROM \"" + *it + "\"").run();
    }
    bool matched = true;
    for (const auto &table : tables) {
        copyTable(source.handle(), target.handle(), table);
        // A row skipped by ON CONFLICT DO NOTHING raises no error; comparing counts is what
        // reveals it. The loop goes on after a mismatch so that each table gets its line of
        // output.
        const std::int64_t had = rowCount(source.handle(), table);
        const std::int64_t has = rowCount(target.handle(), table);
        out << table << ": " << had << " rows"
            << (had == has ? "" : ", but " + std::to_string(has) + " copied") << "\n";
        matched = matched && had == has;
    }
    if (!matched) {
        err << "copy: the counts differ; nothing was kept\n";
        return 1;
    }
    for (const auto &module : modules) {
        // The hook is empty by default, and calling an empty std::function throws.
        if (module.afterCopy) {
            module.afterCopy(target.handle());
        }
    }
    target.handle()->renumberAfterCopy();
    transaction.commit();
    out << "copied " << tables.size() << " tables from " << source.handle()->shownName() << " to "
        << target.handle()->shownName() << "\n";
    return 0;
}

} // namespace server
