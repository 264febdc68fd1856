/*
 * Lists the core's remote routines in one constant table and enters them in the registry at start.
 * Each row pairs a name with its handler and access level, and its flags decide what Job::runCall
 * does before the handler runs.
 */
#include "server/core/signon_routines.h"

namespace server {

namespace {

using Handler = RoutineResult (*)(const Services &, JobContext &, const Params &);

struct CoreRoutine
{
    const char *name;
    Handler handler;
    Access access;
    // When set, a call waits at the sign-on gate for its peer before it takes a connection.
    bool checksCodes = false;
    // When false, the handler runs with a null job.db and must not touch it.
    bool usesDatabase = true;
};

// Every routine of the core. None of them writes to the files of the programs.
constexpr CoreRoutine kCoreRoutines[] = {
    {"QDZ SIGNON SETUP", signon::setup, Access::BeforeSignOn},
    {"QDZ INTRO MSG", signon::introText, Access::BeforeSignOn},
    {"QDZ AV CODE", signon::checkCodes, Access::BeforeSignOn, true},
    {"QDZ CVC", signon::changeVerifyCode, Access::BeforeSignOn, true},
    {"QDZ AV HELP", signon::verifyCodeHelp, Access::BeforeSignOn},
    {"YLQ IM HERE", broker::imHere, Access::SignedOn, false, false},
    {"QDZ DIVISION GET", signon::divisionList, Access::SignedOn},
    {"QDZ DIVISION SET", signon::divisionChoice, Access::SignedOn},
    {"QDZ GET USER INFO", signon::userInfo, Access::SignedOn},
    {"YLQ GET BROKER INFO", broker::brokerInfo, Access::SignedOn, false, false},
    {"YLQ CREATE CONTEXT", broker::createContext, Access::SignedOn},
    {"YLQ IS RPC AVAILABLE", broker::isRoutineAvailable, Access::SignedOn},
};

} // namespace

void registerCoreRoutines(Services &services)
{
    for (const auto &entry : kCoreRoutines) {
        const Handler handler = entry.handler;
        // The lambda keeps this pointer, so the Services object must outlive the registered
        // routines and stay at its address.
        const Services *shared = &services;
        services.registry.add({entry.name,
                               [shared, handler](JobContext &job, const Params &params) {
                                   return handler(*shared, job, params);
                               },
                               false, entry.access, entry.checksCodes, entry.usesDatabase});
    }
}

} // namespace server
