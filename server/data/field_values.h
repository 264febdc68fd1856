// Turning what a client sends into a field's internal value (with its
// external form), and an internal value into its external form.
#pragma once

#include "server/data/date_time.h"
#include "server/data/dictionary.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace server::data {

// What the rules need to know about other entries (pointer fields).
class EntryLookup
{
public:
    virtual ~EntryLookup() = default;
    virtual bool entryExists(const FileDef &file, std::int64_t ien) = 0;
    // Entries whose .01 equals the name, without regard to case.
    virtual std::vector<std::int64_t> entriesNamed(const FileDef &file, std::string_view name) = 0;
    // The external form of an entry's .01.
    virtual std::string entryName(const FileDef &file, std::int64_t ien) = 0;
};

struct CheckedValue
{
    bool ok = false;
    std::string internal;
    std::string external;
    std::string error; // why it was refused
};

// Checks a value that is to be stored (not "@": deleting is the caller's).
CheckedValue checkValue(const FieldDef &field, std::string_view input, const CivilTime &now,
                        EntryLookup &lookup);

// The external form of a stored internal value.
std::string externalValue(const FieldDef &field, const std::string &internal, EntryLookup &lookup);

// Whether the text asks to delete the stored value ("@", or nothing).
bool isDeletion(std::string_view input);

} // namespace server::data
