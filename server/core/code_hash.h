// Hashing of access and verify codes. Codes are never stored in the clear:
// the access code as a keyed hash (so that it can be looked up), the verify
// code as a slow password hash.
#pragma once

#include "server/core/config.h"

#include <array>
#include <memory>
#include <string>
#include <string_view>

namespace server {

using Secret = std::array<unsigned char, 32>;

// Reads the server secret from `path`, or creates it there (mode 0600) when
// the file does not exist. Throws std::runtime_error naming the fault; a
// secret file readable by others is refused.
Secret loadOrCreateSecret(const std::string &path);

// Codes are compared without regard to letter case, as the sign-on window
// sends them in upper case.
std::string normalizeCode(std::string_view code);

class CodeHasher
{
public:
    CodeHasher(HashCost cost, const Secret &secret);
    ~CodeHasher();
    CodeHasher(const CodeHasher &) = delete;
    CodeHasher &operator=(const CodeHasher &) = delete;

    // Keyed hash of a normalised code, hex; the same code gives the same key.
    std::string lookupKey(std::string_view code) const;
    // Slow salted hash of a normalised code. At most a few run at once, so
    // that many sign-ons together cannot exhaust the memory.
    std::string hash(std::string_view code) const;
    bool verify(const std::string &stored, std::string_view code) const;
    // Spends the time of one verification, for unknown access codes.
    void verifyNothing(std::string_view code) const;

private:
    struct Limits;
    HashCost m_cost;
    Secret m_secret;
    std::unique_ptr<Limits> m_limits;
    std::string m_dummyHash;
};

} // namespace server
