// Counting failed sign-ons per access code and per peer, kept in the database
// so that every job and the admin commands see the same state.
#pragma once

#include "server/routine.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// What a lockout counts: the keyed hash of an access code, or a peer address.
enum class LockKind
{
    Access,
    Peer
};

struct LockPolicy
{
    int attempts;
    std::chrono::seconds time;
};

struct LockKey
{
    LockKind kind;
    std::string key;
};

bool isLocked(Connection *db, LockKind kind, std::string_view key, std::chrono::system_clock::time_point now);

// A sign-on attempt counts as a failure of each key before its codes are
// checked, so that attempts running at once cannot pass the limit. False,
// counting nothing, when a key is locked or already has the limit of
// attempts counted. Failures older than the lockout time are forgotten.
bool reserveAttempt(Connection *db, const std::vector<LockKey> &keys,
                    std::chrono::system_clock::time_point now, const LockPolicy &policy);
// The attempt failed: locks each key that has reached the limit. The keys
// this failure locked.
std::vector<LockKind> failAttempt(Connection *db, const std::vector<LockKey> &keys,
                                  std::chrono::system_clock::time_point now, const LockPolicy &policy);
// The codes were right: false when a key was locked meanwhile (the sign-on
// is then refused); otherwise the attempt is taken back from every key.
bool confirmAttempt(Connection *db, const std::vector<LockKey> &keys,
                    std::chrono::system_clock::time_point now);
// Failures since the last clear, whatever the lockout time (shown to the
// user after sign-on).
int failureCount(Connection *db, LockKind kind, std::string_view key);
void clearLock(Connection *db, LockKind kind, std::string_view key);
// Clears every count and lock; returns how many there were.
int clearAllLocks(Connection *db);

} // namespace server
