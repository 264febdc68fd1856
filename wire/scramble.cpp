/*
 * Hides a text by substituting its characters from one table row to another and records both row
 * numbers as the first and last character, so the receiver needs only the same table to reverse
 * it. The table is read from a file, checked row by row and then kept for the whole process.
 * Scramble and Unscramble take it as an argument, and both ends must use identical rows.
 */
#include "wire/scramble.h"

#include "platform/platform.h"
#include "wire/text.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

namespace wire {

namespace {

constexpr std::size_t kRowLength = 94;
constexpr int kRows = 20;

// Returns the end of an error sentence, or an empty string for a good row. Codes 32 to 126 are 95
// characters, 94 without the caret, so 94 different ones must be the full set; this is what makes
// a translation between two rows reversible.
std::string validateRow(const std::string &line)
{
    if (line.size() != kRowLength + 2 || line.front() != '|' || line.back() != '|') {
        return "is not \"|\" + 94 characters + \"|\"";
    }
    bool seen[128] = {};
    for (const char c : line.substr(1, kRowLength)) {
        // The cast keeps bytes above 127 from turning negative, and the range check must precede
        // the use of code as an index into seen.
        const int code = static_cast<unsigned char>(c);
        if (code < 32 || code > 126) {
            return "holds a character outside space..\"~\"";
        }
        if (c == '^') {
            return "holds a caret";
        }
        if (seen[code]) {
            return std::string("holds \"") + c + "\" twice";
        }
        seen[code] = true;
    }
    return {};
}

// Space gives row 0 and "3" (code 51) row 19; "4" would be row 20 and gives -1.
int rowOf(char c)
{
    const int row = static_cast<unsigned char>(c) - 32;
    return (row >= 0 && row < kRows) ? row : -1;
}

} // namespace

CipherTable LoadCipherTable(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cipher table " + path + " cannot be read");
    }
    CipherTable table;
    int rows = 0;
    std::string line;
    for (int lineNumber = 1; std::getline(in, line); ++lineNumber) {
        // The file is opened in binary, so a CR LF ending leaves a CR that would fail the length
        // check.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::string fault = validateRow(line);
        if (!fault.empty()) {
            throw std::runtime_error("cipher table " + path + " line " + std::to_string(lineNumber) + " " +
                                     fault);
        }
        // Checked before storing, since a 21st row would be written past the array; too few rows
        // are caught after the loop.
        if (rows == kRows) {
            throw std::runtime_error("cipher table " + path + " has more than 20 rows");
        }
        table[static_cast<std::size_t>(rows++)] = line.substr(1, kRowLength);
    }
    if (rows != kRows) {
        throw std::runtime_error("cipher table " + path + " has " + std::to_string(rows) + " rows, not 20");
    }
    return table;
}

std::string DefaultCipherTablePath()
{
    if (const char *fromEnvironment = std::getenv("TOLVANE_CIPHER_TABLE");
        fromEnvironment != nullptr && *fromEnvironment != '\0') {
        return fromEnvironment;
    }
    // Passing an error code makes exists() report a failed lookup as false instead of throwing, so
    // the search goes on.
    std::error_code error;
    const std::filesystem::path folder = platform::executableFolder();
    if (!folder.empty()) {
        // Installed under share/, or beside the program (a Windows folder).
        for (const auto &installed :
             {folder / ".." / "share" / "tolvane" / "cipher_table.txt", folder / "cipher_table.txt"}) {
            if (std::filesystem::exists(installed, error)) {
                return installed.lexically_normal().string();
            }
        }
    }
    return TOLVANE_SOURCE_CIPHER_TABLE;
}

const CipherTable &SharedCipherTable()
{
    // Initialised once even with several threads calling; if loading throws, the next call tries
    // again.
    static const CipherTable table = LoadCipherTable(DefaultCipherTablePath());
    return table;
}

std::string Scramble(std::string_view text, const CipherTable &table, const std::function<int(int)> &draw)
{
    const int a = draw(kRows);
    int b = draw(kRows - 1);
    if (a < 0 || a >= kRows || b < 0 || b >= kRows - 1) {
        throw std::out_of_range("cipher row draw out of range");
    }
    // Skips over row a: with a = 4, a draw of 3 stays 3 and a draw of 4 becomes 5, giving "$" in
    // front and "%" at the end.
    if (b >= a) {
        ++b;
    }
    std::string result(1, static_cast<char>(32 + a));
    result += Translate(text, table[static_cast<std::size_t>(a)], table[static_cast<std::size_t>(b)]);
    result += static_cast<char>(32 + b);
    return result;
}

std::string Scramble(std::string_view text, const CipherTable &table)
{
    thread_local std::mt19937 generator{std::random_device{}()};
    return Scramble(text, table,
                    [](int n) { return std::uniform_int_distribution<int>(0, n - 1)(generator); });
}

bool Unscramble(std::string_view scrambled, const CipherTable &table, std::string &plain)
{
    // Cleared first so each failure leaves plain empty; scrambled must therefore not view plain's
    // own text.
    plain.clear();
    if (scrambled.size() < 2) {
        return false;
    }
    const int a = rowOf(scrambled.front());
    const int b = rowOf(scrambled.back());
    if (a < 0 || b < 0 || a == b) {
        return false;
    }
    plain = Translate(scrambled.substr(1, scrambled.size() - 2), table[static_cast<std::size_t>(b)],
                      table[static_cast<std::size_t>(a)]);
    return true;
}

} // namespace wire
