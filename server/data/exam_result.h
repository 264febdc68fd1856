// The 34-line exam result the display program draws and tabulates, built
// from one exam entry and its patient. server/data/README.md maps every
// piece to the field that feeds it.
#pragma once

#include "server/data/store.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace server::data {

inline constexpr int kExamResultLines = 34;

// The exam must exist.
std::vector<std::string> buildExamResult(Store &store, std::int64_t ien);
// The same from the exam's values, read already (Store::entryValues).
std::vector<std::string> buildExamResult(Store &store, std::int64_t ien,
                                         std::map<std::string, std::string> values);

// What a deleted exam leaves behind for its deletion message.
void rememberDeletedExam(Store &store, std::int64_t ien, const std::string &when);

} // namespace server::data
