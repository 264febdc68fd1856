// Users (file 200), their codes, options and divisions. Used by the sign-on
// routines, the admin commands and the test fixture.
#pragma once

#include "server/routine.h"

#include "server/core/code_hash.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace server {

// A refused user change; the text says why and nothing was written.
class UserError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct NewUser
{
    std::string name; // "LAST,FIRST"
    std::string initials;
    std::string title;
    std::string service;
    std::string access; // the codes in the clear, only in memory
    std::string verify;
    bool verifyExpired = false;
    std::vector<std::string> options;
    std::vector<std::string> divisions; // station numbers; the first is the default
};

struct UserRecord
{
    std::int64_t ien = 0;
    std::string name;
    std::string initials;
    std::string title;
    std::string service;
    std::string accessLookup;
    std::string verifyHash;
    std::int64_t verifyChanged = 0; // seconds since the epoch
    bool verifyExpired = false;
    bool disabled = false;
};

struct Division
{
    std::int64_t ien = 0;
    std::string name;
    std::string stationNumber;
    bool isDefault = false;
};

// Why a code may not be used, or nothing when it may. Codes are normalised.
std::optional<std::string> accessCodeProblem(std::string_view access);
// The shape rules of a verify code: 8 to 20 characters, letters and at least
// one digit or punctuation mark, no "^" or ";".
std::optional<std::string> verifyCodeProblem(std::string_view verify);

// Adds a user with its options and divisions in one transaction; throws
// UserError (bad name, bad code, access code taken, unknown option or division).
std::int64_t addUser(Connection *db, const CodeHasher &hasher, const NewUser &user,
                     std::chrono::system_clock::time_point now);

std::optional<UserRecord> findUser(Connection *db, std::int64_t ien);
std::optional<UserRecord> findUserByAccessKey(Connection *db, std::string_view accessLookup);
// A user named by entry number or by exact name; throws UserError when none
// or when the name is ambiguous.
std::int64_t resolveUser(Connection *db, const std::string &text);
std::vector<UserRecord> listUsers(Connection *db);

bool userHoldsOption(Connection *db, std::int64_t user, std::string_view option);
std::vector<std::string> userOptions(Connection *db, std::int64_t user);
void grantOption(Connection *db, std::int64_t user, const std::string &option);
void revokeOption(Connection *db, std::int64_t user, const std::string &option);

std::int64_t addDivision(Connection *db, const std::string &name, const std::string &stationNumber);
std::vector<Division> userDivisions(Connection *db, std::int64_t user);
void grantDivision(Connection *db, std::int64_t user, const std::string &stationNumber, bool isDefault);
void revokeDivision(Connection *db, std::int64_t user, const std::string &stationNumber);

void expireVerifyCode(Connection *db, std::int64_t user);
// True when the code is one of the user's last `keep` earlier verify codes.
bool inVerifyHistory(Connection *db, const CodeHasher &hasher, std::int64_t user, std::string_view code,
                     int keep);
// Stores a new verify code, keeping the old one in the history (pruned to `keep`).
void replaceVerifyCode(Connection *db, const CodeHasher &hasher, std::int64_t user, std::string_view code,
                       std::chrono::system_clock::time_point now, int keep);
void noteSignOn(Connection *db, std::int64_t user, std::chrono::system_clock::time_point now);

std::int64_t epochSeconds(std::chrono::system_clock::time_point when);

} // namespace server
