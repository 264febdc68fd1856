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

} // namespace

bool isLocked(sqlite3 *db, LockKind kind, std::string_view key, std::chrono::system_clock::time_point now)
{
    Statement query(db, "SELECT 1 FROM lockouts WHERE kind = ? AND key = ? AND locked_until > ?");
    query.bindAll(kindName(kind), key, seconds(now));
    return query.step();
}

bool recordFailure(sqlite3 *db, LockKind kind, std::string_view key,
                   std::chrono::system_clock::time_point now, const LockPolicy &policy)
{
    const std::int64_t at = seconds(now);
    const std::int64_t window = policy.time.count();
    Transaction transaction(db);
    // A count whose first failure is older than the window starts again.
    Statement upsert(db, "INSERT INTO lockouts(kind, key, failures, first_failure) VALUES(?1, ?2, 1, ?3) "
                         "ON CONFLICT(kind, key) DO UPDATE SET "
                         "failures = CASE WHEN first_failure + ?4 <= ?3 AND locked_until <= ?3 "
                         "THEN 1 ELSE failures + 1 END, "
                         "first_failure = CASE WHEN first_failure + ?4 <= ?3 AND locked_until <= ?3 "
                         "THEN ?3 ELSE first_failure END");
    upsert.bindAll(kindName(kind), key, at, window).run();
    Statement lock(db, "UPDATE lockouts SET locked_until = ?3 + ?4 "
                       "WHERE kind = ?1 AND key = ?2 AND failures >= ?5 AND locked_until <= ?3");
    lock.bindAll(kindName(kind), key, at, window, policy.attempts).run();
    const bool locked = changedRows(db) > 0;
    transaction.commit();
    return locked;
}

int failureCount(sqlite3 *db, LockKind kind, std::string_view key)
{
    Statement query(db, "SELECT failures FROM lockouts WHERE kind = ? AND key = ?");
    query.bindAll(kindName(kind), key);
    return query.step() ? static_cast<int>(query.columnInt(0)) : 0;
}

void clearLock(sqlite3 *db, LockKind kind, std::string_view key)
{
    Statement remove(db, "DELETE FROM lockouts WHERE kind = ? AND key = ?");
    remove.bindAll(kindName(kind), key).run();
}

int clearAllLocks(sqlite3 *db)
{
    Statement count(db, "SELECT count(*) FROM lockouts");
    count.step();
    const int held = static_cast<int>(count.columnInt(0));
    Statement(db, "DELETE FROM lockouts").run();
    return held;
}

} // namespace server
