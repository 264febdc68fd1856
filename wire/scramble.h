// Substitution of sign-on codes and option names with a shared cipher table.
#pragma once

#include <array>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace wire {

// 20 rows, each an arrangement of the 94 printable characters other than "^".
using CipherTable = std::array<std::string, 20>;

// Reads a table file: 20 row lines, each "|" + 94 characters + "|" (the bars
// keep edge spaces exact); lines beginning with "#" and empty lines are
// ignored. Throws std::runtime_error naming the file and the fault.
CipherTable LoadCipherTable(const std::string &path);

// Where the table lives: $TOLVANE_CIPHER_TABLE when set, else
// <executable's folder>/../share/tolvane/cipher_table.txt when it exists,
// else the file in the source tree.
std::string DefaultCipherTablePath();

// The process-wide table, loaded once from DefaultCipherTablePath().
const CipherTable &SharedCipherTable();

// Row numbers are drawn with `draw(n)` giving 0..n-1; two distinct rows a, b
// (b is drawn among the 19 rows other than a, so a faulty draw cannot loop).
// The result is the character 32 + a, the text translated from row a to
// row b, then the character 32 + b.
std::string Scramble(std::string_view text, const CipherTable &table, const std::function<int(int)> &draw);
std::string Scramble(std::string_view text, const CipherTable &table);

// Reverses Scramble. Texts shorter than two characters, row characters
// outside space..'3' or two equal rows give false and an empty plain.
bool Unscramble(std::string_view scrambled, const CipherTable &table, std::string &plain);

} // namespace wire
