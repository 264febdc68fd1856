// The server's settings: every key of the config file with its default.
// server/README.md documents the file.
#pragma once

#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace server {

// How expensive a code hash is. Test is for test suites only.
enum class HashCost
{
    Interactive,
    Moderate,
    Sensitive,
    Test
};

// What line 6 of the sign-on set-up answers.
enum class SignOnMode
{
    Codes,
    Proxy
};

struct ServerConfig
{
    // Sign-on set-up lines 1 to 3 (line 4 is the port).
    std::string serverName = "TOLVANE";
    std::string volume = "TLV";
    std::string uci = "DEV";
    std::vector<std::string> introLines = {"Tolvane reference server.",
                                           "Authorised use only: activity is recorded."};
    SignOnMode signOnMode = SignOnMode::Codes;
    std::vector<std::string> proxyServers; // set-up lines 7 on in proxy mode

    std::string bindAddress = "127.0.0.1";
    int port = 9200;

    // Keep-alive base in seconds, answered by "YLQ GET BROKER INFO".
    int keepAliveBase = 180;
    // A link with no request for this long is ended.
    std::chrono::milliseconds idleTimeout{std::chrono::minutes(10)};
    // How long the connect request and the callback may take.
    std::chrono::milliseconds handshakeTimeout{std::chrono::seconds(10)};

    // A link that has not signed on within this time is ended.
    std::chrono::milliseconds signonTimeout{std::chrono::minutes(2)};

    int maxJobs = 256;
    // Per caller address: open connections (handshakes and links), links not
    // yet signed on, and sign-on code checks running at once.
    int maxLinksPerPeer = 256;
    int maxUnsignedPerPeer = 32;
    int signonChecksPerPeer = 2;
    // Links one signed-on user may hold at once, over every address.
    int maxLinksPerUser = 16;
    // Job slots beyond maxJobs, kept for a link from an address that holds
    // few links, so that a workstation can still sign on when the others
    // are taken.
    int reservedLinks = 16;
    std::size_t maxRequestBytes = 1 << 20;
    // A request begun must be complete within this time; a reply must be
    // written (the peer reading it) within this one.
    std::chrono::milliseconds requestTimeout{std::chrono::seconds(30)};
    std::chrono::milliseconds replyTimeout{std::chrono::seconds(30)};

    // Database connections of the process, shared by every link, and the
    // threads that run calls; 0: chosen from the cores (dbConnections(),
    // workerThreads()).
    int dbConnections = 0;
    int workers = 0;
    // Workers waiting on one poller: all but one may each wait on a link of
    // theirs for its next call; fewer meet less on the poller's lock.
    int threadsPerPoller = 8;

    // Failures from one access code or one peer before "stop"; and for how long.
    int lockoutAttempts = 5;
    std::chrono::seconds lockoutTime{std::chrono::minutes(15)};

    // Verify-code rules.
    int verifyHistory = 5;     // earlier codes that may not come back
    int verifyMaxAgeDays = 90; // 0: never expires by age

    HashCost hashCost = HashCost::Interactive;
    // The database when --db does not name one: an SQLite file, or a
    // "postgresql://" address.
    std::string database;
    // File with the server secret (keyed lookup hashes). Empty: beside the
    // database as <database>.secret, created with mode 0600 when absent.
    // Required with PostgreSQL, where every server must use the same one.
    std::string secretFile;
    // Cipher table for unscrambling; empty: the shared default.
    std::string cipherTable;
};

// The pool's size and the workers', with 0 resolved from the cores.
int dbConnections(const ServerConfig &config);
int workerThreads(const ServerConfig &config);

class ConfigError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The secret file the configuration names for a database; throws ConfigError
// when a PostgreSQL database has none.
std::string secretFileFor(const ServerConfig &config, const std::string &database);

// Reads "key = value" lines ("#" starts a comment) over the defaults.
// Throws ConfigError naming the file, the line and the fault.
ServerConfig loadConfig(const std::string &path);

// Applies one key; throws ConfigError on an unknown key or a bad value.
void applyConfigValue(ServerConfig &config, const std::string &key, const std::string &value);

HashCost parseHashCost(const std::string &text);

} // namespace server
