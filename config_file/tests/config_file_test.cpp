/*
 * Checks the settings reader against files of exact bytes, and the whole-number parser against
 * single texts. A File writes its bytes to the temporary folder and removes them when it goes out
 * of scope; readAll passes its path to config_file::read and returns both the settings handed over
 * and the error text, so one comparison covers success and failure alike. The number cases need no
 * file.
 */
#include "config_file/config_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// A type of the test's own, so that catching it shows read() throws the error class it was given.
class TestError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

using Settings = std::vector<std::pair<std::string, std::string>>;

// A file of the given bytes, removed again.
class File
{
public:
    // The running test's name and a counter keep the paths apart, both between tests and between
    // the files that one test makes in a loop.
    explicit File(const std::string &bytes)
        : m_path(std::filesystem::temp_directory_path() /
                 ("config-file-" +
                  std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
                  std::to_string(++s_count) + ".conf"))
    {
        // The unnamed stream is closed at the end of this statement, so the bytes are on disk
        // before a reader opens the path. Binary mode keeps "\r\n" and "\n" as the case wrote
        // them.
        std::ofstream(m_path, std::ios::binary) << bytes;
    }
    ~File() { std::filesystem::remove(m_path); }
    std::string path() const { return m_path.string(); }

private:
    static inline int s_count = 0;
    std::filesystem::path m_path;
};

// The settings handed over, or the error's text; "unknown" is refused as the
// two readers refuse a key they do not know.
std::pair<Settings, std::string> readAll(const std::string &path)
{
    // Declared outside the try block so that the settings accepted before a fault are still there
    // to return with its text.
    Settings settings;
    try {
        config_file::read<TestError>(path, [&settings](const std::string &key, const std::string &value) {
            if (key == "unknown") {
                throw TestError("unknown key \"" + key + "\"");
            }
            settings.emplace_back(key, value);
        });
    } catch (const TestError &error) {
        return {settings, error.what()};
    }
    return {settings, ""};
}

TEST(ConfigFileTest, LinesAreReadAsEachReaderReadsThem)
{
    struct Case
    {
        const char *what;
        std::string bytes;
        Settings settings;
        std::string error; // after "PATH:"
    };
    const std::vector<Case> cases = {
        {"comments and blank lines are skipped, also indented",
         "# a comment\n\n   \n\t# indented\nkey = value\n",
         {{"key", "value"}},
         ""},
        {"blanks and tabs around the key and the value do not count",
         " \tkey \t=\t value one \t\nbare=tight\n",
         {{"key", "value one"}, {"bare", "tight"}},
         ""},
        {"the value is all after the first =", "url = a=b = c\n", {{"url", "a=b = c"}}, ""},
        {"a # after the start of a line is part of the value", "name = A # B\n", {{"name", "A # B"}}, ""},
        {"an empty value and an empty key reach the reader",
         "key =\n= value\n",
         {{"key", ""}, {"", "value"}},
         ""},
        {"a key that comes again is handed over each time", "a = 1\na = 2\n", {{"a", "1"}, {"a", "2"}}, ""},
        {"CRLF line ends", "# c\r\n\r\na = 1\r\nb = 2\r\n", {{"a", "1"}, {"b", "2"}}, ""},
        {"the last line needs no line end", "a = 1\nb = 2", {{"a", "1"}, {"b", "2"}}, ""},
        {"an empty file", "", {}, ""},
        {"a line without = stops at its number, comments and blanks counted",
         "a = 1\n# c\n\nno equals here\nb = 2\n",
         {{"a", "1"}},
         ":4: expected key = value"},
        {"the reader's refusal stops at its line",
         "a = 1\r\nunknown = x\nb = 2\n",
         {{"a", "1"}},
         ":2: unknown key \"unknown\""},
    };
    for (const Case &c : cases) {
        const File file(c.bytes);
        const auto [settings, error] = readAll(file.path());
        EXPECT_EQ(settings, c.settings) << c.what;
        // The path differs from file to file, so a case holds just the part after it: ":4:
        // expected key = value" is compared with the file's path put in front.
        EXPECT_EQ(error, c.error.empty() ? "" : file.path() + c.error) << c.what;
    }
}

TEST(ConfigFileTest, AFileThatCannotBeReadIsNamed)
{
    // The folder in the middle of the path is not created here, so opening the file fails.
    const std::string path =
        (std::filesystem::temp_directory_path() / "config-file-none" / "x.conf").string();
    EXPECT_EQ(readAll(path).second, "cannot read config file \"" + path + "\"");
}

TEST(ConfigFileTest, OtherExceptionsOfTheReaderPassUnchanged)
{
    const File file("a = 1\n");
    EXPECT_THROW(config_file::read<TestError>(file.path(),
                                              [](const std::string &, const std::string &) {
                                                  throw std::invalid_argument("not wrapped");
                                              }),
                 std::invalid_argument);
}

TEST(ConfigFileTest, AWholeNumberIsDecimalWithinItsRangeAndNothingElse)
{
    // With the range 0 to 10, "-1" and "11" parse but lie outside it; "5.0" and "0x5" stop at the
    // "." and the "x"; the twenty nines overflow long long.
    const std::vector<std::pair<std::string, std::optional<long long>>> cases = {
        {"0", 0},
        {"10", 10},
        {"-1", std::nullopt},
        {"11", std::nullopt},
        {"", std::nullopt},
        {"5x", std::nullopt},
        {"+5", std::nullopt},
        {" 5", std::nullopt},
        {"5.0", std::nullopt},
        {"0x5", std::nullopt},
        {"99999999999999999999", std::nullopt},
    };
    for (const auto &[text, expected] : cases) {
        EXPECT_EQ(config_file::wholeNumber(text, 0, 10), expected) << '"' << text << '"';
    }
    EXPECT_EQ(config_file::wholeNumberSetting<TestError>("port", "-4", -5, 5), -4);
    try {
        config_file::wholeNumberSetting<TestError>("port", "70000", 0, 65535);
        // Reached only if nothing was thrown; without it a missing error would let the test pass.
        ADD_FAILURE() << "70000 taken as a port";
    } catch (const TestError &error) {
        EXPECT_STREQ(error.what(), "port: expected a whole number from 0 to 65535, got \"70000\"");
    }
}

} // namespace
