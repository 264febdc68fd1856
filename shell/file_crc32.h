// CRC-32 (reflected polynomial EDB88320, as in zlib) of a program file.
#pragma once

#include <QByteArrayView>
#include <QString>

#include <cstdint>

std::uint32_t Crc32(QByteArrayView bytes);

// The CRC-32 of the file's bytes; a file that cannot be read counts as no
// bytes (0).
std::uint32_t FileCrc32(const QString &fileName);

// Eight upper-case hexadecimal digits with leading zeros.
QString Crc32Text(std::uint32_t crc);
