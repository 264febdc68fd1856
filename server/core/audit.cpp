#include "server/core/audit.h"

#include "server/core/database.h"

#include <ctime>
#include <iostream>
#include <mutex>

namespace server {

std::string isoTime(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

void logLine(std::string_view text)
{
    static std::mutex mutex;
    const std::string line = isoTime(std::chrono::system_clock::now()) + " " + std::string(text) + "\n";
    std::lock_guard lock(mutex);
    std::cerr << line << std::flush;
}

void writeAudit(sqlite3 *db, std::chrono::system_clock::time_point when, std::string_view peer,
                std::int64_t user, std::string_view event, std::string_view detail)
{
    try {
        Statement insert(db, "INSERT INTO audit(time, peer, user, event, detail) VALUES(?, ?, ?, ?, ?)");
        insert.bindAll(isoTime(when), peer, user, event, detail).run();
    } catch (const std::exception &error) {
        logLine("audit entry lost (" + std::string(event) + " from " + std::string(peer) +
                "): " + error.what());
    }
}

std::vector<AuditEntry> recentAudit(sqlite3 *db, int limit)
{
    Statement query(db, "SELECT time, peer, user, event, detail FROM audit ORDER BY id DESC LIMIT ?");
    query.bind(1, limit);
    std::vector<AuditEntry> entries;
    while (query.step()) {
        entries.push_back({query.columnText(0), query.columnText(1), query.columnInt(2), query.columnText(3),
                           query.columnText(4)});
    }
    return entries;
}

} // namespace server
