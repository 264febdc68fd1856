// Sign-on with a one-time token from the authentication proxy: the proxy's
// issuing routine, the token sign-on, and the mapping of an operating-system
// account to the user who signed on with codes. authproxy/README.md
// describes the exchange.
#pragma once

#include "server/routine.h"

#include <chrono>
#include <string>
#include <vector>

namespace server {

struct SsoSettings
{
    // The secret shared with the proxies. Empty: beside the database, as
    // <database>.proxy-secret (written by "tolvane-authproxy new-secret").
    std::string secretFile;
    // The names ("host:port", one a line) under which the proxies reach this
    // server; a signed request naming any other server is refused. Empty:
    // <database>.proxy-names. Read on first use, like the secret.
    std::string serverNamesFile;
    // A sign-on token must be used quickly; a mapping token lives until the
    // user has typed the codes.
    std::chrono::seconds signOnTokenLifetime{60};
    std::chrono::seconds mappingTokenLifetime{600};
    // How far the proxy's clock may differ from the server's.
    std::chrono::seconds clockSkew{60};
};

// "JARW ISSUE TOKEN", "JARW SIGNON SETUP", "JARW GET SIGNON DETAILS", "JARW TOKEN".
std::vector<Routine> ssoRoutines(SsoSettings settings = {});

// Account mappings, issued tokens and the proxies' request nonces.
std::vector<SchemaStep> ssoSchema();

} // namespace server
