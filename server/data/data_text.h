// Small text rules shared by the data module.
#pragma once

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace server::data {

// Only decimal digits, at least one.
inline bool allDigits(std::string_view text)
{
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

// Digits that fit an entry number.
inline bool isEntryNumber(std::string_view text)
{
    return allDigits(text) && text.size() < 16;
}

inline std::string upperText(std::string_view text)
{
    std::string result(text);
    for (auto &c : result) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return result;
}

// Without leading and trailing spaces.
inline std::string trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) {
        return {};
    }
    return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// A field number's fraction from its hundredths, without a trailing zero:
// 3 gives ".03", 10 gives ".1".
inline std::string fieldFraction(int hundredths)
{
    std::string text = "." + std::string(1, static_cast<char>('0' + hundredths / 10)) +
                       static_cast<char>('0' + hundredths % 10);
    while (text.size() > 2 && text.back() == '0') {
        text.pop_back();
    }
    return text;
}

} // namespace server::data
