/*
 * Loads or creates the server secret and hashes codes with libsodium. The secret keys lookupKey,
 * whose result is repeatable and can be searched for, while hash and verify use the slow salted
 * password hash. Both slow calls take a slot from one shared semaphore, which bounds the memory in
 * use at a time. Callers pass codes through normalizeCode first; the hasher does not do it for
 * them.
 */
#include "server/core/code_hash.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <semaphore>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace server {

namespace {

// sodium_init may be called repeatedly and returns 1 when already done, so only a negative result
// is a failure.
void initSodium()
{
    if (sodium_init() < 0) {
        throw std::runtime_error("libsodium could not be initialised");
    }
}

std::string toHex(const unsigned char *bytes, std::size_t size)
{
    // sodium_bin2hex also writes a terminating zero, hence the extra byte that is dropped again:
    // 32 bytes need 65 characters and give 64.
    std::string hex(size * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes, size);
    hex.pop_back();
    return hex;
}

struct FileCloser
{
    int fd;
    ~FileCloser()
    {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

Secret readSecret(const std::string &path, int fd)
{
    struct stat info
    {
    };
    // Asks the open descriptor, not the path, so the file inspected is the one that is read.
    if (::fstat(fd, &info) != 0) {
        throw std::runtime_error("cannot inspect secret file \"" + path + "\": " + std::strerror(errno));
    }
    // Any permission bit for group or others refuses the file: 0640 fails, 0600 passes.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        throw std::runtime_error("secret file \"" + path + "\" is open to other users; chmod 600 it");
    }
    // Room for 64 digits, a newline and a closing zero.
    char text[2 * sizeof(Secret) + 2] = {};
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    Secret secret{};
    std::size_t length = 0;
    // A failed read gives -1 and stops at the first test, before the cast to an unsigned size. The
    // newline is in the ignore set, so the file may end with or without one.
    if (got < static_cast<ssize_t>(2 * secret.size()) ||
        sodium_hex2bin(secret.data(), secret.size(), text, static_cast<std::size_t>(got), "\n", &length,
                       nullptr) != 0 ||
        length != secret.size()) {
        throw std::runtime_error("secret file \"" + path + "\" does not hold a 64-digit hex secret");
    }
    return secret;
}

} // namespace

Secret loadOrCreateSecret(const std::string &path)
{
    initSodium();
    FileCloser existing{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (existing.fd >= 0) {
        return readSecret(path, existing.fd);
    }
    // Only a missing file leads to a new secret. Replacing one that merely could not be opened
    // would change every lookup key, and stored access codes would no longer be found.
    if (errno != ENOENT) {
        throw std::runtime_error("cannot read secret file \"" + path + "\": " + std::strerror(errno));
    }
    Secret secret{};
    randombytes_buf(secret.data(), secret.size());
    const std::string text = toHex(secret.data(), secret.size()) + "\n";
    // O_EXCL lets just one of two processes starting together create the file; the other turns to
    // the file already there.
    FileCloser created{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (created.fd < 0) {
        if (errno == EEXIST) { // another process was first
            FileCloser again{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
            if (again.fd >= 0) {
                return readSecret(path, again.fd);
            }
        }
        throw std::runtime_error("cannot create secret file \"" + path + "\": " + std::strerror(errno));
    }
    if (::write(created.fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ::fsync(created.fd) != 0) {
        // The error text is taken before unlink, which may change errno. Removing the file keeps a
        // partial secret from being found at the next start.
        const std::string error = std::strerror(errno);
        ::unlink(path.c_str());
        throw std::runtime_error("cannot write secret file \"" + path + "\": " + error);
    }
    return secret;
}

std::string normalizeCode(std::string_view code)
{
    std::string result(code);
    // The lambda takes an unsigned char because toupper is undefined for negative values, which a
    // plain char can hold.
    std::transform(result.begin(), result.end(), result.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return result;
}

struct CodeHasher::Limits
{
    explicit Limits(std::ptrdiff_t slots) : slots(slots) {}
    std::counting_semaphore<64> slots;
};

namespace {

struct Cost
{
    unsigned long long ops;
    std::size_t memory;
};

Cost costOf(HashCost cost)
{
    switch (cost) {
    case HashCost::Interactive:
        return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
    case HashCost::Moderate:
        return {crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_MODERATE};
    case HashCost::Sensitive:
        return {crypto_pwhash_OPSLIMIT_SENSITIVE, crypto_pwhash_MEMLIMIT_SENSITIVE};
    case HashCost::Test:
        return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN};
    }
    // Reached only by a value outside the enumeration.
    return {crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE};
}

std::ptrdiff_t hashSlots()
{
    // hardware_concurrency may return 0 when unknown, which becomes 1 slot; 16 cores give 8.
    const auto cores = static_cast<std::ptrdiff_t>(std::thread::hardware_concurrency());
    return std::clamp<std::ptrdiff_t>(cores, 1, 8);
}

// Holds one slot for its lifetime, so the slot is returned even when hashing throws.
class SlotGuard
{
public:
    explicit SlotGuard(std::counting_semaphore<64> &slots) : m_slots(slots) { m_slots.acquire(); }
    ~SlotGuard() { m_slots.release(); }

private:
    std::counting_semaphore<64> &m_slots;
};

} // namespace

// hash already needs m_cost, m_limits and an initialised library, so it comes last. The dummy is
// made at the configured cost, so that verifyNothing works as hard as a check against a hash of
// that cost.
CodeHasher::CodeHasher(HashCost cost, const Secret &secret)
    : m_cost(cost), m_secret(secret), m_limits(std::make_unique<Limits>(hashSlots()))
{
    initSodium();
    m_dummyHash = hash("not a code");
}

CodeHasher::~CodeHasher()
{
    // sodium_memzero is not optimised away, as a plain memset before destruction could be.
    sodium_memzero(m_secret.data(), m_secret.size());
}

// Unsalted on purpose: equal codes must give equal keys under one secret. The 32-byte digest
// becomes 64 hex digits.
std::string CodeHasher::lookupKey(std::string_view code) const
{
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char *>(code.data()),
                       code.size(), m_secret.data(), m_secret.size());
    return toHex(digest, sizeof digest);
}

std::string CodeHasher::hash(std::string_view code) const
{
    const Cost cost = costOf(m_cost);
    char stored[crypto_pwhash_STRBYTES];
    SlotGuard guard(m_limits->slots);
    if (crypto_pwhash_str(stored, code.data(), code.size(), cost.ops, cost.memory) != 0) {
        throw std::runtime_error("out of memory while hashing a code");
    }
    // The string carries its own salt and cost settings, so verify needs neither, and older hashes
    // still verify after hash_cost changes.
    return stored;
}

bool CodeHasher::verify(const std::string &stored, std::string_view code) const
{
    // An empty stored hash matches no code.
    if (stored.empty()) {
        return false;
    }
    SlotGuard guard(m_limits->slots);
    return crypto_pwhash_str_verify(stored.c_str(), code.data(), code.size()) == 0;
}

void CodeHasher::verifyNothing(std::string_view code) const
{
    (void)verify(m_dummyHash, code);
}

} // namespace server
