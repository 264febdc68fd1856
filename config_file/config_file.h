// Settings files of "key = value" lines, as the server and the
// authentication proxy read them: blanks and tabs around the key and the
// value do not count, a line whose first mark is "#" is a comment, a blank
// line is skipped, LF or CRLF ends a line. The value is everything after the
// first "=", so it may hold "=" and "#". What a key means, and whether it may
// come again, is the reader's business. Standard C++.
#pragma once

#include <fstream>
#include <optional>
#include <string>

namespace config_file {

// The lines of one file that hold a setting, in order.
class Lines
{
public:
    explicit Lines(const std::string &path);
    bool isOpen() const { return static_cast<bool>(m_in); }
    // On to the next line that is neither blank nor a comment; false at the end.
    bool next();
    int number() const { return m_number; }
    bool hasEquals() const { return m_hasEquals; }
    const std::string &key() const { return m_key; }
    const std::string &value() const { return m_value; }

private:
    std::ifstream m_in;
    int m_number = 0;
    bool m_hasEquals = false;
    std::string m_key;
    std::string m_value;
};

std::string cannotRead(const std::string &path);
// "PATH:N: ", the place in front of a line's fault.
std::string place(const std::string &path, int number);
inline constexpr const char *kExpectedKeyValue = "expected key = value";

// Hands each setting to apply(key, value) in file order. Throws Error when
// the file cannot be read or a line has no "="; an Error that apply throws
// comes out with the file and the line in front. Other exceptions pass as
// they are.
template <class Error, class Apply> void read(const std::string &path, Apply &&apply)
{
    Lines lines(path);
    if (!lines.isOpen()) {
        throw Error(cannotRead(path));
    }
    while (lines.next()) {
        try {
            if (!lines.hasEquals()) {
                throw Error(kExpectedKeyValue);
            }
            apply(lines.key(), lines.value());
        } catch (const Error &error) {
            throw Error(place(path, lines.number()) + error.what());
        }
    }
}

// A decimal whole number from min to max, with nothing around it; else none.
std::optional<long long> wholeNumber(const std::string &text, long long min, long long max);
std::string notAWholeNumber(const std::string &key, const std::string &value, long long min, long long max);

// The value of `key` as a whole number from min to max; throws Error saying
// what it expected.
template <class Error>
long long wholeNumberSetting(const std::string &key, const std::string &value, long long min, long long max)
{
    if (const auto number = wholeNumber(value, min, max)) {
        return *number;
    }
    throw Error(notAWholeNumber(key, value, min, max));
}

} // namespace config_file
