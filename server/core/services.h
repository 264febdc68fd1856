// What every job shares: settings, hashing, the cipher table, the clock and
// the routine registry. Built once by the server; read-only while jobs run,
// but for the gate and the tally, which guard their own state.
#pragma once

#include "server/core/audit.h"
#include "server/core/code_hash.h"
#include "server/core/config.h"
#include "server/core/peer_gate.h"
#include "server/core/routine_registry.h"
#include "wire/scramble.h"

#include <chrono>
#include <functional>
#include <memory>

namespace server {

using Clock = std::function<std::chrono::system_clock::time_point()>;

struct Services
{
    ServerConfig config;
    std::unique_ptr<CodeHasher> hasher;
    wire::CipherTable cipher;
    Clock clock = [] { return std::chrono::system_clock::now(); };
    RoutineRegistry registry;
    int port = 0; // the port listened on, for the sign-on set-up
    std::unique_ptr<PeerGate> signonGate = std::make_unique<PeerGate>(ServerConfig().signonChecksPerPeer);
    std::unique_ptr<AuditTally> auditTally = std::make_unique<AuditTally>();
};

// Registers the sign-on and broker routines (they read `services` when called).
void registerCoreRoutines(Services &services);

} // namespace server
