/*
 * Checks the checksum and its text form on real files with known results, and the value 0 for
 * paths that give no bytes. Each input is written to the fixture's temporary folder, so opening
 * and reading are covered along with the arithmetic.
 */
#include "shell/file_crc32.h"

#include "shell_test_support.h"

#include <QDir>

namespace {

class FileCrc32Test : public ShellTest
{
};

TEST_F(FileCrc32Test, KnownVectorsOnFiles)
{
    struct Vector
    {
        QByteArray bytes;
        std::uint32_t crc;
        const char *text;
    };
    QByteArray allBytes;
    // Every byte value once, including those from 128 up, which are negative where char is signed.
    for (int b = 0; b < 256; ++b) {
        allBytes.append(static_cast<char>(b));
    }
    const Vector vectors[] = {
        {QByteArray(), 0x00000000u, "00000000"},
        {QByteArray("abc"), 0x352441C2u, "352441C2"},
        {QByteArray("123456789"), 0xCBF43926u, "CBF43926"},
        {QByteArray("The quick brown fox jumps over the lazy dog"), 0x414FA339u, "414FA339"},
        {allBytes, 0x29058C73u, "29058C73"},
        {QByteArray("x31"), 0x001685F0u, "001685F0"}, // leading zeros stay
    };
    int index = 0;
    for (const Vector &v : vectors) {
        // The running index gives each vector a file of its own.
        const QString path = writeFile(QStringLiteral("vector%1").arg(index++), v.bytes);
        EXPECT_EQ(FileCrc32(path), v.crc) << v.text;
        EXPECT_EQ(Crc32Text(FileCrc32(path)), QString::fromLatin1(v.text));
    }
}

TEST_F(FileCrc32Test, UnreadableFileCountsAsNoBytes)
{
    EXPECT_EQ(FileCrc32(m_dir.filePath(QStringLiteral("missing"))), 0u);
    // A folder opens but cannot be read.
    ASSERT_TRUE(QDir(m_dir.path()).mkdir(QStringLiteral("folder")));
    // Covers the error check after readAll, while the missing file covers a failed open.
    EXPECT_EQ(FileCrc32(m_dir.filePath(QStringLiteral("folder"))), 0u);
}

} // namespace
