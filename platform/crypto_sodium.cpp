// The single sign-on primitives with libsodium.
#include "platform/crypto.h"

#include <sodium.h>

namespace platform {

namespace {

void initSodium()
{
    if (sodium_init() < 0) {
        throw CryptoError("libsodium could not be initialised");
    }
}

const unsigned char *bytes(std::string_view text)
{
    return reinterpret_cast<const unsigned char *>(text.data());
}

} // namespace

MessageCode hmacSha512Truncated(std::string_view key, std::string_view message)
{
    initSodium();
    // The streaming form takes a key of any length; for a 32-byte key it is crypto_auth.
    crypto_auth_hmacsha512256_state state;
    MessageCode code{};
    if (crypto_auth_hmacsha512256_init(&state, bytes(key), key.size()) != 0 ||
        crypto_auth_hmacsha512256_update(&state, bytes(message), message.size()) != 0 ||
        crypto_auth_hmacsha512256_final(&state, code.data()) != 0) {
        throw CryptoError("HMAC-SHA-512 failed");
    }
    sodium_memzero(&state, sizeof state);
    return code;
}

void randomBytes(unsigned char *buffer, std::size_t size)
{
    initSodium();
    randombytes_buf(buffer, size);
}

} // namespace platform
