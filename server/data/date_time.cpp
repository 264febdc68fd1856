/*
 * Turns typed dates and the compact internal form into calendar values and back. Typed text is
 * trimmed and upper-cased, then split at "@": the left side goes through the day grammars in turn,
 * and the right side adds a time to the day found. Parsers take the current time as an argument
 * instead of reading a clock, so the same input and `now` give the same result. Each day grammar
 * checks its result against the calendar and the supported years before returning it.
 */
#include "server/data/date_time.h"

#include "server/data/data_text.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <ctime>
#include <tuple>
#include <vector>

namespace server::data {

namespace {

constexpr std::array<std::string_view, 12> kMonths = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                      "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
// The internal form stores the year as three digits counted from 1700, so 000 to 999 span exactly
// 1700 to 2699.
constexpr int kFirstYear = 1700;
constexpr int kLastYear = 2699;

const std::string kDateHelp = "Enter a date such as NOW, T, T-1, 5/3/02 or MAY 3,2002; a time may follow "
                              "after \"@\" (T@1045, 5/3/02@1:45p).";

bool isLeap(int year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// The month indexes the table, so it must be 1 to 12.
int daysInMonth(int year, int month)
{
    static constexpr std::array<int, 12> days = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeap(year) ? 29 : days[month - 1];
}

bool validDay(int year, int month, int day)
{
    // The order of the tests matters: the month range is settled before daysInMonth uses it as an
    // index.
    return year >= kFirstYear && year <= kLastYear && month >= 1 && month <= 12 && day >= 1 &&
           day <= daysInMonth(year, month);
}

// Callers check for digits and limit the length first; the longest text passed here has five
// digits, so the value cannot overflow.
int toInt(std::string_view digits)
{
    int value = 0;
    for (char c : digits) {
        value = value * 10 + (c - '0');
    }
    return value;
}

// Correct for 0 to 99 only; a larger value would yield a first character that is not a digit.
std::string twoDigits(int value)
{
    return std::string(1, static_cast<char>('0' + value / 10)) + static_cast<char>('0' + value % 10);
}

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian).
long daysFromCivil(int y, int m, int d)
{
    // The year is counted from March, which puts the leap day at its end. For 2002-05-03: era 5,
    // yoe 2, doy 61 + 3 - 1 = 63, doe 730 + 63 = 793, giving 730485 + 793 - 719468 = 11810.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CivilTime civilFromDays(long z)
{
    // Undoes daysFromCivil: 11810 becomes 731278, era 5, doe 793, yoe 2, doy 63 and mp 2, which is
    // day 3 of month 5. January and February belong to the March-based year before, hence the
    // added 1 in the year.
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    CivilTime result;
    result.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    result.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    result.year = static_cast<int>(yoe + era * 400 + (result.month <= 2));
    return result;
}

std::string trimUpper(std::string_view text)
{
    std::string result;
    for (unsigned char c : text) {
        result += static_cast<char>(std::toupper(c));
    }
    const auto first = result.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    return result.substr(first, result.find_last_not_of(' ') - first + 1);
}

// "1045", "10:45", "1:45P", "13:45", "9", "NOON".
bool parseTime(std::string_view text, CivilTime &value)
{
    std::string t(text);
    t.erase(std::remove(t.begin(), t.end(), ' '), t.end());
    if (t == "NOON") {
        value.hour = 12;
        value.minute = 0;
        value.hasTime = true;
        return true;
    }
    int twelveHour = 0; // 1 am, 2 pm
    for (std::string_view suffix : {"AM", "PM", "A", "P"}) {
        // The length test keeps a bare "PM" from being cut to nothing; it stays whole and fails
        // the digit check.
        if (t.size() > suffix.size() && t.ends_with(suffix)) {
            twelveHour = suffix.front() == 'A' ? 1 : 2;
            t.resize(t.size() - suffix.size());
            break;
        }
    }
    std::string hours;
    std::string minutes;
    if (const auto colon = t.find(':'); colon != std::string::npos) {
        hours = t.substr(0, colon);
        minutes = t.substr(colon + 1);
        if (minutes.size() != 2) {
            return false;
        }
    } else if (t.size() <= 2) {
        hours = t;
        minutes = "00";
    } else if (t.size() <= 4) {
        // The last two digits are the minutes, so "945" is 9:45 and "1045" is 10:45.
        hours = t.substr(0, t.size() - 2);
        minutes = t.substr(t.size() - 2);
    } else {
        return false;
    }
    if (!allDigits(hours) || hours.size() > 2 || !allDigits(minutes)) {
        return false;
    }
    int hour = toInt(hours);
    const int minute = toInt(minutes);
    if (minute > 59) {
        return false;
    }
    if (twelveHour != 0) {
        if (hour < 1 || hour > 12) {
            return false;
        }
        // The remainder turns 12 into 0 before the afternoon is added: 12A is hour 0, 12P is 12
        // and 1:45P is 13:45.
        hour = (hour % 12) + (twelveHour == 2 ? 12 : 0);
    } else if (hour > 23) {
        return false;
    }
    value.hour = hour;
    value.minute = minute;
    value.hasTime = true;
    return true;
}

// Two digits mean the latest such year that is not after the current one: in 2024, "24" gives
// 2024, while "25" gives 2025, which is too late and becomes 1925. Callers pass two or four digits
// and check the range afterwards.
int yearFromText(std::string_view digits, const CivilTime &now)
{
    if (digits.size() == 4) {
        return toInt(digits);
    }
    const int yy = toInt(digits);
    int year = (now.year / 100) * 100 + yy;
    if (year > now.year) {
        year -= 100;
    }
    return year;
}

std::optional<CivilTime> relativeDay(std::string_view text, const CivilTime &now)
{
    std::string_view rest;
    if (text == "T" || text == "TODAY") {
        return CivilTime{now.year, now.month, now.day};
    }
    if (text.size() < 3 || text.front() != 'T' || (text[1] != '+' && text[1] != '-')) {
        return std::nullopt;
    }
    rest = text.substr(2);
    // Five digits keep the offset within 99999 days, far from overflow; results outside the
    // supported years are refused below.
    if (!allDigits(rest) || rest.size() > 5) {
        return std::nullopt;
    }
    const long offset = toInt(rest) * (text[1] == '-' ? -1 : 1);
    // Going through a day count carries over month and year ends: T-1 on 2002-05-01 gives
    // 2002-04-30.
    CivilTime day = civilFromDays(daysFromCivil(now.year, now.month, now.day) + offset);
    if (!validDay(day.year, day.month, day.day)) {
        return std::nullopt;
    }
    return day;
}

// 5/3/02, 5-3-2002, 5/3 (this year).
std::optional<CivilTime> numericDay(std::string_view text, const CivilTime &now)
{
    // One separator serves the whole text. "5/3-02" splits at the slash into "5" and "3-02", and
    // the second part fails the digit check.
    const char separator = text.find('/') != std::string_view::npos ? '/' : '-';
    std::array<std::string_view, 3> parts;
    std::size_t count = 0;
    std::size_t start = 0;
    while (count < 3) {
        const auto end = text.find(separator, start);
        parts[count++] =
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
        if (count == 3) {
            return std::nullopt; // a fourth part
        }
    }
    if (count < 2 || !allDigits(parts[0]) || !allDigits(parts[1]) || parts[0].size() > 2 ||
        parts[1].size() > 2) {
        return std::nullopt;
    }
    int year = now.year;
    if (count == 3) {
        if (!allDigits(parts[2]) || (parts[2].size() != 2 && parts[2].size() != 4)) {
            return std::nullopt;
        }
        year = yearFromText(parts[2], now);
    }
    // The month comes first, so 5/3 is May 3.
    CivilTime day{year, toInt(parts[0]), toInt(parts[1])};
    return validDay(day.year, day.month, day.day) ? std::optional(day) : std::nullopt;
}

// MAY 3,2002 / MAY 03, 2002 / MAY 3 2002 / MAY 3.
std::optional<CivilTime> namedMonthDay(std::string_view text, const CivilTime &now)
{
    std::size_t letters = 0;
    while (letters < text.size() && std::isalpha(static_cast<unsigned char>(text[letters]))) {
        ++letters;
    }
    if (letters < 3) {
        return std::nullopt;
    }
    const std::string_view name = text.substr(0, letters);
    int month = 0;
    for (std::size_t i = 0; i < kMonths.size(); ++i) {
        // Three letters decide the month, so MAY, SEPT and SEPTEMBER all match; letters after the
        // third are not compared.
        if (name.substr(0, 3) == kMonths[i]) {
            month = static_cast<int>(i) + 1;
        }
    }
    if (month == 0) {
        return std::nullopt;
    }
    std::string rest(text.substr(letters));
    std::replace(rest.begin(), rest.end(), ',', ' ');
    std::vector<std::string> words;
    std::string word;
    // The added space ends the last word, which would otherwise never be stored.
    for (char c : rest + ' ') {
        if (c == ' ') {
            if (!word.empty()) {
                words.push_back(word);
            }
            word.clear();
        } else {
            word += c;
        }
    }
    if (words.empty() || words.size() > 2 || !allDigits(words[0]) || words[0].size() > 2) {
        return std::nullopt;
    }
    int year = now.year;
    if (words.size() == 2) {
        if (!allDigits(words[1]) || (words[1].size() != 2 && words[1].size() != 4)) {
            return std::nullopt;
        }
        year = yearFromText(words[1], now);
    }
    CivilTime day{year, month, toInt(words[0])};
    return validDay(day.year, day.month, day.day) ? std::optional(day) : std::nullopt;
}

std::optional<CivilTime> parseDay(std::string_view text, const CivilTime &now)
{
    if (auto day = relativeDay(text, now)) {
        return day;
    }
    // Seven digits must be caught before the numeric form, which needs a separator and would
    // refuse them. "3020503" is 2002-05-03.
    if (allDigits(text) && text.size() == 7) {
        return fromInternal(text);
    }
    if (!text.empty() && std::isdigit(static_cast<unsigned char>(text.front()))) {
        return numericDay(text, now);
    }
    return namedMonthDay(text, now);
}

} // namespace

// Uses the process's local time zone and drops the seconds. localtime_r fills the caller's own
// struct, so concurrent calls share no buffer.
CivilTime civilFromClock(std::chrono::system_clock::time_point when)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    return CivilTime{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                     local.tm_hour,        local.tm_min,     true};
}

std::string toInternal(const CivilTime &value)
{
    std::string text = std::to_string(value.year - kFirstYear);
    // Padding keeps the date part at seven characters, which fromInternal requires: 1705 becomes
    // "005". A full value reads "3020503.1045".
    while (text.size() < 3) {
        text.insert(text.begin(), '0');
    }
    text += twoDigits(value.month) + twoDigits(value.day);
    if (value.hasTime) {
        text += "." + twoDigits(value.hour) + twoDigits(value.minute);
    }
    return text;
}

std::optional<CivilTime> fromInternal(std::string_view text)
{
    const auto dot = text.find('.');
    const std::string_view date = text.substr(0, dot);
    if (date.size() != 7 || !allDigits(date)) {
        return std::nullopt;
    }
    CivilTime value{kFirstYear + toInt(date.substr(0, 3)), toInt(date.substr(3, 2)),
                    toInt(date.substr(5, 2))};
    if (!validDay(value.year, value.month, value.day)) {
        return std::nullopt;
    }
    if (dot == std::string_view::npos) {
        return value;
    }
    std::string time(text.substr(dot + 1));
    if (time.empty() || time.size() > 4 || !allDigits(time)) {
        return std::nullopt;
    }
    // Trailing zeros may be missing, as in a decimal number, so ".104" is 10:40.
    time.resize(4, '0'); // ".1" is 10:00
    value.hour = toInt(time.substr(0, 2));
    value.minute = toInt(time.substr(2, 2));
    value.hasTime = true;
    if (value.hour > 23 || value.minute > 59) {
        return std::nullopt;
    }
    return value;
}

// The month must be 1 to 12 because it indexes the names. The result, such as "MAY 03,
// 2002@10:45", can be read back by parseDateInput.
std::string toExternal(const CivilTime &value)
{
    std::string text = std::string(kMonths[value.month - 1]) + " " + twoDigits(value.day) + ", " +
                       std::to_string(value.year);
    if (value.hasTime) {
        text += "@" + twoDigits(value.hour) + ":" + twoDigits(value.minute);
    }
    return text;
}

bool isAfter(const CivilTime &later, const CivilTime &earlier)
{
    const auto day = [](const CivilTime &t) { return std::tuple(t.year, t.month, t.day); };
    if (day(later) != day(earlier)) {
        return day(later) > day(earlier);
    }
    // On the same day a missing time leaves the order unknown, so neither value counts as after
    // the other.
    if (!later.hasTime || !earlier.hasTime) {
        return false;
    }
    return std::pair(later.hour, later.minute) > std::pair(earlier.hour, earlier.minute);
}

// Returns either a value with an empty message or no value with a message for the user.
DateInput parseDateInput(std::string_view input, const CivilTime &now)
{
    const std::string text = trimUpper(input);
    if (text.empty()) {
        return {std::nullopt, kDateHelp};
    }
    if (text == "NOW" || text == "N") {
        CivilTime value = now;
        value.hasTime = true;
        return {value, {}};
    }
    // The internal form with a time fraction.
    if (text.size() > 8 && text[7] == '.' && allDigits(text.substr(0, 7))) {
        if (auto value = fromInternal(text)) {
            return {value, {}};
        }
        return {std::nullopt, kDateHelp};
    }
    const auto at = text.find('@');
    // Trimmed again for a space before the "@", as in "T @1045". Without an "@" the whole text is
    // the day.
    auto day = parseDay(trimUpper(std::string_view(text).substr(0, at)), now);
    if (!day) {
        return {std::nullopt, kDateHelp};
    }
    // Once an "@" is typed a time must follow: "T@" is refused rather than read as today.
    if (at != std::string::npos && !parseTime(std::string_view(text).substr(at + 1), *day)) {
        return {std::nullopt, "The time after \"@\" is not valid. " + kDateHelp};
    }
    return {day, {}};
}

} // namespace server::data
