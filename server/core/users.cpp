/*
 * Reads and changes users, their options, divisions and codes through SQL on a Connection passed
 * in. A change that takes several steps opens a Transaction, checks what it refers to, writes, and
 * commits last, so a UserError on the way leaves before commit(). Access codes are found by a
 * lookup key compared in SQL, while verify codes are kept as hashes that go through the
 * CodeHasher. A replaced verify hash moves from users to verify_history, which inVerifyHistory()
 * reads and replaceVerifyCode() prunes.
 */
#include "server/core/users.h"

#include "server/core/database.h"
#include "server/core/utf8.h"

#include <algorithm>
#include <cctype>

namespace server {

// The fraction is dropped: 12.9 seconds after the epoch gives 12.
std::int64_t epochSeconds(std::chrono::system_clock::time_point when)
{
    return std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
}

namespace {

// Space (32), control characters, DEL (127) and bytes from 0x80 up fail. An empty code would pass,
// so the callers check the length first.
bool printableWithout(std::string_view code, std::string_view forbidden)
{
    return std::all_of(code.begin(), code.end(), [&](unsigned char c) {
        return c > 32 && c < 127 && forbidden.find(static_cast<char>(c)) == std::string_view::npos;
    });
}

// readUser() reads these columns by position, so change both together. coalesce turns NULL into an
// empty text, which is why replaceVerifyCode() can test for a missing hash with empty().
constexpr const char *kUserColumns = "ien, name, coalesce(initials, ''), coalesce(title, ''), "
                                     "coalesce(service, ''), coalesce(access_lookup, ''), "
                                     "coalesce(verify_hash, ''), verify_changed, verify_expired, disabled";

UserRecord readUser(const Statement &row)
{
    return {row.columnInt(0),      row.columnText(1),    row.columnText(2), row.columnText(3),
            row.columnText(4),     row.columnText(5),    row.columnText(6), row.columnInt(7),
            row.columnInt(8) != 0, row.columnInt(9) != 0};
}

// `where` becomes part of the SQL text, so it must be a fixed condition with one `?`; the value
// itself goes in through bind.
std::optional<UserRecord> queryUser(Connection *db, const std::string &where, auto value)
{
    Statement query(db, std::string("SELECT ") + kUserColumns + " FROM users WHERE " + where);
    query.bind(1, value);
    if (!query.step()) {
        return std::nullopt;
    }
    return readUser(query);
}

std::int64_t divisionIen(Connection *db, const std::string &stationNumber)
{
    Statement query(db, "SELECT ien FROM divisions WHERE station_number = ?");
    query.bind(1, stationNumber);
    if (!query.step()) {
        throw UserError("no division with station number \"" + stationNumber + "\"");
    }
    return query.columnInt(0);
}

void requireOption(Connection *db, const std::string &option)
{
    Statement query(db, "SELECT 1 FROM options WHERE name = ?");
    query.bind(1, option);
    if (!query.step()) {
        throw UserError("no option named \"" + option + "\"");
    }
}

void requireUser(Connection *db, std::int64_t user)
{
    if (!findUser(db, user)) {
        throw UserError("no user with entry number " + std::to_string(user));
    }
}

// An unknown option throws, but one already held is accepted without a change, so a repeated name
// in NewUser::options does no harm. The caller holds the transaction.
void insertGrant(Connection *db, std::int64_t user, const std::string &option)
{
    requireOption(db, option);
    Statement(db, "INSERT INTO user_options(user, option) VALUES(?, ?) ON CONFLICT DO NOTHING")
        .bindAll(user, option)
        .run();
}

// Needs the caller's transaction: the old default is cleared and the new one set by separate
// statements, and stopping between them would leave the user with no default.
void insertDivision(Connection *db, std::int64_t user, const std::string &stationNumber, bool isDefault)
{
    const std::int64_t division = divisionIen(db, stationNumber);
    if (isDefault) {
        Statement(db, "UPDATE user_divisions SET is_default = 0 WHERE user = ?").bind(1, user).run();
    }
    // On a conflict the larger flag wins, so granting a division again without isDefault does not
    // take the default away. With divisions {"500", "500"} in addUser(), the first pass stores 1
    // and the second brings 0; 1 > 0 keeps the 1.
    Statement(db, "INSERT INTO user_divisions(user, division, is_default) VALUES(?1, ?2, ?3) "
                  "ON CONFLICT(user, division) DO UPDATE SET is_default = "
                  "CASE WHEN user_divisions.is_default > ?3 THEN user_divisions.is_default ELSE ?3 END")
        .bindAll(user, division, isDefault ? 1 : 0)
        .run();
}

// Text must stand on both sides of the first comma: "DOE,JOHN" has it at 3 and passes, ",JOHN"
// fails on comma > 0, and "DOE," fails because 3 + 1 equals its size. Spaces are allowed, unlike
// in codes.
bool validName(const std::string &name)
{
    const auto comma = name.find(',');
    return comma != std::string::npos && comma > 0 && comma + 1 < name.size() &&
           name.find('^') == std::string::npos &&
           std::all_of(name.begin(), name.end(), [](unsigned char c) { return c >= 32 && c < 127; });
}

} // namespace

std::optional<std::string> accessCodeProblem(std::string_view access)
{
    if (access.size() < 6 || access.size() > 20) {
        return "The access code must be 6 to 20 characters long.";
    }
    if (!printableWithout(access, "^;")) {
        return "The access code may hold printable characters other than ^ and ; only.";
    }
    return std::nullopt;
}

std::optional<std::string> verifyCodeProblem(std::string_view verify)
{
    if (verify.size() < 8 || verify.size() > 20) {
        return "The code must be 8 to 20 characters long.";
    }
    if (!printableWithout(verify, "^;")) {
        return "The code may hold printable characters other than ^ and ; only.";
    }
    // Spaces and control characters were refused above, so what is not a letter here is a digit or
    // punctuation mark: "abcdefgh" fails, "abcdefg1" passes.
    const bool letter =
        std::any_of(verify.begin(), verify.end(), [](unsigned char c) { return std::isalpha(c); });
    const bool other =
        std::any_of(verify.begin(), verify.end(), [](unsigned char c) { return !std::isalpha(c); });
    if (!letter || !other) {
        return "The code must hold letters and at least one digit or punctuation mark.";
    }
    return std::nullopt;
}

std::int64_t addUser(Connection *db, const CodeHasher &hasher, const NewUser &user,
                     std::chrono::system_clock::time_point now)
{
    if (!validName(user.name)) {
        throw UserError("the name must read LAST,FIRST (printable, no ^)");
    }
    // Both engines keep UTF-8 only: a terminal in another encoding is refused here, not at a copy.
    if (!isUtf8(user.initials) || !isUtf8(user.title) || !isUtf8(user.service)) {
        throw UserError("the initials, title and service must be UTF-8 text");
    }
    // Normalised first, so that the shape rules and the comparison of the two codes see the same
    // text that is hashed.
    const std::string access = normalizeCode(user.access);
    const std::string verify = normalizeCode(user.verify);
    if (auto problem = accessCodeProblem(access)) {
        throw UserError(*problem);
    }
    if (auto problem = verifyCodeProblem(verify)) {
        throw UserError("verify code: " + *problem);
    }
    if (access == verify) {
        throw UserError("the verify code may not be the access code");
    }
    // Computed before the transaction opens, so that hashing does not prolong it.
    const std::string lookup = hasher.lookupKey(access);
    const std::string verifyHash = hasher.hash(verify);

    Transaction transaction(db);
    if (findUserByAccessKey(db, lookup)) {
        throw UserError("that access code is already in use");
    }
    Statement insert(db, "INSERT INTO users(name, initials, title, service, access_lookup, verify_hash, "
                         "verify_changed, verify_expired) VALUES(?, ?, ?, ?, ?, ?, ?, ?) RETURNING ien");
    insert.bindAll(user.name, user.initials, user.title, user.service, lookup, verifyHash, epochSeconds(now),
                   user.verifyExpired ? 1 : 0);
    const std::int64_t ien = insertReturning(insert);
    // An unknown option or station number throws here, before commit(), so the user row inserted
    // above is not kept either.
    for (const auto &option : user.options) {
        insertGrant(db, ien, option);
    }
    for (std::size_t i = 0; i < user.divisions.size(); ++i) {
        insertDivision(db, ien, user.divisions[i], i == 0);
    }
    transaction.commit();
    return ien;
}

std::optional<UserRecord> findUser(Connection *db, std::int64_t ien)
{
    return queryUser(db, "ien = ?", ien);
}

// Takes the result of CodeHasher::lookupKey(), not the access code. Disabled users and those with
// an expired verify code are returned too; the caller must look at the flags.
std::optional<UserRecord> findUserByAccessKey(Connection *db, std::string_view accessLookup)
{
    return queryUser(db, "access_lookup = ?", accessLookup);
}

std::int64_t resolveUser(Connection *db, const std::string &text)
{
    // Digits alone are taken as an entry number. This hides no name that addUser() stored, since
    // those hold a comma. Empty text must not reach stoll, which throws on it, and goes to the
    // name search instead.
    if (!text.empty() &&
        std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
        const std::int64_t ien = std::stoll(text);
        requireUser(db, ien);
        return ien;
    }
    Statement query(db, "SELECT ien FROM users WHERE name = ?");
    query.bind(1, text);
    if (!query.step()) {
        throw UserError("no user named \"" + text + "\"");
    }
    // Read before the second step(), which moves off this row. A second row means the name is
    // shared, and the first would be an arbitrary choice.
    const std::int64_t ien = query.columnInt(0);
    if (query.step()) {
        throw UserError("more than one user is named \"" + text + "\"; give the entry number");
    }
    return ien;
}

std::vector<UserRecord> listUsers(Connection *db)
{
    Statement query(db, std::string("SELECT ") + kUserColumns + " FROM users ORDER BY ien");
    std::vector<UserRecord> users;
    while (query.step()) {
        users.push_back(readUser(query));
    }
    return users;
}

bool userHoldsOption(Connection *db, std::int64_t user, std::string_view option)
{
    Statement query(db, "SELECT 1 FROM user_options WHERE user = ? AND option = ?");
    query.bindAll(user, option);
    return query.step();
}

std::vector<std::string> userOptions(Connection *db, std::int64_t user)
{
    Statement query(db, "SELECT option FROM user_options WHERE user = ? ORDER BY option");
    query.bind(1, user);
    std::vector<std::string> options;
    while (query.step()) {
        options.push_back(query.columnText(0));
    }
    return options;
}

void grantOption(Connection *db, std::int64_t user, const std::string &option)
{
    Transaction transaction(db);
    requireUser(db, user);
    insertGrant(db, user, option);
    transaction.commit();
}

void revokeOption(Connection *db, std::int64_t user, const std::string &option)
{
    Transaction transaction(db);
    requireUser(db, user);
    Statement(db, "DELETE FROM user_options WHERE user = ? AND option = ?").bindAll(user, option).run();
    // Counts the rows of the DELETE just run, so no other statement may come between. Unlike a
    // repeated grant, revoking what is not held is an error.
    if (changedRows(db) == 0) {
        throw UserError("the user does not hold option \"" + option + "\"");
    }
    transaction.commit();
}

// divisionIen() finds a division by its station number alone, so a second one with the same number
// is refused; names may repeat.
std::int64_t addDivision(Connection *db, const std::string &name, const std::string &stationNumber)
{
    if (name.empty() || stationNumber.empty() || name.find('^') != std::string::npos ||
        stationNumber.find_first_of("^()") != std::string::npos) {
        throw UserError(
            "a division needs a name and a station number, without ^ (or brackets in the number)");
    }
    if (!isUtf8(name) || !isUtf8(stationNumber)) {
        throw UserError("a division's name and station number must be UTF-8 text");
    }
    Transaction transaction(db);
    Statement existing(db, "SELECT 1 FROM divisions WHERE station_number = ?");
    existing.bind(1, stationNumber);
    if (existing.step()) {
        throw UserError("station number \"" + stationNumber + "\" is already in use");
    }
    Statement insert(db, "INSERT INTO divisions(name, station_number) VALUES(?, ?) RETURNING ien");
    const std::int64_t ien = insertReturning(insert.bindAll(name, stationNumber));
    transaction.commit();
    return ien;
}

// Sorted by name, so the default need not come first: look for isDefault. An unknown user gives an
// empty list, not an error.
std::vector<Division> userDivisions(Connection *db, std::int64_t user)
{
    Statement query(db, "SELECT d.ien, d.name, d.station_number, u.is_default FROM user_divisions u "
                        "JOIN divisions d ON d.ien = u.division WHERE u.user = ? ORDER BY d.name, d.ien");
    query.bind(1, user);
    std::vector<Division> divisions;
    while (query.step()) {
        divisions.push_back(
            {query.columnInt(0), query.columnText(1), query.columnText(2), query.columnInt(3) != 0});
    }
    return divisions;
}

void grantDivision(Connection *db, std::int64_t user, const std::string &stationNumber, bool isDefault)
{
    Transaction transaction(db);
    requireUser(db, user);
    insertDivision(db, user, stationNumber, isDefault);
    transaction.commit();
}

// Revoking the default division picks no other in its place; the user has no default until
// grantDivision() sets one.
void revokeDivision(Connection *db, std::int64_t user, const std::string &stationNumber)
{
    Transaction transaction(db);
    requireUser(db, user);
    Statement(db, "DELETE FROM user_divisions WHERE user = ? AND division = ?")
        .bindAll(user, divisionIen(db, stationNumber))
        .run();
    if (changedRows(db) == 0) {
        throw UserError("the user does not have division \"" + stationNumber + "\"");
    }
    transaction.commit();
}

// Only the flag changes: the hash and its date stay, and replaceVerifyCode() clears the flag
// again.
void expireVerifyCode(Connection *db, std::int64_t user)
{
    Transaction transaction(db);
    requireUser(db, user);
    Statement(db, "UPDATE users SET verify_expired = 1 WHERE ien = ?").bind(1, user).run();
    transaction.commit();
}

// Each stored hash is tried through the hasher, newest first, so the work grows with `keep`; 0
// reads no rows and gives false. The code now in use is not covered, as it enters the history only
// when replaced.
bool inVerifyHistory(Connection *db, const CodeHasher &hasher, std::int64_t user, std::string_view code,
                     int keep)
{
    Statement query(
        db, "SELECT verify_hash FROM verify_history WHERE user = ? ORDER BY replaced DESC, rowid DESC "
            "LIMIT ?");
    query.bindAll(user, keep);
    while (query.step()) {
        if (hasher.verify(query.columnText(0), code)) {
            return true;
        }
    }
    return false;
}

// The code is hashed as given: the caller must already have normalised it and applied
// verifyCodeProblem() and inVerifyHistory().
void replaceVerifyCode(Connection *db, const CodeHasher &hasher, std::int64_t user, std::string_view code,
                       std::chrono::system_clock::time_point now, int keep)
{
    const std::string newHash = hasher.hash(code);
    Transaction transaction(db);
    // Two servers changing one user's code take turns over the history.
    Statement(db, "SELECT 1 FROM users WHERE ien = ?" + std::string(db->lockRows())).bind(1, user).run();
    // Read after the row is locked, so that the hash put into the history is the one this call
    // replaces.
    const auto record = findUser(db, user);
    if (!record) {
        throw UserError("no user with entry number " + std::to_string(user));
    }
    if (keep > 0 && !record->verifyHash.empty()) {
        Statement(db, "INSERT INTO verify_history(user, verify_hash, replaced) VALUES(?, ?, ?)")
            .bindAll(user, record->verifyHash, epochSeconds(now))
            .run();
    }
    // Keeps the newest `keep` rows, the one just added included; rowid decides within one second.
    // With keep = 2 and rows replaced at 100, 200 and 300, the subquery picks 300 and 200, and 100
    // goes. With keep = 0 it picks none, so the user's whole history is deleted.
    Statement(db,
              "DELETE FROM verify_history WHERE user = ?1 AND rowid NOT IN (SELECT rowid FROM verify_history "
              "WHERE user = ?1 ORDER BY replaced DESC, rowid DESC LIMIT ?2)")
        .bindAll(user, keep)
        .run();
    Statement(db, "UPDATE users SET verify_hash = ?, verify_changed = ?, verify_expired = 0 WHERE ien = ?")
        .bindAll(newHash, epochSeconds(now), user)
        .run();
    transaction.commit();
}

// An unknown entry number changes no row and raises no error.
void noteSignOn(Connection *db, std::int64_t user, std::chrono::system_clock::time_point now)
{
    Statement(db, "UPDATE users SET last_signon = ? WHERE ien = ?").bindAll(epochSeconds(now), user).run();
}

} // namespace server
