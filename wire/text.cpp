/*
 * Cuts text into delimited pieces and lines and swaps characters by position. Each function reads
 * a view and returns a new value, with no shared state; CountLines and SplitLines both run
 * ForEachLine, so they agree on what a line is.
 */
#include "wire/text.h"

namespace wire {

std::string Piece(std::string_view text, std::string_view delimiter, int first, int last)
{
    if (last == 0) {
        last = first;
    }
    if (first < 1) {
        first = 1;
    }
    if (last < first) {
        return {};
    }
    std::string result;
    std::size_t start = 0;
    for (int number = 1; number <= last; ++number) {
        // An empty delimiter would be found at start each time and never move on, so the whole
        // text is taken as piece 1.
        const std::size_t end = delimiter.empty() ? std::string_view::npos : text.find(delimiter, start);
        if (number >= first) {
            result.append(
                text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        }
        // Running out of text ends the loop before a delimiter is added: pieces 2 to 9 of a^b^c
        // give b^c.
        if (end == std::string_view::npos) {
            break;
        }
        start = end + delimiter.size();
        // The delimiter goes in only between pieces that are both taken.
        if (number >= first && number < last) {
            result.append(delimiter);
        }
    }
    return result;
}

std::string Translate(std::string_view text, std::string_view source, std::string_view target)
{
    std::string result;
    result.reserve(text.size());
    for (const char c : text) {
        const std::size_t at = source.find(c);
        if (at == std::string_view::npos) {
            result.push_back(c);
        } else if (at < target.size()) {
            result.push_back(target[at]);
        }
    }
    return result;
}

std::size_t CountLines(std::string_view text)
{
    std::size_t count = 0;
    ForEachLine(text, [&count](std::string_view) { ++count; });
    return count;
}

std::vector<std::string> SplitLines(std::string_view text)
{
    std::vector<std::string> lines;
    lines.reserve(CountLines(text));
    ForEachLine(text, [&lines](std::string_view line) { lines.emplace_back(line); });
    return lines;
}

} // namespace wire
