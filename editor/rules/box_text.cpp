/*
 * Reads box texts into trimmed texts, codes and numbers and turns numbers back into text, without
 * shared state. The number readers do not trim and give nothing unless the whole text fits, so a
 * caller trims first and takes out a trailing "+" before asking for a number.
 */
#include "editor/rules/box_text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace {
bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}
} // namespace

std::string Trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && isBlank(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

std::string Upper(std::string_view text)
{
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
    return result;
}

bool IsNoTest(std::string_view text)
{
    const std::string code = Upper(Trimmed(text));
    return code == "CNT" || code == "DNT";
}

bool HasNoResponseMark(std::string_view text)
{
    // Looks at the last character only, so "45+ " has to be trimmed first.
    return !text.empty() && text.back() == '+';
}

std::string WithoutNoResponseMark(std::string_view text)
{
    std::string result;
    std::copy_if(text.begin(), text.end(), std::back_inserter(result), [](char c) { return c != '+'; });
    return result;
}

std::optional<std::string> LevelBeforeNoResponseMark(std::string_view text)
{
    const auto marks = std::count(text.begin(), text.end(), '+');
    if (marks == 0) {
        return std::string(text);
    }
    // Typed before the level, the server files it after it.
    if (marks == 1 && text.size() > 1 && (text.back() == '+' || text.front() == '+')) {
        // Both "+45" and "45+" give "45", while "4+5", "+45+" and a lone "+" give nothing.
        return WithoutNoResponseMark(text);
    }
    return std::nullopt;
}

std::optional<int> WholeNumber(std::string_view text)
{
    if (text.empty()) {
        return std::nullopt;
    }
    std::string_view digits = text;
    if (digits.front() == '+' || digits.front() == '-') {
        digits.remove_prefix(1);
    }
    if (digits.empty() ||
        !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    int value = 0;
    // from_chars takes a minus but no plus, so a leading plus is stepped over.
    const char *first = text.data() + (text.front() == '+' ? 1 : 0);
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    // Only digits follow the sign by now, so what fails here is a value outside the range of int.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::optional<double> Decimal(std::string_view text)
{
    // Keeps out a minus, exponents and words such as "inf", which from_chars would accept; at
    // least one digit is needed, so "" and "." fail.
    if (std::count(text.begin(), text.end(), '.') > 1 ||
        text.find_first_not_of("0123456789.") != std::string_view::npos ||
        text.find_first_of("0123456789") == std::string_view::npos) {
        return std::nullopt;
    }
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

std::string ShortestDecimal(double value)
{
    char text[32];
    // Six significant digits at most and no trailing zeros, so 15.0 becomes "15".
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}
