// Substitution of sign-on codes and option names with a shared cipher table.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace wire {

// 20 rows, each an arrangement of the 94 printable characters other than "^".
using CipherTable = std::array<std::string, 20>;

// Reads a table file: 20 non-comment lines of 94 characters ("#" starts a
// comment line). Throws std::runtime_error naming the fault.
CipherTable LoadCipherTable(const std::string &path);

// Where the table lives: $TOLVANE_CIPHER_TABLE when set, else the project's
// installed default.
std::string DefaultCipherTablePath();

// The process-wide table, loaded once from DefaultCipherTablePath().
const CipherTable &SharedCipherTable();

// Row numbers are drawn with `draw(n)` giving 0..n-1; two distinct rows a, b.
std::string Scramble(std::string_view text, const CipherTable &table, const std::function<int(int)> &draw);
std::string Scramble(std::string_view text, const CipherTable &table);

// Reverses Scramble; texts shorter than two characters or with row characters
// out of range give std::nullopt-like empty result and false.
bool Unscramble(std::string_view scrambled, const CipherTable &table, std::string &plain);

} // namespace wire
