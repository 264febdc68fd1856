// The one table of routines the server answers, and who may run them.
#pragma once

#include "server/routine.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace server {

class RoutineRegistry
{
public:
    // Throws std::invalid_argument for an empty or a duplicate name.
    void add(Routine routine);
    const Routine *find(std::string_view name) const;
    std::size_t size() const { return m_routines.size(); }

private:
    std::map<std::string, Routine, std::less<>> m_routines;
};

// Why this job may not run the routine now, or nothing when it may. Context
// routines need an option that the user holds, that names the routine, and
// that allows writing when the routine writes.
std::optional<std::string> refusalFor(const Routine &routine, const JobContext &job);

} // namespace server
