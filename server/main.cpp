// tolvane-server: the core, plus the data and single sign-on routines when they are built.
#include "server/core/cli.h"

#ifdef TOLVANE_WITH_DATA
#include "server/data/data_routines.h"
#endif
#ifdef TOLVANE_WITH_SSO
#include "server/sso/sso_routines.h"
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
#ifdef TOLVANE_WITH_SSO
    for (auto &routine : server::ssoRoutines()) {
        modules.routines.push_back(std::move(routine));
    }
    modules.schema.push_back({"sso", server::ssoSchema()});
#endif
    return server::runCommandLine({argv + 1, argv + argc}, std::move(modules));
}
