/*
 * Keeps routines in a hash table by name and decides whether a job may run one. add() rejects
 * unusable or repeated entries, and find() hands out pointers into the table. refusalFor() tests
 * the cheap conditions on the job first and queries the database only for routines that need a
 * context.
 */
#include "server/core/routine_registry.h"

#include "server/core/database.h"
#include "server/core/users.h"

#include <stdexcept>

namespace server {

void RoutineRegistry::add(Routine routine)
{
    if (routine.name.empty() || !routine.handler) {
        throw std::invalid_argument("a routine needs a name and a handler");
    }
    // Copied first, because the routine is moved into the table while its name is still needed for
    // the key and the error text.
    const std::string name = routine.name;
    if (!m_routines.emplace(name, std::move(routine)).second) {
        throw std::invalid_argument("routine \"" + name + "\" is registered twice");
    }
}

const Routine *RoutineRegistry::find(std::string_view name) const
{
    const auto it = m_routines.find(name);
    // The pointer survives later add() calls, since an unordered_map does not move its elements
    // when it grows.
    return it == m_routines.end() ? nullptr : &it->second;
}

namespace {

bool contextAllows(const JobContext &job, const Routine &routine)
{
    Statement query(job.db, "SELECT o.allows_writes FROM option_routines r "
                            "JOIN options o ON o.name = r.option "
                            "JOIN user_options u ON u.option = r.option AND u.user = ? "
                            "WHERE r.option = ? AND r.routine = ?");
    query.bindAll(job.duz, job.context, routine.name);
    // No row means the option is unknown, not held by the user or does not name the routine. A row
    // with allows_writes 0 still passes a routine that only reads.
    return query.step() && (!routine.writes || query.columnInt(0) != 0);
}

} // namespace

std::optional<std::string> refusalFor(const Routine &routine, const JobContext &job)
{
    if (routine.access == Access::BeforeSignOn) {
        return std::nullopt;
    }
    if (job.duz == 0) {
        return "Not signed on: " + routine.name + " refused.";
    }
    if (routine.access == Access::SignedOn) {
        return std::nullopt;
    }
    if (job.context.empty()) {
        return "No application context: " + routine.name + " refused.";
    }
    if (!contextAllows(job, routine)) {
        // Taken away since the context was chosen: say so rather than blame the option.
        if (!userHoldsOption(job.db, job.duz, job.context)) {
            return "User no longer holds option " + job.context + ": " + routine.name + " refused.";
        }
        return "Option " + job.context + " does not allow " + routine.name + ".";
    }
    return std::nullopt;
}

} // namespace server
