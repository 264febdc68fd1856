/*
 * Answers the broker's own calls: a sign of life, the keep-alive base, the switch of context and
 * the question whether a routine may be called. Only createContext changes the job, through
 * job.context.
 */
#include "server/core/signon_routines.h"

#include "server/core/users.h"

namespace server::broker {

RoutineResult imHere(const Services &, JobContext &, const Params &)
{
    return {{"1"}, std::nullopt};
}

RoutineResult brokerInfo(const Services &services, JobContext &, const Params &)
{
    return {{std::to_string(services.config.keepAliveBase)}, std::nullopt};
}

RoutineResult createContext(const Services &services, JobContext &job, const Params &params)
{
    std::string option;
    // An unreadable name also clears the context, so a failed switch never leaves the earlier one
    // in force.
    if (!wire::Unscramble(paramText(params, 0), services.cipher, option)) {
        job.context.clear();
        return RoutineResult::refuse("The option name did not arrive in a readable form.");
    }
    // The broker sets the empty context after every sign-on.
    if (option.empty()) {
        job.context.clear();
        return {{"1"}, std::nullopt};
    }
    if (!userHoldsOption(job.db, job.duz, option)) {
        // A refused switch leaves no context, not the rights of the one before.
        job.context.clear();
        // The cut to 60 characters bounds what a caller's text can add to the audit entry and the
        // reply.
        const std::string shown = option.substr(0, 60);
        if (job.audit) {
            job.audit("context refused", shown);
        }
        return RoutineResult::refuse("User does not have access to option " + shown);
    }
    job.context = option;
    if (job.audit) {
        job.audit("context", option);
    }
    return {{"1"}, std::nullopt};
}

RoutineResult isRoutineAvailable(const Services &services, JobContext &job, const Params &params)
{
    const Routine *routine = services.registry.find(paramText(params, 0));
    // An unknown routine and a refused one both answer "0", so the caller cannot tell them apart.
    const bool allowed = routine != nullptr && !refusalFor(*routine, job);
    return {{allowed ? "1" : "0"}, std::nullopt};
}

} // namespace server::broker
