// The single sign-on primitives with Windows' CNG (bcrypt.dll).
#include "platform/crypto.h"

// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <algorithm>
#include <string>

namespace platform {

namespace {

// Computes the truncated message code and random bytes through CNG. Each status is checked at once
// and a failure is thrown as CryptoError, while the Algorithm and Hash holders release whatever
// was opened by then. The status is printed as a signed decimal, so 0xC000000D reads -1073741811.
[[noreturn]] void fail(const char *what, NTSTATUS status)
{
    throw CryptoError(std::string(what) + " failed (status " + std::to_string(static_cast<long>(status)) +
                      ")");
}

struct Algorithm
{
    BCRYPT_ALG_HANDLE handle = nullptr;
    ~Algorithm()
    {
        if (handle != nullptr) {
            BCryptCloseAlgorithmProvider(handle, 0);
        }
    }
};

struct Hash
{
    BCRYPT_HASH_HANDLE handle = nullptr;
    ~Hash()
    {
        if (handle != nullptr) {
            BCryptDestroyHash(handle);
        }
    }
};

// CNG declares its input buffers non-const, hence the cast; use the result for input only.
PUCHAR bytes(std::string_view text)
{
    return reinterpret_cast<PUCHAR>(const_cast<char *>(text.data()));
}

} // namespace

MessageCode hmacSha512Truncated(std::string_view key, std::string_view message)
{
    Algorithm algorithm;
    NTSTATUS status = BCryptOpenAlgorithmProvider(&algorithm.handle, BCRYPT_SHA512_ALGORITHM, nullptr,
                                                  BCRYPT_ALG_HANDLE_HMAC_FLAG);
    if (!BCRYPT_SUCCESS(status)) {
        fail("opening HMAC-SHA-512", status);
    }
    // Declared after `algorithm`, so it is destroyed first, before the provider it was made from
    // is closed.
    Hash hash;
    status = BCryptCreateHash(algorithm.handle, &hash.handle, nullptr, 0, bytes(key),
                              static_cast<ULONG>(key.size()), 0);
    if (!BCRYPT_SUCCESS(status)) {
        fail("keying HMAC-SHA-512", status);
    }
    status = BCryptHashData(hash.handle, bytes(message), static_cast<ULONG>(message.size()), 0);
    if (!BCRYPT_SUCCESS(status)) {
        fail("HMAC-SHA-512", status);
    }
    // SHA-512 gives 64 bytes and BCryptFinishHash expects exactly that size, so the cut to 32
    // happens afterwards.
    unsigned char full[64] = {};
    status = BCryptFinishHash(hash.handle, full, sizeof full, 0);
    if (!BCRYPT_SUCCESS(status)) {
        fail("HMAC-SHA-512", status);
    }
    MessageCode code{};
    std::copy(full, full + code.size(), code.begin());
    // Unlike a plain memset, this is not optimised away, so the unused half of the code does not
    // stay on the stack.
    SecureZeroMemory(full, sizeof full);
    return code;
}

void randomBytes(unsigned char *buffer, std::size_t size)
{
    const NTSTATUS status =
        BCryptGenRandom(nullptr, buffer, static_cast<ULONG>(size), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) {
        fail("BCryptGenRandom", status);
    }
}

} // namespace platform
