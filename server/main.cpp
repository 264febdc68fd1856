// tolvane-server: the core with the data, single sign-on and delivery routines.
#include "server/core/cli.h"

#include "server/data/data_routines.h"
#include "server/fhir/delivery.h"
#include "server/fhir/fhir_admin.h"
#include "server/fhir/relay.h"
#include "server/sso/sso_routines.h"

#include <iostream>
#include <string_view>

int main(int argc, char **argv)
{
    server::Modules modules;
    modules.routines = server::dataRoutines();
    modules.schema.push_back({"data", server::dataSchema(), server::retypeCopiedKeys});
    modules.admin = server::runDataAdmin;
    modules.adminUsage = "  seed ... | outbox ... (data commands)\n";
    for (auto &routine : server::ssoRoutines()) {
        modules.routines.push_back(std::move(routine));
    }
    modules.schema.push_back({"sso", server::ssoSchema()});
    modules.schema.push_back(server::fhir::fhirSchema());
    // The capture copies the data handler before the assignment replaces it, so runFhirAdmin
    // receives it and can pass commands on. Reversing the two assignments of modules.admin would
    // lose the FHIR commands.
    modules.admin = [data = modules.admin](const auto &args, const auto &env) {
        return server::fhir::runFhirAdmin(args, env, data);
    };
    modules.adminUsage += server::fhir::kFhirAdminUsage;
    modules.commandUsage = server::fhir::kRelayCommandUsage;
    // Checked after the modules are assembled because the relay is given the whole schema list. It
    // gets the arguments behind the word "relay"; all other command lines go to runCommandLine in
    // full.
    if (argc > 1 && std::string_view(argv[1]) == "relay") {
        return server::fhir::runRelay({argv + 2, argv + argc}, modules.schema, std::cout, std::cerr);
    }
    return server::runCommandLine({argv + 1, argv + argc}, std::move(modules));
}
