// tolvane-server: the core, plus the data and single sign-on routines when they are built.
#include "server/core/cli.h"

#ifdef TOLVANE_WITH_DATA
#include "server/data/data_routines.h"
#endif
#ifdef TOLVANE_WITH_SSO
#include "server/sso/sso_routines.h"
#endif
#ifdef TOLVANE_WITH_FHIR
#include "server/fhir/delivery.h"
#include "server/fhir/fhir_admin.h"
#include "server/fhir/relay.h"

#include <iostream>
#include <string_view>
#endif

int main(int argc, char **argv)
{
    server::Modules modules;
#ifdef TOLVANE_WITH_DATA
    modules.routines = server::dataRoutines();
    modules.schema.push_back({"data", server::dataSchema(), server::retypeCopiedKeys});
    modules.admin = server::runDataAdmin;
    modules.adminUsage = "  seed ... | outbox ... (data commands)\n";
#endif
#ifdef TOLVANE_WITH_SSO
    for (auto &routine : server::ssoRoutines()) {
        modules.routines.push_back(std::move(routine));
    }
    modules.schema.push_back({"sso", server::ssoSchema()});
#endif
#ifdef TOLVANE_WITH_FHIR
    modules.schema.push_back(server::fhir::fhirSchema());
    modules.admin = [data = modules.admin](const auto &args, const auto &env) {
        return server::fhir::runFhirAdmin(args, env, data);
    };
    modules.adminUsage += server::fhir::kFhirAdminUsage;
    modules.commandUsage = server::fhir::kRelayCommandUsage;
    if (argc > 1 && std::string_view(argv[1]) == "relay") {
        return server::fhir::runRelay({argv + 2, argv + argc}, modules.schema, std::cout, std::cerr);
    }
#endif
    return server::runCommandLine({argv + 1, argv + argc}, std::move(modules));
}
