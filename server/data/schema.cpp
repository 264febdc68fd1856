// The data module's tables. Index keys have no declared type, so numeric keys
// (patient numbers) sort as numbers and name keys as text.
#include "server/data/data_routines.h"

namespace server {

namespace {

// Creates the module's tables, fills the index of file 200 from the existing users and adds
// triggers that keep it current. The WITHOUT ROWID tables are stored in primary key order, so one
// index can be read in key order; data_index_entry serves the other direction, from an entry to
// its keys. A user change removes all of that user's rows before adding new ones: if user 7 loses
// the initials, the old B and C rows go and just B returns. Blank or null initials get no C row.
constexpr std::string_view kDataSchemaV1 = R"sql(
CREATE TABLE data_entries(
    file TEXT NOT NULL,
    ien INTEGER NOT NULL,
    PRIMARY KEY(file, ien)
) WITHOUT ROWID;
CREATE TABLE data_counters(
    file TEXT PRIMARY KEY,
    last INTEGER NOT NULL
);
CREATE TABLE data_values(
    file TEXT NOT NULL,
    ien INTEGER NOT NULL,
    field TEXT NOT NULL,
    value TEXT NOT NULL,
    PRIMARY KEY(file, ien, field)
) WITHOUT ROWID;
CREATE TABLE data_wp(
    file TEXT NOT NULL,
    ien INTEGER NOT NULL,
    field TEXT NOT NULL,
    line INTEGER NOT NULL,
    text TEXT NOT NULL,
    PRIMARY KEY(file, ien, field, line)
) WITHOUT ROWID;
CREATE TABLE data_index(
    file TEXT NOT NULL,
    idx TEXT NOT NULL,
    key NOT NULL,
    ien INTEGER NOT NULL,
    PRIMARY KEY(file, idx, key, ien)
) WITHOUT ROWID;
CREATE INDEX data_index_entry ON data_index(file, ien);
CREATE TABLE data_outbox(
    number INTEGER PRIMARY KEY,
    kind TEXT NOT NULL,
    exam INTEGER NOT NULL,
    patient INTEGER NOT NULL,
    station TEXT NOT NULL,
    user_name TEXT NOT NULL,
    user_info TEXT NOT NULL,
    sent_by INTEGER NOT NULL,
    created TEXT NOT NULL,
    result TEXT NOT NULL
);
CREATE TABLE data_deleted_exams(
    ien INTEGER PRIMARY KEY,
    patient INTEGER NOT NULL,
    transmitted TEXT NOT NULL,
    deleted TEXT NOT NULL,
    result TEXT NOT NULL
);
-- The user file's indexes follow the core's users table.
INSERT INTO data_index(file, idx, key, ien) SELECT '200', 'B', upper(name), ien FROM users;
INSERT INTO data_index(file, idx, key, ien)
    SELECT '200', 'C', upper(initials), ien FROM users WHERE coalesce(initials, '') <> '';
CREATE TRIGGER data_users_added AFTER INSERT ON users BEGIN
    INSERT OR IGNORE INTO data_index(file, idx, key, ien) VALUES('200', 'B', upper(NEW.name), NEW.ien);
    INSERT OR IGNORE INTO data_index(file, idx, key, ien)
        SELECT '200', 'C', upper(NEW.initials), NEW.ien WHERE coalesce(NEW.initials, '') <> '';
END;
CREATE TRIGGER data_users_changed AFTER UPDATE OF name, initials ON users BEGIN
    DELETE FROM data_index WHERE file = '200' AND ien = OLD.ien;
    INSERT OR IGNORE INTO data_index(file, idx, key, ien) VALUES('200', 'B', upper(NEW.name), NEW.ien);
    INSERT OR IGNORE INTO data_index(file, idx, key, ien)
        SELECT '200', 'C', upper(NEW.initials), NEW.ien WHERE coalesce(NEW.initials, '') <> '';
END;
CREATE TRIGGER data_users_removed AFTER DELETE ON users BEGIN
    DELETE FROM data_index WHERE file = '200' AND ien = OLD.ien;
END;
)sql";

} // namespace

// Hands over the schema as numbered steps, here a single step 1. The script reads the users table
// and hangs triggers on it, so that table has to exist first. Its plain CREATE statements fail on
// a database that already has these tables, so the step may run once per database.
std::vector<SchemaStep> dataSchema()
{
    return {{1, kDataSchemaV1}};
}

} // namespace server
