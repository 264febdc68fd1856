// tolvane-server: the core, plus the data routines when they are built.
#include "server/core/cli.h"

#ifdef TOLVANE_WITH_DATA
#include "server/data/data_routines.h"
#endif

int main(int argc, char **argv)
{
    server::Modules modules;
#ifdef TOLVANE_WITH_DATA
    modules.routines = server::dataRoutines();
    modules.schema.push_back({"data", server::dataSchema()});
    modules.admin = server::runDataAdmin;
    modules.adminUsage = "  seed ... | outbox ... (data commands)\n";
#endif
    return server::runCommandLine({argv + 1, argv + argc}, std::move(modules));
}
