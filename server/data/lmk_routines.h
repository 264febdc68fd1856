// The record-access routines ("LMK ..."): read, validate, file, delete,
// list, find and field help, each answering in the form the client reads.
#pragma once

#include "server/routine.h"

namespace server::data {

RoutineResult getsEntryData(JobContext &job, const std::vector<wire::Param> &params);
RoutineResult validateValue(JobContext &job, const std::vector<wire::Param> &params);
RoutineResult fileData(JobContext &job, const std::vector<wire::Param> &params);
RoutineResult deleteEntry(JobContext &job, const std::vector<wire::Param> &params);
RoutineResult listEntries(JobContext &job, const std::vector<wire::Param> &params);
RoutineResult findEntries(JobContext &job, const std::vector<wire::Param> &params);
RoutineResult fieldHelpText(JobContext &job, const std::vector<wire::Param> &params);

// Most entries one list or find call returns, also for MAX "*"; a longer
// list continues with "[Misc]" as any other page does.
inline constexpr int kMostEntriesPerCall = 5000;

} // namespace server::data
