// The exam routines: the exam result for the display ("ZEHLAUD1") and the
// transmissions to the distribution centre ("ZEHLPILU", "ZEHLPILUD"), which
// the outbox table stands for here.
#pragma once

#include "server/routine.h"

#include <iosfwd>

namespace server::data {

RoutineResult examResult(JobContext &job, const std::vector<wire::Param> &params);
RoutineResult transmitExam(JobContext &job, const std::vector<wire::Param> &params);
RoutineResult transmitDeletion(JobContext &job, const std::vector<wire::Param> &params);

// "admin outbox": one line per message; with a number, that message's text.
int printOutbox(Connection *db, const std::vector<std::string> &args, std::ostream &out, std::ostream &err);

} // namespace server::data
