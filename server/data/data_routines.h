// The data side of the reference server: the files and their dictionary, the
// record-access routines, the exam routines and the data admin commands.
#pragma once

#include "server/core/admin.h"
#include "server/routine.h"

#include <string>
#include <vector>


namespace server {

// Every routine of the data module, ready for the core's registry.
std::vector<Routine> dataRoutines();

// The data module's own schema steps (kept under their own version counter).
std::vector<SchemaStep> dataSchema();

// After a copy from PostgreSQL into SQLite: the keys of number indexes (DFN2),
// which PostgreSQL keeps as text, become numbers again, as the store writes
// and looks them up on SQLite.
void retypeCopiedKeys(Connection *db);

// "admin seed ..." and "admin outbox ..."; args start after "admin". Codes are
// hashed with the server's own hasher from the environment, so the users the
// seed adds can sign on whatever secret the configuration names. Returns the
// process exit code.
int runDataAdmin(const std::vector<std::string> &args, const AdminEnvironment &env);

} // namespace server
