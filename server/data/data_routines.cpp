#include "server/data/data_routines.h"

#include <iostream>

namespace server {

std::vector<Routine> dataRoutines()
{
    return {};
}

std::vector<SchemaStep> dataSchema()
{
    return {};
}

int runDataAdmin(const std::vector<std::string> &args, sqlite3 *)
{
    std::cerr << "admin " << (args.empty() ? std::string() : args.front()) << ": not available yet\n";
    return 2;
}

} // namespace server
