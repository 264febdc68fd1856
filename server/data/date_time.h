// Dates and times of the files: the 7-digit internal date (year counted from
// 1700, then month and day) with an optional ".HHMM" time, the external form
// "AUG 03, 2005@10:45", and the input forms users type.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace server::data {

struct CivilTime
{
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    bool hasTime = false;

    auto operator<=>(const CivilTime &) const = default;
};

// The local civil time of a clock reading, to the minute.
CivilTime civilFromClock(std::chrono::system_clock::time_point when);

// "3050803" or "3050803.1045".
std::string toInternal(const CivilTime &value);
// Reads an internal date; nothing when it is not one.
std::optional<CivilTime> fromInternal(std::string_view text);
// "AUG 03, 2005" or "AUG 03, 2005@10:45".
std::string toExternal(const CivilTime &value);

// True when `later` is after `earlier`. A value without time counts as its
// whole day, so today's date is never "after" now.
bool isAfter(const CivilTime &later, const CivilTime &earlier);

struct DateInput
{
    std::optional<CivilTime> value;
    std::string error; // set when value is empty
};

// Reads what a user types: NOW, T, T+n, T-n (with "@time"), 5/3/02@1:45p,
// 5/3/2002, MAY 3,2002@13:45, the external form and the internal form.
// A two-digit year takes the latest century that does not make it a later
// year than now.
DateInput parseDateInput(std::string_view text, const CivilTime &now);

} // namespace server::data
