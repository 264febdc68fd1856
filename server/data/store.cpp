/*
 * Reads and writes the entries of dictionary-defined files through SQL. A generic file keeps its
 * entries, values and text lines in the shared data_ tables, while another file is read from its
 * own table through a column map; the write methods touch only the shared tables. Writing values
 * and indexing them are separate steps: after addEntry() and setValue(), the caller runs
 * reindex(), which has keyFor() derive each key from the values then stored, and walk() pages
 * through the result. The methods share one cache of prepared statements, so a statement is in use
 * by one caller at a time.
 */
#include "server/data/store.h"

#include "server/data/data_text.h"
#include "server/data/field_values.h"

#include <algorithm>
#include <cctype>

namespace server::data {

namespace {

bool isNumberKey(const IndexDef &index)
{
    return index.rule == KeyRule::Number;
}

// Binds an index key in the type the index stores it.
void bindKey(server::Statement &statement, int position, const IndexDef &index, const std::string &key)
{
    // An integer bind lets a numeric key compare as a number; as text, "10" would sort before "9".
    // Text that is no entry number is bound as it stands, so stoll never sees it.
    if (isNumberKey(index) && isEntryNumber(key)) {
        statement.bind(position, static_cast<std::int64_t>(std::stoll(key)));
    } else {
        statement.bind(position, key);
    }
}

// Punctuation is dropped before counting: "000-12-3456" gives "3456", while "12-3" has only three
// digits and gives an empty string, which keyFor() takes to mean no key.
std::string lastFourDigits(const std::string &ssn)
{
    std::string digits;
    for (char c : ssn) {
        if (std::isdigit(static_cast<unsigned char>(c))) {
            digits += c;
        }
    }
    return digits.size() >= 4 ? digits.substr(digits.size() - 4) : std::string();
}

// "a, b" sorted backwards: "a DESC, b DESC".
std::string descending(const std::string &order)
{
    // DESC applies only to the term it follows, so each term needs its own. Terms are split at
    // every ", ", so a term must not contain that sequence itself, as a function call with two
    // arguments would.
    std::string result;
    std::size_t start = 0;
    while (start <= order.size()) {
        const std::size_t comma = order.find(", ", start);
        const std::size_t end = comma == std::string::npos ? order.size() : comma;
        result += (result.empty() ? "" : ", ") + order.substr(start, end - start) + " DESC";
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 2;
    }
    return result;
}

} // namespace

// The SQL text is the cache key, so values belong in parameters, not in the text. Asking for the
// same text again resets the statement and hands back the same object, ending any read still in
// progress on it. Finish stepping through a result before calling anything that may use the same
// SQL.
server::Statement &Store::statement(std::string_view sql)
{
    if (const auto found = m_statements.find(sql); found != m_statements.end()) {
        found->second->reset();
        return *found->second;
    }
    auto &slot = m_statements[std::string(sql)];
    // The map holds pointers, so a reference handed out earlier stays valid when later statements
    // are added.
    slot = std::make_unique<server::Statement>(m_db, sql);
    return *slot;
}

bool Store::entryExists(const FileDef &file, std::int64_t ien)
{
    // A generic entry exists through its data_entries row alone, even when it has no values.
    if (file.generic()) {
        return statement("SELECT 1 FROM data_entries WHERE file = ? AND ien = ?")
            .bindAll(file.number, ien)
            .step();
    }
    return statement("SELECT 1 FROM " + file.table.table + " WHERE ien = ?").bind(1, ien).step();
}

std::vector<std::int64_t> Store::entriesNamed(const FileDef &file, std::string_view name)
{
    std::vector<std::int64_t> found;
    // Index keys are stored in upper case, so the name is folded the same way before the lookup. A
    // file with its own table and no "B" index is searched through the .01 column instead, folded
    // by SQL. Both ways return every match in ascending entry number, and an empty list when there
    // is none.
    if (file.generic() || findIndex(file, "B")) {
        auto &query =
            statement("SELECT ien FROM data_index WHERE file = ? AND idx = 'B' AND key = ? ORDER BY ien");
        query.bindAll(file.number, upperText(name));
        while (query.step()) {
            found.push_back(query.columnInt(0));
        }
        return found;
    }
    auto &query = statement("SELECT ien FROM " + file.table.table + " WHERE upper(" +
                            file.table.columns.at(".01") + ") = ? ORDER BY ien");
    query.bind(1, upperText(name));
    while (query.step()) {
        found.push_back(query.columnInt(0));
    }
    return found;
}

std::string Store::entryName(const FileDef &file, std::int64_t ien)
{
    // Relies on the file defining a .01 field. The store is passed along because the external form
    // can depend on another entry, as with a pointer.
    const FieldDef *name = findField(file, ".01");
    return externalValue(*name, value(file, ien, *name), *this);
}

std::string Store::value(const FileDef &file, std::int64_t ien, const FieldDef &field)
{
    // An empty string stands for a missing entry, a missing value, a NULL column and a field that
    // has no column. Callers that must tell a missing entry apart use entryExists() or
    // entryValues().
    if (file.generic()) {
        auto &query = statement("SELECT value FROM data_values WHERE file = ? AND ien = ? AND field = ?");
        query.bindAll(file.number, ien, field.number);
        return query.step() ? query.columnText(0) : std::string();
    }
    const auto column = file.table.columns.find(field.number);
    if (column == file.table.columns.end()) {
        return {};
    }
    auto &query = statement("SELECT " + column->second + " FROM " + file.table.table + " WHERE ien = ?");
    query.bind(1, ien);
    return query.step() && !query.columnIsNull(0) ? query.columnText(0) : std::string();
}

std::map<std::string, std::string> Store::values(const FileDef &file, std::int64_t ien)
{
    std::map<std::string, std::string> result;
    // The two kinds of file differ here: a file with its own table yields every defined field,
    // blank ones included, while a generic file yields only the fields that have a stored value.
    if (!file.generic()) {
        for (const auto &field : file.fields) {
            result[field.number] = value(file, ien, field);
        }
        return result;
    }
    auto &query = statement("SELECT field, value FROM data_values WHERE file = ? AND ien = ?");
    query.bindAll(file.number, ien);
    while (query.step()) {
        result[query.columnText(0)] = query.columnText(1);
    }
    return result;
}

std::optional<std::map<std::string, std::string>> Store::entryValues(const FileDef &file, std::int64_t ien)
{
    if (!file.generic()) {
        // The existence test has to come first, because values() would return a map of blanks for
        // an entry that isn't there.
        return entryExists(file, ien) ? std::optional(values(file, ien)) : std::nullopt;
    }
    // One row of NULLs for an entry without values; no row when there is no entry.
    auto &query = statement("SELECT v.field, v.value FROM data_entries e LEFT JOIN data_values v "
                            "ON v.file = e.file AND v.ien = e.ien WHERE e.file = ? AND e.ien = ?");
    query.bindAll(file.number, ien);
    std::optional<std::map<std::string, std::string>> result;
    while (query.step()) {
        // The first row creates the map even if its field is NULL, so an entry without values
        // gives an empty map and a missing entry gives nullopt.
        auto &found = result ? *result : result.emplace();
        if (!query.columnIsNull(0)) {
            found[query.columnText(0)] = query.columnText(1);
        }
    }
    return result;
}

std::map<std::int64_t, std::map<std::string, std::string>>
Store::valuesOf(const FileDef &file, const std::vector<std::int64_t> &iens)
{
    std::map<std::int64_t, std::map<std::string, std::string>> result;
    if (!file.generic()) {
        // Each requested number gets a map here, whereas a generic entry without values is left
        // out of the result below.
        for (const std::int64_t ien : iens) {
            result[ien] = values(file, ien);
        }
        return result;
    }
    // One statement of a fixed width, so that it is prepared once; the last
    // chunk repeats its last entry in the slots it leaves.
    constexpr std::size_t kChunk = 64;
    static const std::string sql = [] {
        std::string text = "SELECT ien, field, value FROM data_values WHERE file = ? AND ien IN (?";
        for (std::size_t i = 1; i < kChunk; ++i) {
            text += ", ?";
        }
        return text + ")";
    }();
    for (std::size_t start = 0; start < iens.size(); start += kChunk) {
        auto &query = statement(sql);
        query.bind(1, file.number);
        for (std::size_t i = 0; i < kChunk; ++i) {
            // Slot 1 holds the file, so entries start at slot 2. With 100 entries the second round
            // starts at 64: slots for i = 0 to 35 take entries 64 to 99, and the rest repeat entry
            // 99. Repeats inside IN add no rows. An empty list never enters the outer loop, so
            // size() - 1 cannot wrap.
            query.bind(static_cast<int>(i + 2), iens[std::min(start + i, iens.size() - 1)]);
        }
        while (query.step()) {
            result[query.columnInt(0)][query.columnText(1)] = query.columnText(2);
        }
    }
    return result;
}

std::vector<std::string> Store::wordProcessing(const FileDef &file, std::int64_t ien, const FieldDef &field)
{
    std::vector<std::string> lines;
    auto &query =
        statement("SELECT text FROM data_wp WHERE file = ? AND ien = ? AND field = ? ORDER BY line");
    query.bindAll(file.number, ien, field.number);
    while (query.step()) {
        lines.push_back(query.columnText(0));
    }
    return lines;
}

void Store::lockEntry(const FileDef &file, std::int64_t ien)
{
    // The row is selected for its lock, not its content. Nothing is reported when the entry
    // doesn't exist, and a file with its own table is not locked here.
    if (file.generic()) {
        statement("SELECT 1 FROM data_entries WHERE file = ? AND ien = ?" + std::string(m_db->lockRows()))
            .bindAll(file.number, ien)
            .run();
    }
}

std::int64_t Store::addEntry(const FileDef &file, std::int64_t requested)
{
    // The file's counter row is held to the end of the transaction, so that
    // servers sharing the database never hand out one number twice.
    statement("INSERT INTO data_counters(file, last) VALUES(?, 0) ON CONFLICT DO NOTHING")
        .bind(1, file.number)
        .run();
    auto &counter =
        statement("SELECT last FROM data_counters WHERE file = ?" + std::string(m_db->lockRows()));
    counter.bind(1, file.number).step();
    const std::int64_t counted = counter.columnInt(0);
    auto &newest = statement("SELECT coalesce(max(ien), 0) FROM data_entries WHERE file = ?");
    newest.bind(1, file.number).step();
    // Taking the larger of the two covers entries added without the counter as well as deleted
    // ones. Counter 7 with highest entry 12 gives 13; counter 12 with highest entry 9 also gives
    // 13, so a deleted number isn't handed out again.
    const std::int64_t highest = std::max(counted, newest.columnInt(0));
    const std::int64_t ien = requested > 0 ? requested : highest + 1;
    statement("INSERT INTO data_entries(file, ien) VALUES(?, ?)").bindAll(file.number, ien).run();
    // A requested number below the highest leaves the counter where it was: asking for 5 when 12
    // is highest stores 12. Asking for 20 moves it to 20.
    statement("UPDATE data_counters SET last = ? WHERE file = ?")
        .bindAll(std::max(ien, highest), file.number)
        .run();
    return ien;
}

void Store::setValue(const FileDef &file, std::int64_t ien, const FieldDef &field,
                     const std::string &internal)
{
    // Blank values are not stored, which matches value() reading a missing row as empty. Index
    // keys are untouched here, so reindex() must follow once the entry's values are set.
    if (internal.empty()) {
        statement("DELETE FROM data_values WHERE file = ? AND ien = ? AND field = ?")
            .bindAll(file.number, ien, field.number)
            .run();
        return;
    }
    statement("INSERT INTO data_values(file, ien, field, value) VALUES(?, ?, ?, ?) "
              "ON CONFLICT(file, ien, field) DO UPDATE SET value = excluded.value")
        .bindAll(file.number, ien, field.number, internal)
        .run();
}

void Store::setWordProcessing(const FileDef &file, std::int64_t ien, const FieldDef &field,
                              const std::vector<std::string> &lines)
{
    // The old text goes first, so a shorter one leaves no trailing lines behind and an empty list
    // clears the field. Lines are numbered from 1, the order wordProcessing() reads them back in.
    statement("DELETE FROM data_wp WHERE file = ? AND ien = ? AND field = ?")
        .bindAll(file.number, ien, field.number)
        .run();
    std::int64_t number = 0;
    for (const auto &line : lines) {
        statement("INSERT INTO data_wp(file, ien, field, line, text) VALUES(?, ?, ?, ?, ?)")
            .bindAll(file.number, ien, field.number, ++number, line)
            .run();
    }
}

void Store::deleteEntry(const FileDef &file, std::int64_t ien)
{
    // The entry's own row goes last, after the rows that depend on it. The counter is left alone,
    // which keeps addEntry() from assigning the number anew by itself.
    for (const char *table : {"data_values", "data_wp", "data_index", "data_entries"}) {
        statement(std::string("DELETE FROM ") + table + " WHERE file = ? AND ien = ?")
            .bindAll(file.number, ien)
            .run();
    }
}

std::optional<std::string> Store::keyFor(const FileDef &file, const IndexDef &index, std::int64_t ien)
{
    const FieldDef *field = findField(file, index.field);
    std::string text = value(file, ien, *field);
    // No value means no key, so the entry is simply absent from that index.
    if (text.empty()) {
        return std::nullopt;
    }
    switch (index.rule) {
    case KeyRule::UpperText:
        return upperText(text);
    case KeyRule::RawText:
        return text;
    case KeyRule::Number:
        return isEntryNumber(text) ? std::optional(text) : std::nullopt;
    case KeyRule::InitialLastFour: {
        // The key joins two fields: "smith,ann" with "000-12-3456" gives "S3456". With fewer than
        // four digits there is no key.
        const std::string lastFour = lastFourDigits(value(file, ien, *findField(file, index.extraField)));
        if (lastFour.empty()) {
            return std::nullopt;
        }
        return upperText(text.substr(0, 1)) + lastFour;
    }
    case KeyRule::PointedName: {
        const FileDef *target = findFile(field->pointerFile);
        if (!isEntryNumber(text)) {
            return std::nullopt;
        }
        // The key is a copy of the target's name as it stands now, in upper case; the pointing
        // entry's own value is only the number.
        const std::string name = entryName(*target, std::stoll(text));
        return name.empty() ? std::nullopt : std::optional(upperText(name));
    }
    }
    return std::nullopt;
}

void Store::reindex(const FileDef &file, std::int64_t ien)
{
    // Clearing every old key first keeps a changed value from leaving the entry under its former
    // key as well.
    statement("DELETE FROM data_index WHERE file = ? AND ien = ?").bindAll(file.number, ien).run();
    for (const auto &index : file.indexes) {
        if (index.maintainedBySql) {
            continue;
        }
        if (const auto key = keyFor(file, index, ien)) {
            auto &insert = statement(
                "INSERT INTO data_index(file, idx, key, ien) VALUES(?, ?, ?, ?) ON CONFLICT DO NOTHING");
            insert.bindAll(file.number, index.name);
            // The key is bound apart from the others because its type depends on the index rule.
            bindKey(insert, 3, index, *key);
            insert.bind(4, ien).run();
        }
    }
}

std::string Store::indexValue(const FileDef &file, const IndexDef &index, std::int64_t ien, bool internal)
{
    const FieldDef *field = findField(file, index.field);
    // The internal form is the stored key, or empty if the entry has none. An initial-and-digits
    // key is built from two fields, so no single field could show it and the key serves for both
    // forms.
    if (internal || index.rule == KeyRule::InitialLastFour) {
        return keyFor(file, index, ien).value_or(std::string());
    }
    // A pointer index shows the name of the entry pointed at.
    return externalValue(*field, value(file, ien, *field), *this);
}

std::vector<IndexEntry> Store::walk(const IndexWalk &walk)
{
    const bool back = walk.backwards;
    // The same ordering expression is applied to the column and to the start key, so that the
    // comparison and the sort agree; otherwise paging could skip or repeat rows.
    const std::string order = m_db->keyOrder("key");
    const std::string from = m_db->keyOrder("?3");
    std::string sql = "SELECT key, ien FROM data_index WHERE file = ?1 AND idx = ?2";
    // With both parts given, the walk resumes just past one entry; with the key alone, it passes
    // over all entries under that key. From (A,1), (A,2), (B,3), starting at A and 1 gives (A,2)
    // next, while starting at A gives (B,3). An entry number without a key has no effect.
    if (walk.fromKey && walk.fromIen) {
        sql += back ? " AND (" + order + ", ien) < (" + from + ", ?4)"
                    : " AND (" + order + ", ien) > (" + from + ", ?4)";
    } else if (walk.fromKey) {
        sql += back ? " AND (" + order + ") < (" + from + ")" : " AND (" + order + ") > (" + from + ")";
    }
    if (!walk.prefix.empty()) {
        sql += " AND key >= ?5 AND key < ?6";
    }
    if (walk.exactKey) {
        sql += " AND key = ?7";
    }
    if (walk.filter.kind == EntryFilter::Kind::EntryIs) {
        sql += " AND ien = ?8";
    } else if (walk.filter.kind == EntryFilter::Kind::FieldEquals) {
        sql += " AND EXISTS (SELECT 1 FROM data_values v WHERE v.file = ?1 AND v.ien = data_index.ien"
               " AND v.field = ?9 AND v.value = ?10)";
    }
    // The entry number breaks ties between equal keys and must run in the same direction as the
    // key, since the start condition compares them together.
    sql += back ? " ORDER BY " + descending(order) + ", ien DESC LIMIT ?11"
                : " ORDER BY " + order + ", ien LIMIT ?11";

    auto &query = statement(sql);
    // All slots are bound whichever clauses were added. The fixed numbers keep each position the
    // same in every form of the query, and ?11 is always in the text.
    query.bindAll(walk.file->number, walk.index->name);
    bindKey(query, 3, *walk.index, walk.fromKey.value_or(std::string()));
    query.bind(4, walk.fromIen.value_or(0));
    // The highest character there is, so that the bound is valid text for either engine.
    query.bind(5, walk.prefix).bind(6, walk.prefix + "\xf4\x8f\xbf\xbf");
    bindKey(query, 7, *walk.index, walk.exactKey.value_or(std::string()));
    query.bind(8, walk.filter.ien).bind(9, walk.filter.field).bind(10, walk.filter.text);
    query.bind(11, walk.limit);
    // Rows are copied out in full before returning, so the caller can use the store, even for
    // another walk, while going through them.
    std::vector<IndexEntry> entries;
    while (query.step()) {
        entries.push_back({query.columnText(0), query.columnInt(1)});
    }
    return entries;
}

} // namespace server::data
