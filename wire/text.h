// Text helpers shared by both sides: "^"-pieces and character translation.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wire {

// Pieces first..last (numbered from 1; last 0 means first) of text split at
// delimiter, joined again by it. A piece past the end is empty.
std::string Piece(std::string_view text, std::string_view delimiter, int first, int last = 0);

// Each character of text found in source (first occurrence) becomes the
// character at the same place in target, or is dropped when target is shorter.
std::string Translate(std::string_view text, std::string_view source, std::string_view target);

// Calls line(std::string_view) for each line of text, split at CR LF, lone
// CR or lone LF; a final line ending adds no empty line. The views point
// into text.
template <typename LineFunction> void ForEachLine(std::string_view text, LineFunction &&line)
{
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            line(text.substr(start));
            return;
        }
        line(text.substr(start, end - start));
        start = end + 1;
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') {
            ++start;
        }
    }
}

// The number of lines ForEachLine gives.
std::size_t CountLines(std::string_view text);

// The lines ForEachLine gives, as strings.
std::vector<std::string> SplitLines(std::string_view text);

} // namespace wire
