// The data side of the reference server: the files and their dictionary, the
// record-access routines, the exam routines and the data admin commands.
#pragma once

#include "server/routine.h"

#include <string>
#include <vector>

struct sqlite3;

namespace server {

// Every routine of the data module, ready for the core's registry.
std::vector<Routine> dataRoutines();

// The data module's own schema steps (kept under their own version counter).
std::vector<SchemaStep> dataSchema();

// "admin seed ..." and "admin outbox ..."; args start after "admin".
// Prints to stdout/stderr and returns the process exit code.
int runDataAdmin(const std::vector<std::string> &args, sqlite3 *db);

} // namespace server
