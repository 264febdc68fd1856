/*
 * Checks the secret file's life on a real file system, and the rule for account names. The file
 * tests share a fixture that gives each test a directory of its own and writes files with a chosen
 * mode, so refusals over permissions and over content can be told apart.
 */
#include "sso_protocol/proxy_protocol.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

class SecretFileTest : public ::testing::Test
{
protected:
    SecretFileTest()
    {
        // Process id and test name together keep tests that run at the same time out of each
        // other's directory.
        m_dir = std::filesystem::temp_directory_path() /
                ("authproxy-secret-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(m_dir);
    }
    ~SecretFileTest() override { std::filesystem::remove_all(m_dir); }

    std::string path(const char *name) const { return (m_dir / name).string(); }

    void write(const std::string &file, const std::string &text, mode_t mode)
    {
        // The temporary stream closes at the end of this statement, so the text is on file before
        // the mode changes.
        std::ofstream(file) << text;
        ::chmod(file.c_str(), mode);
    }

    std::filesystem::path m_dir;
};

TEST_F(SecretFileTest, ANewSecretIsPrivateReadableAndNeverReplaced)
{
    const std::string file = path("secret");
    authproxy::createSecretFile(file);
    struct stat info
    {
    };
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const auto secret = authproxy::loadSecretFile(file);
    EXPECT_THROW(authproxy::createSecretFile(file), authproxy::SecretError);
    // The refused second call must also have left the first secret in place.
    EXPECT_EQ(authproxy::loadSecretFile(file), secret);
}

TEST_F(SecretFileTest, UnsafeOrMalformedFilesAreRefused)
{
    const std::string good(64, 'a');
    // Each row has one defect: good text with a mode too open, or mode 0600 with bad text.
    const struct
    {
        const char *name;
        std::string text;
        mode_t mode;
    } cases[] = {
        {"group-readable", good, 0640},
        {"world-readable", good, 0604},
        {"short", std::string(63, 'a'), 0600},
        {"not-hex", std::string(63, 'a') + "g", 0600},
        {"empty", "", 0600},
    };
    for (const auto &c : cases) {
        write(path(c.name), c.text, c.mode);
        EXPECT_THROW(authproxy::loadSecretFile(path(c.name)), authproxy::SecretError) << c.name;
    }
    EXPECT_THROW(authproxy::loadSecretFile(path("missing")), authproxy::SecretError);
    // The counterpart: the same digits load with mode 0600 and a line end.
    write(path("ok"), good + "\n", 0600);
    EXPECT_NO_THROW(authproxy::loadSecretFile(path("ok")));
}

TEST(AccountNameTest, OnlyPlainPrintableNamesAreVouchedFor)
{
    EXPECT_TRUE(authproxy::isAccountName("jdoe"));
    EXPECT_TRUE(authproxy::isAccountName("j.doe-2@site"));
    for (const char *bad : {"", "j doe", "j^doe", "j,doe", "j\ndoe"}) {
        EXPECT_FALSE(authproxy::isAccountName(bad)) << bad;
    }
    // One character over the limit of 64.
    EXPECT_FALSE(authproxy::isAccountName(std::string(65, 'a')));
}

} // namespace
