// The command line of tolvane-server: "serve" and "admin". main.cpp hands in
// what the data module adds.
#pragma once

#include "server/core/admin.h"
#include "server/core/database.h"
#include "server/routine.h"

#include <functional>
#include <string>
#include <vector>

namespace server {

struct Modules
{
    std::vector<Routine> routines;
    std::vector<SchemaModule> schema;
    // Admin commands the core does not know; empty when there are none.
    std::function<int(const std::vector<std::string> &args, const AdminEnvironment &env)> admin;
    std::string adminUsage;
    // Commands of their own (lines of the usage text), dispatched before the core's.
    std::string commandUsage;
};

// args are argv[1..]. Returns the process exit code.
int runCommandLine(const std::vector<std::string> &args, Modules modules);

} // namespace server
