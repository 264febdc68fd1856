// The contract between the server's job loop and the routines it runs.
// The core (listener, jobs, sign-on) and the data routines both build on it.
#pragma once

#include "wire/framing.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace server {

class Connection;

// What one link knows while it runs a routine.
struct JobContext
{
    Connection *db = nullptr; // the connection of the call under way
    std::int64_t duz = 0;  // signed-on user (file 200 entry); 0 before sign-on
    std::string division;  // station number of the chosen division, may be empty
    std::string context;   // current option name; empty when none
    std::string peer;      // caller's address, for the audit log
    // Codes accepted but the verify code has expired: only its change may follow.
    std::int64_t pendingDuz = 0;
    // Records an event in the audit log (never a code or a token).
    std::function<void(std::string_view event, std::string_view detail)> audit;
    // The server's clock; tests replace it.
    std::function<std::chrono::system_clock::time_point()> now = [] {
        return std::chrono::system_clock::now();
    };
};

// One reply: the data lines, or a refusal that travels in segment 1.
struct RoutineResult
{
    std::vector<std::string> lines;
    std::optional<std::string> error;

    static RoutineResult refuse(std::string why) { return {{}, std::move(why)}; }
};

using RoutineHandler = std::function<RoutineResult(JobContext &, const std::vector<wire::Param> &)>;

// When a routine may run. Context routines also need the current option to
// name them (and to allow writing when they write).
enum class Access : std::uint8_t
{
    BeforeSignOn,
    SignedOn,
    Context
};

struct Routine
{
    std::string name;
    RoutineHandler handler;
    bool writes = false; // filing routines; refused by reading-only options
    Access access = Access::Context;
    // Checks sign-on codes (slow on purpose): at most a few of one address
    // run at once, and they have threads of their own.
    bool checksCodes = false;
    // False: runs without a connection of the pool (the keep-alive, which
    // every workstation sends all day).
    bool usesDatabase = true;
};

// A step of a module's schema. Each module keeps its own version counter.
// Each engine has its own text of the step; the tables and their meaning are the same.
struct SchemaStep
{
    int version;
    std::string_view sql;      // SQLite
    std::string_view postgres = {}; // PostgreSQL
};

} // namespace server
