/*
 * Computes a file's CRC-32 with a 256-entry table built at compile time, and formats it as text. A
 * file is read whole into memory before it is summed.
 */
#include "shell/file_crc32.h"

#include <QFile>

#include <array>

namespace {

constexpr std::array<std::uint32_t, 256> makeCrcTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) {
            // One step per bit of n, lowest bit first, to match the right shift in Crc32.
            c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        }
        table[n] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = makeCrcTable();

} // namespace

std::uint32_t Crc32(QByteArrayView bytes)
{
    std::uint32_t reg = 0xFFFFFFFFu;
    for (const char byte : bytes) {
        reg = kCrcTable[(reg ^ static_cast<unsigned char>(byte)) & 0xFFu] ^ (reg >> 8);
    }
    // With no bytes the register is still all ones, so this inversion gives 0.
    return reg ^ 0xFFFFFFFFu;
}

std::uint32_t FileCrc32(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        return Crc32({});
    }
    const QByteArray bytes = file.readAll();
    // readAll has no failure result of its own; without this check a broken read would yield the
    // checksum of a part.
    if (file.error() != QFileDevice::NoError) {
        return Crc32({});
    }
    return Crc32(bytes);
}

QString Crc32Text(std::uint32_t crc)
{
    return QStringLiteral("%1").arg(crc, 8, 16, QLatin1Char('0')).toUpper();
}
