/*
 * Reads the parts of a request that name a file, an entry and its fields, and turns them into
 * dictionary pointers or errors. requestFile and requestFields append to a list the caller owns,
 * so one call can report several mistakes, and a null file has to be tested before its fields are
 * looked up. parseIens takes no error list: it answers nullopt and leaves the message to its
 * caller.
 */
#include "server/data/lmk_common.h"

#include "server/data/data_text.h"

#include <algorithm>
#include <cctype>

namespace server::data {

std::optional<Iens> parseIens(std::string_view text)
{
    if (text.ends_with(',')) {
        text.remove_suffix(1);
    }
    if (text.empty() || text.find(',') != std::string_view::npos) {
        return std::nullopt; // no subfiles here: one level only
    }
    Iens iens;
    if (text.front() == '+' || text.front() == '?') {
        iens.sequence = std::string(text.substr(text.front() == '+' ? 1 : 0));
        // "+1," gives the sequence "1"; a bare "+," has no text left and names nothing.
        return iens.sequence.empty() ? std::nullopt : std::optional(iens);
    }
    // At most 15 digits, so stoll below cannot overflow 64 bits.
    if (text.size() > 15 ||
        !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return std::nullopt;
    }
    iens.ien = std::stoll(std::string(text));
    return iens.ien > 0 ? std::optional(iens) : std::nullopt;
}

DataError missingParameter(std::string_view name, const std::string &file)
{
    return {ErrorCode::MissingParameter, file, {}, {}, "The request has no " + std::string(name) + ".",
            {std::string(name)}};
}

const FileDef *requestFile(const ListParam &request, std::vector<DataError> &errors)
{
    const std::string number = request.value("FILE");
    if (number.empty()) {
        errors.push_back(missingParameter("FILE"));
        return nullptr;
    }
    const FileDef *file = findFile(number);
    if (!file) {
        errors.push_back(
            {ErrorCode::UnknownFile, number, {}, {}, "File " + number + " does not exist.", {number}});
    }
    return file;
}

std::vector<const FieldDef *> requestFields(const FileDef &file, const std::string &joined,
                                            const std::string &iens, std::vector<DataError> &errors)
{
    std::vector<const FieldDef *> fields;
    std::size_t start = 0;
    // For ".01;.02" start goes 0, 4, 8; 8 is past the size of 7 and ends the loop. An empty text
    // gives no fields and no error.
    while (start <= joined.size()) {
        const auto end = joined.find(';', start);
        const std::string number =
            joined.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? joined.size() + 1 : end + 1;
        if (number.empty()) {
            continue;
        }
        if (number == "*") {
            for (const auto &field : file.fields) {
                fields.push_back(&field);
            }
            continue;
        }
        if (const FieldDef *field = findField(file, number)) {
            fields.push_back(field);
        } else {
            errors.push_back({ErrorCode::UnknownField,
                              file.number,
                              iens,
                              number,
                              "Field " + number + " does not exist in file " + file.number + ".",
                              {number}});
        }
    }
    return fields;
}

CivilTime jobNow(JobContext &job)
{
    // A job may bring its own clock; the system clock is used only without one.
    return civilFromClock(job.now ? job.now() : std::chrono::system_clock::now());
}

} // namespace server::data
