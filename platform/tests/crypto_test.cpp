// The request's message code gives the same bytes on every platform: the
// published HMAC-SHA-512 vectors cut to 32 bytes, and a request signed the
// way the proxy signs one, as libsodium's crypto_auth computed it.
#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

namespace {

// Checks the truncated HMAC-SHA-512 against fixed results and makes a basic check of the random
// source. Keys and messages from a table go through the platform call, and each code is turned
// into lowercase hex so that it compares with, and prints like, the expected text.
std::string hex(const platform::MessageCode &code)
{
    std::string text;
    // Two digits and the terminating zero that snprintf() writes.
    char pair[3];
    for (const unsigned char byte : code) {
        std::snprintf(pair, sizeof pair, "%02x", byte);
        text += pair;
    }
    return text;
}

std::string counting(int from, int count)
{
    std::string bytes;
    for (int i = 0; i < count; ++i) {
        // Bytes are appended one by one because a zero may be among them: counting(0, 32) starts
        // with one, and counting(1, 25) runs from 0x01 to 0x19.
        bytes += static_cast<char>(from + i);
    }
    return bytes;
}

TEST(CryptoTest, MessageCodesMatchTheKnownVectors)
{
    // 131 bytes exceed the 128-byte block of SHA-512, so HMAC has to hash this key before using
    // it.
    const std::string bigKey(131, '\xaa');
    const struct
    {
        const char *name;
        std::string key;
        std::string message;
        const char *code;
    } cases[] = {
        {"short key", std::string(20, '\x0b'), "Hi There",
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cde"},
        {"key shorter than the code", "Jefe", "what do ya want for nothing?",
         "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"},
        {"binary message", std::string(20, '\xaa'), std::string(50, '\xdd'),
         "fa73b0089d56a284efb0f0756c890be9b1b5dbdd8ee81a3655f83e33b2279d39"},
        {"counting key", counting(1, 25), std::string(50, '\xcd'),
         "b0ba465637458c6990e5a8c5f61d4af7e576d97ff94b872de76f8050361ee3db"},
        {"key longer than a block", bigKey, "Test Using Larger Than Block-Size Key - Hash Key First",
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f352"},
        {"key and message longer than a block", bigKey,
         "This is a test using a larger than block-size key and a larger than block-size data. The key "
         "needs to be hashed before being used by the HMAC algorithm.",
         "e37b6a775dc87dbaa4dfa9f96e5e3ffddebd71f8867289865df5a32d20cdc944"},
        {"a proxy request under a 32-byte secret", counting(0, 32),
         "v2^127.0.0.1:9200^DOE^1700000000^00112233445566778899aabbccddeeff",
         "41b5e89d080113dbbf89ca3f13d1d0a8ccdd0218f321702b447c69d5593c8cfa"},
        {"empty message", counting(0, 32), "",
         "b04a70f45e9529968060f0026344d5f4da59f1c3ce228245f6bb088d7b8aa9fc"},
    };
    for (const auto &c : cases) {
        // EXPECT lets the remaining cases run after a mismatch, and the name tells which one
        // failed. The 64 hex digits expected stand for 32 bytes.
        EXPECT_EQ(hex(platform::hmacSha512Truncated(c.key, c.message)), c.code) << c.name;
    }
}

TEST(CryptoTest, RandomBytesDifferBetweenCalls)
{
    unsigned char first[32] = {};
    unsigned char second[32] = {};
    platform::randomBytes(first, sizeof first);
    platform::randomBytes(second, sizeof second);
    EXPECT_FALSE(std::equal(first, first + sizeof first, second));
    // The first check would still pass if only the second call had filled its buffer; this one
    // catches a first buffer left at zero.
    EXPECT_FALSE(std::all_of(first, first + sizeof first, [](unsigned char b) { return b == 0; }));
}

} // namespace
