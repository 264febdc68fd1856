/*
 * Stores audit entries, reads the newest ones back and writes rate-limited log lines to standard
 * error. writeAudit stores a row per event, while AuditTally folds repeats of one peer and event
 * within a minute into a single row with a count. Peer, event and detail are escaped before they
 * are stored. A failed write is caught and reported through logLine instead of reaching the
 * caller. The tally and the log budget are each guarded by their own mutex.
 */
#include "server/core/audit.h"

#include "server/core/database.h"
#include "server/core/utf8.h"

#include <algorithm>
#include <ctime>
#include <iostream>
#include <mutex>

namespace server {

// UTC in whole seconds at fixed width, so comparing two results as text compares their times;
// AuditTally::count relies on that.
std::string isoTime(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

std::string escapeControls(std::string_view text)
{
    return escapedToUtf8(text, true);
}

void logLine(std::string_view text)
{
    using Steady = std::chrono::steady_clock;
    static std::mutex mutex;
    static double tokens = kLogBurst;
    static Steady::time_point filled = Steady::now();
    static long skipped = 0;
    // Built before taking the mutex, so escaping does not hold up other threads.
    std::string line = isoTime(std::chrono::system_clock::now()) + " " + escapeControls(text) + "\n";
    std::lock_guard lock(mutex);
    const auto now = Steady::now();
    // Refills the budget for the time passed, up to kLogBurst: half a second adds half of
    // kLogPerSecond. Fractions are kept, and a line costs one whole token.
    tokens = std::min<double>(kLogBurst,
                              tokens + std::chrono::duration<double>(now - filled).count() * kLogPerSecond);
    filled = now;
    if (tokens < 1) {
        ++skipped;
        return;
    }
    tokens -= 1;
    if (skipped > 0) {
        // The notice goes out together with the next line that gets through and costs no token of
        // its own.
        line = isoTime(std::chrono::system_clock::now()) + " (" + std::to_string(skipped) +
               " lines left out: too many at once)\n" + line;
        skipped = 0;
    }
    std::cerr << line << std::flush;
}

namespace {

// Returns the new row's id, which the tally needs to raise that row's count later.
std::int64_t insertAudit(Connection *db, std::chrono::system_clock::time_point when, std::string_view peer,
                         std::int64_t user, std::string_view event, std::string_view detail)
{
    Statement insert(db,
                     "INSERT INTO audit(time, peer, user, event, detail) VALUES(?, ?, ?, ?, ?) RETURNING id");
    return insertReturning(insert.bindAll(isoTime(when), escapeControls(peer), user, escapeControls(event),
                                          escapeControls(detail)));
}

void auditLost(std::string_view event, std::string_view peer, const std::exception &error)
{
    logLine("audit entry lost (" + std::string(event) + " from " + std::string(peer) + "): " + error.what());
}

} // namespace

void writeAudit(Connection *db, std::chrono::system_clock::time_point when, std::string_view peer,
                std::int64_t user, std::string_view event, std::string_view detail)
{
    try {
        insertAudit(db, when, peer, user, event, detail);
    } catch (const std::exception &error) {
        auditLost(event, peer, error);
    }
}

// Callers hold m_mutex. unwritten is reset only after the UPDATE has run, so a failed one keeps
// its count for the next try.
void AuditTally::write(Connection *db, Row &row)
{
    if (row.unwritten == 0) {
        return;
    }
    Statement update(db, "UPDATE audit SET count = count + ? WHERE id = ?");
    update.bindAll(row.unwritten, row.id).run();
    row.unwritten = 0;
    row.written = std::chrono::steady_clock::now();
}

void AuditTally::count(Connection *db, std::chrono::system_clock::time_point when, std::string_view peer,
                       std::string_view event, std::string_view detail)
{
    std::lock_guard lock(m_mutex);
    // Jobs take their time before the lock: one from the minute just ended
    // may come after the next minute's first. It counts in the current
    // minute, or it would start that minute's rows again.
    const std::string minute = std::max(isoTime(when).substr(0, 16), m_minute);
    try {
        if (minute != m_minute) {
            // Pending counts must be stored before clear() drops the row ids they belong to.
            for (auto &[key, row] : m_rows) {
                write(db, row);
            }
            m_rows.clear();
            m_minute = minute;
        }
        const Key key{std::string(peer), std::string(event), minute};
        const auto it = m_rows.find(key);
        if (it == m_rows.end()) {
            // The first event of a minute is stored at once, with user 0. detail is not part of
            // the key, so repeats keep the first one's detail.
            m_rows[key] = {insertAudit(db, when, peer, 0, event, detail), 0,
                           std::chrono::steady_clock::now()};
            return;
        }
        // Repeats gather in memory to spare the database. Five within the first second write
        // nothing; a sixth after it adds 6 in one UPDATE. No timer runs, so a remainder waits for
        // a later repeat, a new minute or flush.
        ++it->second.unwritten;
        if (std::chrono::steady_clock::now() - it->second.written >= std::chrono::seconds(1)) {
            write(db, it->second);
        }
    } catch (const std::exception &error) {
        auditLost(event, peer, error);
    }
}

// Stores what is pending for one peer but keeps its rows, so later repeats in the same minute
// still raise the same counts.
void AuditTally::flush(Connection *db, std::string_view peer)
{
    std::lock_guard lock(m_mutex);
    try {
        for (auto &[key, row] : m_rows) {
            if (std::get<0>(key) == peer) {
                write(db, row);
            }
        }
    } catch (const std::exception &error) {
        auditLost("counted refusals", peer, error);
    }
}

// Newest first by id, not by time. Repeats still pending in a tally are not yet in count.
std::vector<AuditEntry> recentAudit(Connection *db, int limit)
{
    Statement query(db, "SELECT time, peer, user, event, detail, count FROM audit ORDER BY id DESC LIMIT ?");
    query.bind(1, limit);
    std::vector<AuditEntry> entries;
    while (query.step()) {
        entries.push_back({query.columnText(0), query.columnText(1), query.columnInt(2), query.columnText(3),
                           query.columnText(4), query.columnInt(5)});
    }
    return entries;
}

} // namespace server
