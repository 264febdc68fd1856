// "admin copy": a site's database moved to another engine (an SQLite file
// to PostgreSQL), table by table in one transaction, the counts checked.
#pragma once

#include "server/core/database.h"

#include <ostream>
#include <string>
#include <vector>

namespace server {

// Both databases are migrated to the schema of `modules` (the core's first)
// before the rows move. The target must hold no users, exams or audit yet;
// what it holds besides (the options every new database starts with) is
// replaced by the source's. Returns the exit code: 0 when every table's count
// matched, 1 when the copy was refused or rolled back.
int copyDatabase(const std::string &from, const std::string &to, const std::vector<SchemaModule> &modules,
                 std::ostream &out, std::ostream &err);

} // namespace server
