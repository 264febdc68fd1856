// The audit log: who signed on, failed, was locked out or refused, from where.
// Details never hold a code or a token.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace server {

struct AuditEntry
{
    std::string time; // UTC, ISO 8601
    std::string peer;
    std::int64_t user = 0;
    std::string event;
    std::string detail;
};

// Writes one entry; a failure is logged and never stops the caller.
void writeAudit(sqlite3 *db, std::chrono::system_clock::time_point when, std::string_view peer,
                std::int64_t user, std::string_view event, std::string_view detail);

// The newest entries first.
std::vector<AuditEntry> recentAudit(sqlite3 *db, int limit);

// UTC, ISO 8601 to the second.
std::string isoTime(std::chrono::system_clock::time_point when);

// One line on standard error, with the time; for the operator.
void logLine(std::string_view text);

} // namespace server
