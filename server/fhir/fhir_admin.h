// The FHIR admin commands: "export --fhir --exam N" prints the exam's Bundle;
// "outbox" lists the messages with what the relay did with each. Any other
// command goes on to `next` (the data module's commands).
#pragma once

#include "server/core/admin.h"

#include <functional>
#include <string>
#include <vector>

namespace server::fhir {

using AdminCommand = std::function<int(const std::vector<std::string> &args, const AdminEnvironment &env)>;

int runFhirAdmin(const std::vector<std::string> &args, const AdminEnvironment &env, const AdminCommand &next);

inline constexpr const char *kFhirAdminUsage =
    "  export --fhir --exam N [--fhir-config FILE]   the exam as a FHIR transaction Bundle\n";

} // namespace server::fhir
