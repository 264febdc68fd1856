// The admin commands of the core: users, codes, options, divisions, locks
// and the audit log. server/README.md lists them.
#pragma once

#include "server/routine.h"

#include "server/core/code_hash.h"
#include "server/core/services.h"

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace server {

struct AdminEnvironment
{
    Connection *db = nullptr;
    // The code hasher, whose secret is read on first use: commands that hash
    // no code (outbox, audit, ...) need no secret file.
    std::function<const CodeHasher &()> hasher;
    Clock clock = [] { return std::chrono::system_clock::now(); };
    std::ostream *out = nullptr;
    std::ostream *err = nullptr;
    // Reads one code: from the terminal without echo (prompt shown there).
    // Nothing when no terminal is available.
    std::function<std::optional<std::string>(const std::string &prompt)> readCode;
};

// Runs a core command; args start with the command name. Returns the exit
// code, or nothing when the command is not one of the core's.
std::optional<int> runCoreAdmin(const std::vector<std::string> &args, AdminEnvironment &env);

std::string coreAdminUsage();

// One line from a file descriptor (without the line end); nothing at its end.
std::optional<std::string> readLineFromFd(int fd);
// One line from the controlling terminal with echo off.
std::optional<std::string> readCodeFromTerminal(const std::string &prompt);

} // namespace server
