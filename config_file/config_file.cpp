/*
 * Walks a settings file line by line and builds the texts and number checks that its readers
 * report faults with. Lines::next() overwrites the key, value and line number in place, so a
 * caller copies what it needs before the next call.
 */
#include "config_file/config_file.h"

#include <charconv>

namespace config_file {

namespace {

// std::getline leaves the "\r" of a CRLF line in the text; trimming it here is what makes both
// line ends work.
constexpr const char *kBlanks = " \t\r";

std::string trim(const std::string &text)
{
    const auto first = text.find_first_not_of(kBlanks);
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

} // namespace

Lines::Lines(const std::string &path) : m_in(path) {}

bool Lines::next()
{
    for (std::string line; std::getline(m_in, line);) {
        ++m_number;
        const std::string text = trim(line);
        if (text.empty() || text.front() == '#') {
            continue;
        }
        const auto equals = text.find('=');
        m_hasEquals = equals != std::string::npos;
        m_key = m_hasEquals ? trim(text.substr(0, equals)) : std::string();
        m_value = m_hasEquals ? trim(text.substr(equals + 1)) : std::string();
        return true;
    }
    return false;
}

std::string cannotRead(const std::string &path)
{
    return "cannot read config file \"" + path + "\"";
}

std::string place(const std::string &path, int number)
{
    return path + ":" + std::to_string(number) + ": ";
}

std::optional<long long> wholeNumber(const std::string &text, long long min, long long max)
{
    long long result = 0;
    const char *end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, result);
    // from_chars reports empty text, a leading blank or "+", and overflow through ec; "5x" parses
    // as 5 but stops before the end.
    if (ec != std::errc() || stop != end || result < min || result > max) {
        return std::nullopt;
    }
    return result;
}

std::string notAWholeNumber(const std::string &key, const std::string &value, long long min, long long max)
{
    return key + ": expected a whole number from " + std::to_string(min) + " to " + std::to_string(max) +
           ", got \"" + value + "\"";
}

} // namespace config_file
