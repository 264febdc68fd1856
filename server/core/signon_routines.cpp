/*
 * Answers the calls by which a client signs on, changes its verify code, and picks or reads its
 * division and user details. What one call leaves for the next is kept in JobContext: duz is the
 * signed-on user, or 0, and pendingDuz a user whose codes were right but whose verify code has
 * expired. checkCodes sets one of the two, and changeVerifyCode turns a pending user into a
 * signed-on one. Both guard the hash check alike: an attempt is reserved first, then failed or
 * confirmed, and a lockout can refuse it before or after the check.
 */
#include "server/core/signon_routines.h"

#include "server/core/lockout.h"
#include "server/core/users.h"
#include "wire/text.h"

namespace server {

namespace {

// The default division, or the only one.
std::string startingDivision(Connection *db, std::int64_t user)
{
    // Several divisions without a default give an empty string, as none at all does: the job then
    // has no division until divisionChoice sets one.
    const auto divisions = userDivisions(db, user);
    for (const auto &division : divisions) {
        if (division.isDefault) {
            return division.stationNumber;
        }
    }
    return divisions.size() == 1 ? divisions.front().stationNumber : std::string();
}

} // namespace

// checkCodes and changeVerifyCode both start a session here. pendingDuz is cleared so that duz and
// it are not set together, and the context so that nothing of an earlier user is carried over.
void beginSignedOnSession(JobContext &job, std::int64_t user)
{
    job.duz = user;
    job.pendingDuz = 0;
    job.context.clear();
    job.division = startingDivision(job.db, user);
    noteSignOn(job.db, user, job.now());
}

std::string paramText(const Params &params, std::size_t index)
{
    return index < params.size() ? params[index].value : std::string();
}

namespace {

void audit(const JobContext &job, std::string_view event, std::string_view detail = {})
{
    if (job.audit) {
        job.audit(event, detail);
    }
}

LockPolicy lockPolicy(const Services &services)
{
    return {services.config.lockoutAttempts, services.config.lockoutTime};
}

// The reply of "QDZ AV CODE": user, stop, expired, message, then the message lines.
RoutineResult codesReply(std::int64_t user, bool stop, bool expired, const std::string &message,
                         const std::vector<std::string> &messageLines = {})
{
    // The sixth line counts the message lines that follow: without one the reply has 6 lines and
    // ends in "0", with one it has 7 and the sixth is "1".
    RoutineResult result;
    result.lines = {std::to_string(user),
                    stop ? "1" : "0",
                    expired ? "1" : "0",
                    message,
                    "0",
                    std::to_string(messageLines.size())};
    result.lines.insert(result.lines.end(), messageLines.begin(), messageLines.end());
    return result;
}

// The same words for an unknown access code and a wrong verify code, so the caller is not told
// which codes exist; the audit entry tells them apart.
const std::string kRefusedCodes = "Not a valid ACCESS CODE/VERIFY CODE pair.";
const std::string kLockedOut = "Too many failed sign-on attempts; try again later.";

bool verifyExpiredByAge(const Services &services, const UserRecord &user,
                        std::chrono::system_clock::time_point now)
{
    const int days = services.config.verifyMaxAgeDays;
    // A limit of 0 days or less turns ageing off. With 90 days a code expires once it is more than
    // 7776000 seconds old; the product is taken in 64 bits, as 24856 days would already overflow a
    // 32-bit int.
    return days > 0 && epochSeconds(now) - user.verifyChanged > std::int64_t(days) * 86400;
}

// Refusal reasons of a verify-code change whose current code was right, in
// the order they are checked.
std::optional<std::string> changeProblem(const Services &services, const JobContext &job,
                                         const UserRecord &user, const std::string &oldCode,
                                         const std::string &newCode, const std::string &confirmation)
{
    if (newCode != confirmation) {
        return "The confirmation code does not match.";
    }
    // changeVerifyCode has checked oldCode against the stored hash by now, so comparing the plain
    // texts compares with the current code.
    if (newCode == oldCode) {
        return "The new code is the same as the current one.";
    }
    if (auto problem = verifyCodeProblem(newCode)) {
        return problem;
    }
    if (services.hasher->lookupKey(newCode) == user.accessLookup) {
        return "The verify code may not be the access code.";
    }
    if (inVerifyHistory(job.db, *services.hasher, user.ien, newCode, services.config.verifyHistory)) {
        return "That code was used recently; choose another.";
    }
    return std::nullopt;
}

RoutineResult changeRefused(const std::string &reason)
{
    return {{"1", reason}, std::nullopt};
}

} // namespace

namespace signon {

RoutineResult setup(const Services &services, JobContext &job, const Params &)
{
    const auto &config = services.config;
    std::string mode = config.signOnMode == SignOnMode::Proxy ? "-1" : "0";
    // Being signed on outranks the proxy setting, so the proxy servers below are then not listed.
    if (job.duz != 0) {
        mode = "1";
    }
    RoutineResult result;
    result.lines = {config.serverName, config.volume, config.uci, std::to_string(services.port),
                    job.peer,          mode};
    if (mode == "-1") {
        result.lines.insert(result.lines.end(), config.proxyServers.begin(), config.proxyServers.end());
    }
    return result;
}

RoutineResult introText(const Services &services, JobContext &, const Params &)
{
    return {services.config.introLines, std::nullopt};
}

RoutineResult checkCodes(const Services &services, JobContext &job, const Params &params)
{
    const auto now = job.now();
    std::string plain;
    // An unreadable text is not refused at once: it goes on as an unknown code, counted as an
    // attempt and given the same reply.
    const bool readable = wire::Unscramble(paramText(params, 0), services.cipher, plain);
    // Before normalizeCode, "AB1;CD2" gives AB1 and CD2. Without a semicolon the whole text is the
    // access code and the verify code is empty; a second semicolon goes with the verify code.
    const auto separator = plain.find(';');
    const std::string access = normalizeCode(plain.substr(0, separator));
    const std::string verify =
        separator == std::string::npos ? std::string() : normalizeCode(plain.substr(separator + 1));
    const std::string accessKey = services.hasher->lookupKey(access);

    // Failures count against the address and against the access code, known or not, so neither
    // changing codes nor changing addresses alone starts the count anew.
    const std::vector<LockKey> keys = {{LockKind::Peer, job.peer}, {LockKind::Access, accessKey}};
    const auto refuseLocked = [&job] {
        job.duz = 0;
        job.pendingDuz = 0;
        audit(job, "sign-on refused", "locked out");
        return codesReply(0, true, false, kLockedOut);
    };
    // Reserved before the hash check, so that guesses under way at the same time count already;
    // failAttempt or confirmAttempt settles it afterwards.
    if (!reserveAttempt(job.db, keys, now, lockPolicy(services))) {
        return refuseLocked();
    }
    const auto user = readable ? findUserByAccessKey(job.db, accessKey) : std::nullopt;
    bool accepted = false;
    if (user && !user->disabled) {
        accepted = services.hasher->verify(user->verifyHash, verify);
    } else {
        services.hasher->verifyNothing(verify); // the same time as a known code
    }
    if (!accepted) {
        const auto locked = failAttempt(job.db, keys, now, lockPolicy(services));
        job.duz = 0;
        job.pendingDuz = 0;
        if (!locked.empty()) {
            audit(job, "lockout", locked.front() == LockKind::Peer ? "peer" : "access code");
            return codesReply(0, true, false, kLockedOut);
        }
        audit(job, "sign-on failed",
              user ? "wrong verify code for user " + std::to_string(user->ien) : "unknown access code");
        return codesReply(0, false, false, kRefusedCodes);
    }
    // Guesses running beside this one may have locked the peer or the code meanwhile.
    if (!confirmAttempt(job.db, keys, now)) {
        return refuseLocked();
    }

    // Read before clearLock wipes it, for the message below. Only the access code's record is
    // cleared here: one good sign-on does not wipe the failures of the address.
    const int earlierFailures = failureCount(job.db, LockKind::Access, accessKey);
    clearLock(job.db, LockKind::Access, accessKey);
    if (user->verifyExpired || verifyExpiredByAge(services, *user, now)) {
        // The codes were right, but no session begins: the user is only remembered in pendingDuz,
        // which lets changeVerifyCode act for them while duz is 0.
        job.duz = 0;
        job.pendingDuz = user->ien;
        job.context.clear();
        audit(job, "verify code expired", "user " + std::to_string(user->ien));
        return codesReply(0, false, true, "Your verify code has expired and must be changed.");
    }
    beginSignedOnSession(job, user->ien);
    audit(job, "sign-on");
    std::vector<std::string> messages;
    if (earlierFailures > 0) {
        messages.push_back(std::to_string(earlierFailures) +
                           " failed sign-on attempt(s) with your access code since your last sign-on.");
    }
    return codesReply(user->ien, false, false, "", messages);
}

RoutineResult changeVerifyCode(const Services &services, JobContext &job, const Params &params)
{
    const std::int64_t userIen = job.duz != 0 ? job.duz : job.pendingDuz;
    const auto user = userIen != 0 ? findUser(job.db, userIen) : std::nullopt;
    if (!user) {
        return changeRefused("Sign on first.");
    }
    const std::string text = paramText(params, 0);
    std::string codes[3];
    for (int i = 0; i < 3; ++i) {
        if (!wire::Unscramble(wire::Piece(text, "^", i + 1), services.cipher, codes[i])) {
            return changeRefused("The codes did not arrive in a readable form.");
        }
        codes[i] = normalizeCode(codes[i]);
    }
    if (!wire::Piece(text, "^", 4).empty()) {
        return changeRefused("The code may hold printable characters other than ^ and ; only.");
    }
    // The current code is a guess like a sign-on's verify code, counted against the same lockout.
    std::vector<LockKey> keys = {{LockKind::Peer, job.peer}};
    // Without this test, users with no access code would share one lockout under the empty key.
    if (!user->accessLookup.empty()) {
        keys.push_back({LockKind::Access, user->accessLookup});
    }
    // duz is left alone here: a signed-on user who is locked out keeps the session.
    const auto refuseLocked = [&job] {
        job.pendingDuz = 0; // an expired code's sign-on ends here
        audit(job, "verify change refused", "locked out");
        return changeRefused(kLockedOut);
    };
    if (!reserveAttempt(job.db, keys, job.now(), lockPolicy(services))) {
        return refuseLocked();
    }
    if (!services.hasher->verify(user->verifyHash, codes[0])) {
        const auto locked = failAttempt(job.db, keys, job.now(), lockPolicy(services));
        const std::string wrong = "The current verify code is not correct.";
        audit(job, "verify change refused", wrong);
        if (!locked.empty()) {
            audit(job, "lockout", locked.front() == LockKind::Peer ? "peer" : "access code");
            job.pendingDuz = 0;
        }
        return changeRefused(wrong);
    }
    if (!confirmAttempt(job.db, keys, job.now())) {
        return refuseLocked();
    }
    // Checked after the attempt is confirmed, so an unfit new code does not count as a wrong
    // guess, and pendingDuz stays for another try.
    if (auto problem = changeProblem(services, job, *user, codes[0], codes[1], codes[2])) {
        audit(job, "verify change refused", *problem);
        return changeRefused(*problem);
    }
    const auto now = job.now();
    replaceVerifyCode(job.db, *services.hasher, user->ien, codes[1], now, services.config.verifyHistory);
    audit(job, "verify code changed", "user " + std::to_string(user->ien));
    // Completes a sign-on that stopped at an expired code. A user already signed on keeps the
    // context and division in use.
    if (job.duz == 0) {
        beginSignedOnSession(job, user->ien);
        audit(job, "sign-on", "after verify code change");
    }
    return {{"0"}, std::nullopt};
}

RoutineResult verifyCodeHelp(const Services &services, JobContext &, const Params &)
{
    const int keep = services.config.verifyHistory;
    std::string text = "A verify code has 8 to 20 characters: letters and at least one digit or punctuation "
                       "mark (not ^ or ;). It must differ from the current code and from the access code";
    text += keep > 0 ? " and may not be one of your last " + std::to_string(keep) + " codes." : ".";
    return {{text}, std::nullopt};
}

RoutineResult divisionList(const Services &, JobContext &job, const Params &)
{
    const auto divisions = userDivisions(job.db, job.duz);
    // One division or none leaves nothing to choose: startingDivision has set the only one at
    // sign-on.
    if (divisions.size() < 2) {
        return {{"0"}, std::nullopt};
    }
    RoutineResult result;
    result.lines.push_back(std::to_string(divisions.size()));
    for (const auto &division : divisions) {
        result.lines.push_back(std::to_string(division.ien) + "^" + division.name + "^" +
                               division.stationNumber + "^" + (division.isDefault ? "1" : "0"));
    }
    return result;
}

RoutineResult divisionChoice(const Services &, JobContext &job, const Params &params)
{
    const std::string station = paramText(params, 0);
    for (const auto &division : userDivisions(job.db, job.duz)) {
        if (division.stationNumber == station) {
            job.division = station;
            audit(job, "division", station);
            return {{"1"}, std::nullopt};
        }
    }
    // The station is the caller's text, so only its first 40 characters go into the audit.
    // job.division keeps its value.
    audit(job, "division refused", station.substr(0, 40));
    return {{"0"}, std::nullopt};
}

RoutineResult userInfo(const Services &services, JobContext &job, const Params &)
{
    const auto user = findUser(job.db, job.duz);
    if (!user) {
        return RoutineResult::refuse("The signed-on user no longer exists.");
    }
    // Stays empty when the job's division is not among the user's, and is still sent, so the lines
    // after it keep their places.
    std::string division;
    for (const auto &entry : userDivisions(job.db, job.duz)) {
        if (entry.stationNumber == job.division) {
            division = std::to_string(entry.ien) + "^" + entry.name + "^" + entry.stationNumber;
        }
    }
    const std::string last = wire::Piece(user->name, ",", 1);
    // DOE,JANE gives last DOE and first JANE, sent as "JANE DOE", with the initials JD when none
    // are stored. Pieces 2 to 99 keep further commas in the first name; without a comma it is
    // empty.
    const std::string first = wire::Piece(user->name, ",", 2, 99);
    const auto idleSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(services.config.idleTimeout).count();
    // The last line is never empty, so that all eight lines arrive.
    const std::string initials =
        user->initials.empty() ? first.substr(0, 1) + last.substr(0, 1) : user->initials;
    return {{std::to_string(user->ien), user->name, first + " " + last, division, user->title, user->service,
             std::to_string(idleSeconds), initials},
            std::nullopt};
}

} // namespace signon

} // namespace server
