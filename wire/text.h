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

// Splits at CR LF, lone CR or lone LF; a final line ending adds no empty line.
std::vector<std::string> SplitLines(std::string_view text);

} // namespace wire
