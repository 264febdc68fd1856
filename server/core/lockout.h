// Counting failed sign-ons per access code and per peer, kept in the database
// so that every job and the admin commands see the same state.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;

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

bool isLocked(sqlite3 *db, LockKind kind, std::string_view key, std::chrono::system_clock::time_point now);
// Counts a failure; true when this failure starts a lockout. Failures older
// than the lockout time are forgotten.
bool recordFailure(sqlite3 *db, LockKind kind, std::string_view key,
                   std::chrono::system_clock::time_point now, const LockPolicy &policy);
// Failures counted since the last clear (shown to the user after sign-on).
int failureCount(sqlite3 *db, LockKind kind, std::string_view key);
void clearLock(sqlite3 *db, LockKind kind, std::string_view key);
// Clears every count and lock; returns how many there were.
int clearAllLocks(sqlite3 *db);

} // namespace server
