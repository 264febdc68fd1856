// The audit log: who signed on, failed, was locked out or refused, from where.
// Details never hold a code or a token.
#pragma once

#include "server/routine.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace server {

struct AuditEntry
{
    std::string time; // UTC, ISO 8601
    std::string peer;
    std::int64_t user = 0;
    std::string event;
    std::string detail;
    std::int64_t count = 1; // events of one row (refusals before sign-on are counted per minute)
};

// Writes one entry; a failure is logged and never stops the caller. Control
// characters and bytes that are not UTF-8 are stored escaped, so that no
// entry can forge a line or steer a terminal, and every engine takes it.
void writeAudit(Connection *db, std::chrono::system_clock::time_point when, std::string_view peer,
                std::int64_t user, std::string_view event, std::string_view detail);

// Refusals before sign-on, one row per address, event and minute with a
// count: the first is written at once, later ones are added to its row at
// most once a second and when the link ends, so that a flood of refusals
// costs no write per refusal.
class AuditTally
{
public:
    void count(Connection *db, std::chrono::system_clock::time_point when, std::string_view peer,
               std::string_view event, std::string_view detail);
    // Writes what the address has counted and not yet written.
    void flush(Connection *db, std::string_view peer);

private:
    struct Row
    {
        std::int64_t id = 0;
        std::int64_t unwritten = 0;
        std::chrono::steady_clock::time_point written;
    };
    using Key = std::tuple<std::string, std::string, std::string>; // peer, event, minute
    void write(Connection *db, Row &row);

    std::mutex m_mutex;
    std::string m_minute;
    std::map<Key, Row> m_rows;
};

// The newest entries first.
std::vector<AuditEntry> recentAudit(Connection *db, int limit);

// UTC, ISO 8601 to the second.
std::string isoTime(std::chrono::system_clock::time_point when);

// One line on standard error, with the time; for the operator. At most
// kLogBurst lines at once and kLogPerSecond a second after that; the lines
// left out are counted on the next one written.
constexpr int kLogBurst = 100;
constexpr int kLogPerSecond = 10;
void logLine(std::string_view text);

// Control characters (and DEL) as \xNN, so that a text is one harmless line,
// and so is every byte that is not UTF-8, so that both engines can store it.
std::string escapeControls(std::string_view text);

} // namespace server
