/*
 * Counts sign-on attempts per key in the lockouts table and locks a key for a time once too many
 * have failed. reserveAttempt counts an attempt before its outcome is known; the caller then
 * reports a failure through failAttempt or takes the count back with confirmAttempt. These three
 * hold the names of their keys inside a transaction, so that two servers on one database cannot
 * both take the last attempt.
 */
#include "server/core/lockout.h"

#include "server/core/database.h"

namespace server {

namespace {

const char *kindName(LockKind kind)
{
    return kind == LockKind::Access ? "access" : "peer";
}

std::int64_t seconds(std::chrono::system_clock::time_point when)
{
    return std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
}

// Servers sharing the database count one attempt of a key at a time, also
// before the key has a row.
void holdKeys(Connection *db, const std::vector<LockKey> &keys)
{
    // Names are taken in the order of the list, so callers must keep to one order, or two
    // transactions could wait for each other.
    for (const auto &key : keys) {
        db->lockName(std::string("lockout ") + kindName(key.kind) + " " + key.key);
    }
}

} // namespace

bool isLocked(Connection *db, LockKind kind, std::string_view key, std::chrono::system_clock::time_point now)
{
    // The lock ends at locked_until itself: one until 2100 holds at 2099 but not at 2100. A key
    // without a row is not locked.
    Statement query(db, "SELECT 1 FROM lockouts WHERE kind = ? AND key = ? AND locked_until > ?");
    query.bindAll(kindName(kind), key, seconds(now));
    return query.step();
}

bool reserveAttempt(Connection *db, const std::vector<LockKey> &keys,
                    std::chrono::system_clock::time_point now, const LockPolicy &policy)
{
    const std::int64_t at = seconds(now);
    const std::int64_t window = policy.time.count();
    Transaction transaction(db);
    holdKeys(db, keys);
    // Every key is looked at before any is counted, so a refusal leaves the counts as they were.
    // With 3 attempts allowed, three reservations bring failures to 3 and a fourth is refused,
    // even if no outcome has been reported yet.
    for (const auto &key : keys) {
        // A count whose first failure is older than the window, with no lock running, starts again.
        Statement counted(db, "SELECT CASE WHEN first_failure + ?3 <= ?4 THEN 0 ELSE failures END, "
                              "locked_until > ?4 FROM lockouts WHERE kind = ?1 AND key = ?2");
        counted.bindAll(kindName(key.kind), key.key, window, at);
        if (counted.step() && (counted.columnInt(1) != 0 || counted.columnInt(0) >= policy.attempts)) {
            return false;
        }
    }
    for (const auto &key : keys) {
        // With a window of 600 and a first failure at 1000, an attempt at 1599 adds one, while one
        // at 1600 sets failures to 1 and first_failure to 1600.
        Statement upsert(db, "INSERT INTO lockouts(kind, key, failures, first_failure) VALUES(?1, ?2, 1, ?3) "
                             "ON CONFLICT(kind, key) DO UPDATE SET "
                             "failures = CASE WHEN lockouts.first_failure + ?4 <= ?3 THEN 1 "
                             "ELSE lockouts.failures + 1 END, "
                             "first_failure = CASE WHEN lockouts.first_failure + ?4 <= ?3 THEN ?3 "
                             "ELSE lockouts.first_failure END");
        upsert.bindAll(kindName(key.kind), key.key, at, window).run();
    }
    transaction.commit();
    return true;
}

std::vector<LockKind> failAttempt(Connection *db, const std::vector<LockKey> &keys,
                                  std::chrono::system_clock::time_point now, const LockPolicy &policy)
{
    const std::int64_t at = seconds(now);
    std::vector<LockKind> locked;
    Transaction transaction(db);
    holdKeys(db, keys);
    for (const auto &key : keys) {
        Statement told(db, "UPDATE lockouts SET failed_since_signon = failed_since_signon + 1 "
                           "WHERE kind = ? AND key = ?");
        told.bindAll(kindName(key.kind), key.key).run();
        // The locked_until condition lets only the failure that starts a lock change the row, so
        // parallel ones neither extend it nor report it again. changedRows must follow directly,
        // as it tells of the last statement.
        Statement lock(db, "UPDATE lockouts SET locked_until = CAST(?3 AS BIGINT) + ?4 "
                           "WHERE kind = ?1 AND key = ?2 AND failures >= ?5 AND locked_until <= ?3");
        lock.bindAll(kindName(key.kind), key.key, at, policy.time.count(), policy.attempts).run();
        if (changedRows(db) > 0) {
            locked.push_back(key.kind);
        }
    }
    transaction.commit();
    return locked;
}

bool confirmAttempt(Connection *db, const std::vector<LockKey> &keys,
                    std::chrono::system_clock::time_point now)
{
    Transaction transaction(db);
    holdKeys(db, keys);
    // Changed first, so that the rows are held while the lock is looked at;
    // a lock found rolls the change back.
    for (const auto &key : keys) {
        Statement undo(db,
                       "UPDATE lockouts SET failures = CASE WHEN failures > 0 THEN failures - 1 ELSE 0 END "
                       "WHERE kind = ? AND key = ?");
        undo.bindAll(kindName(key.kind), key.key).run();
    }
    for (const auto &key : keys) {
        // A lock set by a parallel failure since the reservation wins: the result is false and the
        // attempt stays counted.
        if (isLocked(db, key.kind, key.key, now)) {
            return false;
        }
    }
    transaction.commit();
    return true;
}

int failureCount(Connection *db, LockKind kind, std::string_view key)
{
    // Reads the failures reported, not `failures`, which also holds attempts still being checked.
    Statement query(db, "SELECT failed_since_signon FROM lockouts WHERE kind = ? AND key = ?");
    query.bindAll(kindName(kind), key);
    return query.step() ? static_cast<int>(query.columnInt(0)) : 0;
}

void clearLock(Connection *db, LockKind kind, std::string_view key)
{
    // The whole row goes, failed_since_signon included, so failureCount gives 0 afterwards.
    Statement remove(db, "DELETE FROM lockouts WHERE kind = ? AND key = ?");
    remove.bindAll(kindName(kind), key).run();
}

int clearAllLocks(Connection *db)
{
    // Counts rows, so a key with failures but no running lock is included.
    Statement count(db, "SELECT count(*) FROM lockouts");
    count.step();
    const int held = static_cast<int>(count.columnInt(0));
    Statement(db, "DELETE FROM lockouts").run();
    return held;
}

} // namespace server
