// "tolvane-server relay": the outbox delivered to a FHIR server, one message
// at a time in number order, each as one transaction Bundle.
#pragma once

#include "server/core/database.h"

#include <iosfwd>
#include <string>
#include <vector>

namespace server::fhir {

// Exit codes of the relay.
// The relay's line of the program's usage text.
inline constexpr const char *kRelayCommandUsage =
    "  tolvane-server relay --db FILE|postgresql://... "
    "--fhir-url URL [--config FILE] [OPTIONS]   (relay --help: the options)\n";
inline constexpr int kRelayDone = 0;
inline constexpr int kRelayUsage = 1;
inline constexpr int kRelayDatabase = 2;
inline constexpr int kRelayNetwork = 3; // retries used up, or TLS refused
inline constexpr int kRelayRefused = 4; // the receiver refused a message (4xx)

// args follow "relay"; schema is every module's schema after the core's.
int runRelay(const std::vector<std::string> &args, const std::vector<SchemaModule> &schema, std::ostream &out,
             std::ostream &err);

} // namespace server::fhir
