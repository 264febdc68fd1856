// The entries of every file, in SQLite: a generic store for the files this
// module owns (entries, field values, word-processing lines, index keys) and
// read access to the tables the core owns (users, divisions).
#pragma once

#include "server/data/data_text.h"
#include "server/data/dictionary.h"
#include "server/data/field_values.h"

#include "server/core/database.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server::data {

// One index entry as a list walks it.
struct IndexEntry
{
    std::string key; // as text (numbers in decimal)
    std::int64_t ien = 0;
};

// A condition every listed entry must meet (a recognised screen).
struct EntryFilter
{
    enum class Kind
    {
        None,
        EntryIs,     // ien == value
        FieldEquals, // the entry's field `field` == text
    };
    Kind kind = Kind::None;
    std::int64_t ien = 0;
    std::string field;
    std::string text;
};

// Where a walk starts and how far it goes.
struct IndexWalk
{
    const FileDef *file = nullptr;
    const IndexDef *index = nullptr;
    bool backwards = false;
    std::optional<std::string> fromKey;  // continue after this key ...
    std::optional<std::int64_t> fromIen; // ... and this entry of it
    std::string prefix;                  // keys must start with it (text indexes)
    std::optional<std::string> exactKey; // keys must equal it
    EntryFilter filter;
    int limit = 100;

    static IndexWalk over(const FileDef *file, const IndexDef *index)
    {
        IndexWalk walk;
        walk.file = file;
        walk.index = index;
        return walk;
    }
};

class Store : public EntryLookup
{
public:
    explicit Store(server::Connection *db) : m_db(db) {}

    server::Connection *db() const { return m_db; }

    // EntryLookup
    bool entryExists(const FileDef &file, std::int64_t ien) override;
    std::vector<std::int64_t> entriesNamed(const FileDef &file, std::string_view name) override;
    std::string entryName(const FileDef &file, std::int64_t ien) override;

    // The internal value of a field; empty when it has none.
    std::string value(const FileDef &file, std::int64_t ien, const FieldDef &field);
    // Every stored value of an entry, field number -> internal value.
    std::map<std::string, std::string> values(const FileDef &file, std::int64_t ien);
    // The same, in one look when the file is generic; nothing when there is no such entry.
    std::optional<std::map<std::string, std::string>> entryValues(const FileDef &file, std::int64_t ien);
    // The values of several entries, by entry number, in a few looks.
    std::map<std::int64_t, std::map<std::string, std::string>>
    valuesOf(const FileDef &file, const std::vector<std::int64_t> &iens);
    std::vector<std::string> wordProcessing(const FileDef &file, std::int64_t ien, const FieldDef &field);

    // Inside the caller's transaction: holds an entry until the transaction
    // ends, so that another server filing the same entry waits for it.
    void lockEntry(const FileDef &file, std::int64_t ien);

    // Writing (generic files only). The caller holds the transaction.
    // A requested number must be free; 0 asks for the next one.
    std::int64_t addEntry(const FileDef &file, std::int64_t requested);
    void setValue(const FileDef &file, std::int64_t ien, const FieldDef &field, const std::string &internal);
    void setWordProcessing(const FileDef &file, std::int64_t ien, const FieldDef &field,
                           const std::vector<std::string> &lines);
    void deleteEntry(const FileDef &file, std::int64_t ien);
    // Recomputes the index keys of one entry from its values.
    void reindex(const FileDef &file, std::int64_t ien);

    // One page of an index walk, at most walk.limit entries (the caller asks
    // for one more to learn whether more follow).
    std::vector<IndexEntry> walk(const IndexWalk &walk);

    // The value an index holds for an entry: the key itself (internal) or the
    // form a user reads (external).
    std::string indexValue(const FileDef &file, const IndexDef &index, std::int64_t ien, bool internal);

private:
    std::optional<std::string> keyFor(const FileDef &file, const IndexDef &index, std::int64_t ien);
    // A prepared statement kept for the life of the store, reset for reuse.
    server::Statement &statement(std::string_view sql);

    server::Connection *m_db;
    std::map<std::string, std::unique_ptr<server::Statement>, std::less<>> m_statements;
};

} // namespace server::data
