// Shared steps of the record-access routines: naming the file, the entry and
// the fields a request asks for.
#pragma once

#include "server/data/date_time.h"
#include "server/data/dictionary.h"
#include "server/data/lmk_reply.h"
#include "server/routine.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace server::data {

// An IENS as the components send it: "123," an entry, "+1," one to add.
struct Iens
{
    std::int64_t ien = 0; // existing entry
    std::string sequence; // new entry: the text after "+"
    bool isNew() const { return !sequence.empty(); }
};

std::optional<Iens> parseIens(std::string_view text);

// The file named by FILE; adds an error when it is missing or unknown.
const FileDef *requestFile(const ListParam &request, std::vector<DataError> &errors);

// Field numbers joined by ";" ("*" for all); unknown ones become errors.
std::vector<const FieldDef *> requestFields(const FileDef &file, const std::string &joined,
                                            const std::string &iens, std::vector<DataError> &errors);

DataError missingParameter(std::string_view name, const std::string &file = {});

CivilTime jobNow(JobContext &job);

} // namespace server::data
