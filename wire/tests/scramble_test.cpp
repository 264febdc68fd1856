#include "wire/scramble.h"
#include "wire/text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace wire {
namespace {

// Loaded on first use and kept for the rest of the process, so a later change of the environment
// variable does not reach it.
const CipherTable &table()
{
    static const CipherTable loaded = LoadCipherTable(DefaultCipherTablePath());
    return loaded;
}

// The 95 codes from 32 to 126 without the caret give 94 characters, in ascending order, so a
// sorted table row can be compared with the result directly.
std::string allCharacters()
{
    std::string text;
    for (int c = 32; c <= 126; ++c) {
        if (c != '^') {
            text.push_back(static_cast<char>(c));
        }
    }
    return text;
}

// Must be created inside a running test, because current_test_info() is null outside one. Process
// id and test name keep parallel runs and different tests apart; paths from write() are good only
// until the object is destroyed.
class TempFolder
{
public:
    TempFolder()
    {
        const auto *info = ::testing::UnitTest::GetInstance()->current_test_info();
        m_path = std::filesystem::temp_directory_path() /
                 ("wire_test_" + std::to_string(::getpid()) + "_" + info->name());
        std::filesystem::create_directories(m_path);
    }
    ~TempFolder() { std::filesystem::remove_all(m_path); }
    std::string write(const std::string &name, const std::string &contents) const
    {
        const auto file = m_path / name;
        std::ofstream(file, std::ios::binary) << contents;
        return file.string();
    }

private:
    std::filesystem::path m_path;
};

std::string tableFile(std::vector<std::string> rows)
{
    std::string text = "# test table\n\n";
    for (const std::string &row : rows) {
        text += "|" + row + "|\n";
    }
    return text;
}

// Row i is the base text turned left by i places: row 1 starts with ! and ends with the space.
// Each row holds every character once, and the rows differ for any count up to 94.
std::vector<std::string> rotatedRows(int count)
{
    std::vector<std::string> rows;
    const std::string base = allCharacters();
    for (int i = 0; i < count; ++i) {
        rows.push_back(base.substr(static_cast<std::size_t>(i)) +
                       base.substr(0, static_cast<std::size_t>(i)));
    }
    return rows;
}

TEST(ScrambleTest, CommittedTableIsValid)
{
    const std::string sorted = allCharacters();
    for (std::string row : table()) {
        std::sort(row.begin(), row.end());
        EXPECT_EQ(row, sorted);
    }
}

TEST(ScrambleTest, LoadKeepsEdgeSpacesAndAcceptsCrLf)
{
    TempFolder folder;
    std::vector<std::string> rows = rotatedRows(20); // row 0 starts with a space
    std::string text = tableFile(rows);
    // After the insertion the same line feed sits at at + 1, so the search goes on from at + 2;
    // starting any earlier would find it again without end.
    for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) {
        text.insert(at, "\r");
    }
    const CipherTable loaded = LoadCipherTable(folder.write("t.txt", text));
    EXPECT_EQ(loaded[0].front(), ' ');
    EXPECT_EQ(loaded[19], rows[19]);
    EXPECT_EQ(loaded[93 % 20].back(), rows[93 % 20].back());
}

TEST(ScrambleTest, LoadRefusesBadTables)
{
    TempFolder folder;
    // The caret, the repeat and the tab are written over a character, so those rows keep their 94
    // characters and cannot be refused for their length.
    std::vector<std::string> withCaret = rotatedRows(20);
    withCaret[3][10] = '^';
    std::vector<std::string> twice = rotatedRows(20);
    twice[4][0] = twice[4][1];
    std::vector<std::string> shortRow = rotatedRows(20);
    shortRow[5].pop_back();
    std::vector<std::string> control = rotatedRows(20);
    control[6][2] = '\t';
    const std::pair<std::string, std::string> cases[] = {
        {tableFile(rotatedRows(19)), "19 rows"},   {tableFile(rotatedRows(21)), "more than 20"},
        {tableFile(withCaret), "caret"},           {tableFile(twice), "twice"},
        {tableFile(shortRow), "94 characters"},    {tableFile(control), "outside"},
        {allCharacters() + "\n", "94 characters"}, // a row without its bars
    };
    int n = 0;
    for (const auto &[contents, fault] : cases) {
        const std::string path = folder.write("bad" + std::to_string(n++), contents);
        try {
            LoadCipherTable(path);
            ADD_FAILURE() << "accepted: " << fault;
        } catch (const std::runtime_error &error) {
            EXPECT_NE(std::string(error.what()).find(fault), std::string::npos) << error.what();
        }
    }
    EXPECT_THROW(LoadCipherTable(folder.write("x", "") + ".missing"), std::runtime_error);
}

// Sets (or with an empty value, removes) a variable of this process.
void setVariable(const char *name, const std::string &value)
{
#ifdef _WIN32
    ::_putenv_s(name, value.c_str());
#else
    if (value.empty()) {
        ::unsetenv(name);
    } else {
        ::setenv(name, value.c_str(), 1);
    }
#endif
}

TEST(ScrambleTest, EnvironmentNamesTheTable)
{
    TempFolder folder;
    const std::string path = folder.write("site.txt", tableFile(rotatedRows(20)));
    setVariable("TOLVANE_CIPHER_TABLE", path);
    EXPECT_EQ(DefaultCipherTablePath(), path);
    setVariable("TOLVANE_CIPHER_TABLE", "");
    EXPECT_NE(DefaultCipherTablePath(), path);
}

TEST(ScrambleTest, ScriptedRowsGiveTheirCharactersAndTranslation)
{
    // a = 3; the second draw picks among the other 19 rows, so 7 means row 8.
    std::vector<int> draws{3, 7};
    auto draw = [&draws](int) {
        const int next = draws.front();
        draws.erase(draws.begin());
        return next;
    };
    const std::string scrambled = Scramble("ABC^xyz", table(), draw);
    ASSERT_EQ(scrambled.size(), 9u);
    EXPECT_EQ(scrambled.front(), static_cast<char>(32 + 3));
    EXPECT_EQ(scrambled.back(), static_cast<char>(32 + 8));
    EXPECT_EQ(scrambled.substr(1, 7), Translate("ABC^xyz", table()[3], table()[8]));
    EXPECT_EQ(scrambled[4], '^');
    // Returns n itself, one past the largest allowed draw of n - 1.
    EXPECT_THROW(Scramble("x", table(), [](int n) { return n; }), std::out_of_range);
}

TEST(ScrambleTest, RowsDifferAndTheTextComesBack)
{
    const std::string texts[] = {"", "^^^", "DOCTOR1;DOCTOR1.", allCharacters() + "^\x7f"};
    bool anyDifference = false;
    for (const std::string &text : texts) {
        const std::string first = Scramble(text, table());
        for (int i = 0; i < 50; ++i) {
            const std::string scrambled = Scramble(text, table());
            ASSERT_EQ(scrambled.size(), text.size() + 2);
            EXPECT_GE(scrambled.front(), ' ');
            // Row markers run from the space (32, row 0) to 3 (51, row 19).
            EXPECT_LE(scrambled.front(), '3');
            EXPECT_GE(scrambled.back(), ' ');
            EXPECT_LE(scrambled.back(), '3');
            EXPECT_NE(scrambled.front(), scrambled.back());
            EXPECT_EQ(std::count(scrambled.begin(), scrambled.end(), '^'),
                      std::count(text.begin(), text.end(), '^'));
            std::string plain;
            ASSERT_TRUE(Unscramble(scrambled, table(), plain));
            EXPECT_EQ(plain, text);
            anyDifference = anyDifference || scrambled != first;
        }
    }
    // A random pair of rows may repeat, so one difference in 200 results is enough.
    EXPECT_TRUE(anyDifference);
    EXPECT_EQ(Scramble("^^^", table()).substr(1, 3), "^^^");
}

TEST(ScrambleTest, UnscrambleRefusesWhatScrambleCannotGive)
{
    // Marker 4 is code 52, which would be row 20, one past the last; \x1f lies just below row 0;
    // and !x! names the same row twice. The \x1f literal is split because a and b are hex digits.
    for (const std::string bad : {"", "!", "!x!", "4ab ", " ab4",
                                  "\x1f"
                                  "ab "}) {
        std::string plain = "stale";
        EXPECT_FALSE(Unscramble(bad, table(), plain)) << bad;
        EXPECT_EQ(plain, "");
    }
}

} // namespace
} // namespace wire
