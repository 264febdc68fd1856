// The one table of routines the server answers, and who may run them.
#pragma once

#include "server/routine.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace server {

class RoutineRegistry
{
public:
    // Throws std::invalid_argument for an empty or a duplicate name.
    void add(Routine routine);
    const Routine *find(std::string_view name) const;
    std::size_t size() const { return m_routines.size(); }

private:
    // Looked up by every call, by the name as it came.
    struct NameHash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>()(name); }
    };
    std::unordered_map<std::string, Routine, NameHash, std::equal_to<>> m_routines;
};

// Why this job may not run the routine now, or nothing when it may. Context
// routines need an option that the user holds, that names the routine, and
// that allows writing when the routine writes.
std::optional<std::string> refusalFor(const Routine &routine, const JobContext &job);

} // namespace server
