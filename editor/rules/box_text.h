// Reading a box's text the way every entry rule does: trimmed, upper case,
// the no-test codes, the trailing no-response mark, whole numbers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Leading and trailing blanks removed.
std::string Trimmed(std::string_view text);
// ASCII upper case (box texts are ASCII; other bytes are left alone).
std::string Upper(std::string_view text);
// "CNT" or "DNT", without regard to case or surrounding blanks.
bool IsNoTest(std::string_view text);
// The text ends with the no-response mark "+".
bool HasNoResponseMark(std::string_view text);
// The text without any "+".
std::string WithoutNoResponseMark(std::string_view text);
// The level of an entry whose no-response "+" stands at most once, at its
// end or before the level, as the server files it; nothing when a "+"
// stands anywhere else or twice.
std::optional<std::string> LevelBeforeNoResponseMark(std::string_view text);
// A whole number made of an optional sign and digits only; nothing otherwise
// (also for values that do not fit an int).
std::optional<int> WholeNumber(std::string_view text);
// A decimal of digits with at most one point ("0.8", ".5", "2"); nothing otherwise.
std::optional<double> Decimal(std::string_view text);
// A decimal in its shortest form: 0.01, 15, 0.3.
std::string ShortestDecimal(double value);
