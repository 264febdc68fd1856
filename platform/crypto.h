// The two primitives single sign-on needs from a cryptographic library:
// the message code that signs a proxy's request and random bytes for
// secrets, nonces and tokens. libsodium on POSIX (crypto_sodium.cpp), the
// system's CNG on Windows (crypto_windows.cpp); both give the same bytes.
#pragma once

#include <array>
#include <cstddef>
#include <stdexcept>
#include <string_view>

namespace platform {

class CryptoError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

using MessageCode = std::array<unsigned char, 32>;

// HMAC-SHA-512 of `message` under `key`, cut to its first 32 bytes.
// Throws CryptoError when the library cannot be used.
MessageCode hmacSha512Truncated(std::string_view key, std::string_view message);

// Fills `buffer` from the system's secure generator. Throws CryptoError.
void randomBytes(unsigned char *buffer, std::size_t size);

} // namespace platform
