// Start of the client agent before each new link.
#pragma once

// Starts BrokerDr + "/Trivox.Exe", else "Trivox.Exe" from PATH, detached and
// without a shell. A missing agent changes nothing.
void StartClientAgent();
