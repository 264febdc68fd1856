// Handlers of the sign-on routines ("QDZ ...") and the broker routines
// ("YLQ ..."). core_routines.cpp registers them; server/README.md documents
// every reply line.
#pragma once

#include "server/core/services.h"

#include <vector>

namespace server {

using Params = std::vector<wire::Param>;

namespace signon {
RoutineResult setup(const Services &services, JobContext &job, const Params &params);
RoutineResult introText(const Services &services, JobContext &job, const Params &params);
RoutineResult checkCodes(const Services &services, JobContext &job, const Params &params);
RoutineResult changeVerifyCode(const Services &services, JobContext &job, const Params &params);
RoutineResult verifyCodeHelp(const Services &services, JobContext &job, const Params &params);
RoutineResult divisionList(const Services &services, JobContext &job, const Params &params);
RoutineResult divisionChoice(const Services &services, JobContext &job, const Params &params);
RoutineResult userInfo(const Services &services, JobContext &job, const Params &params);
} // namespace signon

namespace broker {
RoutineResult imHere(const Services &services, JobContext &job, const Params &params);
RoutineResult brokerInfo(const Services &services, JobContext &job, const Params &params);
RoutineResult createContext(const Services &services, JobContext &job, const Params &params);
RoutineResult isRoutineAvailable(const Services &services, JobContext &job, const Params &params);
} // namespace broker

// Signs the job on as the user, as a sign-on with codes does: the user's
// starting division (the default, or the only one), no context, the sign-on
// noted. For every way of signing on.
void beginSignedOnSession(JobContext &job, std::int64_t user);

// The text of parameter `index`, empty when it is missing.
std::string paramText(const Params &params, std::size_t index);

} // namespace server
