// Sample data: the fixed demo set and deterministic random exams for load
// tests and the benchmark.
#pragma once

#include "server/routine.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>


namespace server {
class CodeHasher;
}

namespace server::data {

// Patients, locations, divisions, users holding each option (their codes go
// to `codesFile`, mode 0600, never anywhere else) and exams that between them
// use every symbol and table cell.
void seedDemo(Connection *db, const server::CodeHasher &hasher, const std::string &codesFile, std::ostream &out);

struct RandomSeed
{
    int patients = 0;
    int exams = 0;
    std::uint64_t seed = 1;
    bool fullExams = true; // false: visit fields and a few thresholds (benchmark sizes)
};

using SampleValues = std::vector<std::pair<std::string, std::string>>;

// Adds one entry of any file this module stores, each value checked by the
// dictionary's rules (so sample data is data the filer would accept), in a
// transaction of its own. Throws std::logic_error on a value the rules refuse.
std::int64_t addSampleEntry(Connection *db, std::string_view file, const SampleValues &values);

// Adds patients and clinically plausible exams; the same seed gives the same
// data. Returns the number of exams added.
int seedRandom(Connection *db, const RandomSeed &options);

} // namespace server::data
