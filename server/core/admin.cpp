/*
 * Turns the words of an admin command into calls on the user, option, division, lock and audit
 * functions and prints the results to env.out. runCoreAdmin hands the words to dispatch, which
 * picks a command by args[0] and, where it takes arguments, parses them into Flags first. Errors
 * travel up as exceptions to runCoreAdmin, which turns them into a message on env.err and an exit
 * code. A command not known here comes back as nullopt, which is different from failing. The two
 * readers at the end fetch codes from a descriptor or the terminal.
 */
#include "server/core/admin.h"

#include "server/core/audit.h"
#include "server/core/database.h"
#include "server/core/lockout.h"
#include "server/core/users.h"

#include <fcntl.h>
#include <map>
#include <set>
#include <termios.h>
#include <unistd.h>

namespace server {

namespace {

// A mistake in the command line itself. runCoreAdmin catches it apart from the other errors, since
// here the usage text helps.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Parsed "--key value" and "--flag" arguments of one command.
class Flags
{
public:
    Flags(const std::vector<std::string> &args, const std::set<std::string> &withValue,
          const std::set<std::string> &switches)
    {
        // Starts at 1 because args[0] is the command name, needed only for the error text.
        for (std::size_t i = 1; i < args.size(); ++i) {
            const std::string &arg = args[i];
            if (switches.count(arg)) {
                m_values[arg].push_back("1");
            } else if (withValue.count(arg)) {
                if (i + 1 >= args.size()) {
                    throw UsageError(arg + " needs a value");
                }
                // A value is taken whatever it looks like, so "--name --expired" stores
                // "--expired" as the name. ++i steps onto the value and the loop then steps past
                // it. Repeated keys append, which is how several --option arguments add up.
                m_values[arg].push_back(args[++i]);
            } else {
                throw UsageError("unknown argument \"" + arg + "\" for " + args[0]);
            }
        }
    }

    bool has(const std::string &key) const { return m_values.count(key) != 0; }
    // The last of several values wins. A missing key gives an empty string, so callers that must
    // tell missing from empty use has or required.
    std::string value(const std::string &key) const
    {
        return has(key) ? m_values.at(key).back() : std::string();
    }
    std::string required(const std::string &key) const
    {
        if (!has(key)) {
            throw UsageError("missing " + key);
        }
        return value(key);
    }
    std::vector<std::string> all(const std::string &key) const
    {
        return has(key) ? m_values.at(key) : std::vector<std::string>();
    }
    // The fallback stands in only for a missing key. Text that is no number and a number too large
    // for int both throw in stoi and end as a UsageError.
    int number(const std::string &key, int fallback) const
    {
        if (!has(key)) {
            return fallback;
        }
        try {
            return std::stoi(value(key));
        } catch (const std::exception &) {
            throw UsageError(key + " needs a number");
        }
    }

private:
    // A key exists only if it was given, and its list then holds at least one value; value relies
    // on this when it calls back().
    std::map<std::string, std::vector<std::string>> m_values;
};

// A descriptor of 0 or more is read and the prompt goes unused; a negative one means asking
// through env.readCode. An empty line counts as a code here, as only nullopt is refused.
std::string readCodeOrFail(AdminEnvironment &env, const std::string &prompt, int fd)
{
    std::optional<std::string> code = fd >= 0 ? readLineFromFd(fd) : env.readCode(prompt);
    if (!code) {
        throw UsageError(fd >= 0 ? "the code descriptor ended early"
                                 : "no terminal to read the codes from; use --codes-fd");
    }
    return *code;
}

// Access then verify code: two lines of --codes-fd, or asked on the terminal.
std::pair<std::string, std::string> readCodes(AdminEnvironment &env, const Flags &flags)
{
    const int fd = flags.number("--codes-fd", -1);
    // The order of these two reads is the input format: on a descriptor the first line is the
    // access code and the second the verify code.
    const std::string access = readCodeOrFail(env, "Access code: ", fd);
    const std::string verify = readCodeOrFail(env, "Verify code: ", fd);
    // Typing is not echoed, so the verify code is asked twice. A descriptor holds just two lines,
    // and the fd test comes first so that no third one is read from it.
    if (fd < 0 && readCodeOrFail(env, "Verify code again: ", fd) != verify) {
        throw UsageError("the two verify codes differ");
    }
    return {access, verify};
}

int addUserCommand(AdminEnvironment &env, const Flags &flags)
{
    NewUser user;
    user.name = flags.required("--name");
    user.initials = flags.value("--initials");
    user.title = flags.value("--title");
    user.service = flags.value("--service");
    user.options = flags.all("--option");
    user.divisions = flags.all("--division");
    user.verifyExpired = flags.has("--expired");
    // Read after the flags, so a missing --name has already failed before anyone is asked to type
    // a code.
    auto [access, verify] = readCodes(env, flags);
    user.access = std::move(access);
    user.verify = std::move(verify);
    const std::int64_t ien = addUser(env.db, env.hasher(), user, env.clock());
    *env.out << "added user " << ien << " " << user.name << "\n";
    return 0;
}

int listUsersCommand(AdminEnvironment &env)
{
    // Options and divisions are queried anew for each user. The default division carries a star,
    // so a user may show as "divisions=500*,501".
    for (const auto &user : listUsers(env.db)) {
        std::string options;
        for (const auto &option : userOptions(env.db, user.ien)) {
            options += (options.empty() ? "" : ",") + option;
        }
        std::string divisions;
        for (const auto &division : userDivisions(env.db, user.ien)) {
            divisions +=
                (divisions.empty() ? "" : ",") + division.stationNumber + (division.isDefault ? "*" : "");
        }
        // Locks are kept under the access lookup, the same key unlockCommand clears, and are
        // judged at the time env.clock() gives.
        const bool locked = isLocked(env.db, LockKind::Access, user.accessLookup, env.clock());
        *env.out << user.ien << "\t" << user.name << "\toptions=" << options << "\tdivisions=" << divisions
                 << (user.verifyExpired ? "\tverify-expired" : "") << (locked ? "\tlocked" : "") << "\n";
    }
    return 0;
}

int auditCommand(AdminEnvironment &env, const Flags &flags)
{
    for (const auto &entry : recentAudit(env.db, flags.number("--last", 50))) {
        // Escaped again: rows written before the server escaped them may hold anything.
        *env.out << entry.time << "\t" << escapeControls(entry.peer) << "\tuser=" << entry.user << "\t"
                 << escapeControls(entry.event)
                 << (entry.count > 1 ? " (" + std::to_string(entry.count) + "x)" : "")
                 << (entry.detail.empty() ? "" : "\t" + escapeControls(entry.detail)) << "\n";
    }
    return 0;
}

int unlockCommand(AdminEnvironment &env, const Flags &flags)
{
    // One branch runs: --all wins over --peer, and --peer over --user.
    if (flags.has("--all")) {
        *env.out << "cleared " << clearAllLocks(env.db) << " lock entries\n";
    } else if (flags.has("--peer")) {
        clearLock(env.db, LockKind::Peer, flags.value("--peer"));
        *env.out << "unlocked peer " << flags.value("--peer") << "\n";
    } else if (flags.has("--user")) {
        // The lock's key is the access lookup, so the name or number is first resolved to an entry
        // and the user then loaded to get it.
        const auto user = findUser(env.db, resolveUser(env.db, flags.value("--user")));
        clearLock(env.db, LockKind::Access, user->accessLookup);
        *env.out << "unlocked user " << user->ien << "\n";
    } else {
        throw UsageError("unlock needs --user, --peer or --all");
    }
    return 0;
}

int listOptionsCommand(AdminEnvironment &env)
{
    // Joined here: the engines name their string aggregates differently.
    Statement query(env.db, "SELECT o.name, o.allows_writes, r.routine FROM options o "
                            "LEFT JOIN option_routines r ON r.option = o.name ORDER BY o.name, r.routine");
    // The query gives one row per option and routine, and rows of one option are adjacent thanks
    // to ORDER BY. Rows (A, 1, R1) and (A, 1, R2) become one line: A, writes, "R1, R2". The LEFT
    // JOIN keeps options that have no routine.
    std::string option;
    std::string line;
    // An empty option means no row has been seen yet, so the call before the first option prints
    // nothing.
    const auto finish = [&] {
        if (!option.empty()) {
            *env.out << line << "\n";
        }
    };
    while (query.step()) {
        if (query.columnText(0) != option) {
            finish();
            option = query.columnText(0);
            line = option + (query.columnInt(1) ? "\twrites" : "\treads") + "\t" + query.columnText(2);
        } else {
            line += ", " + query.columnText(2);
        }
    }
    // No further row follows the last option to push its line out, so it is printed here.
    finish();
    return 0;
}

// Needs at least the command name in args. Each Flags gets just the keys its command accepts, so
// an unknown argument is refused before the database is touched.
std::optional<int> dispatch(const std::vector<std::string> &args, AdminEnvironment &env)
{
    const std::string &command = args[0];
    if (command == "add-user") {
        return addUserCommand(env, Flags(args,
                                         {"--name", "--initials", "--title", "--service", "--option",
                                          "--division", "--codes-fd"},
                                         {"--expired"}));
    }
    if (command == "list-users") {
        return listUsersCommand(env);
    }
    if (command == "list-options") {
        return listOptionsCommand(env);
    }
    if (command == "audit") {
        return auditCommand(env, Flags(args, {"--last"}, {}));
    }
    if (command == "unlock") {
        return unlockCommand(env, Flags(args, {"--user", "--peer"}, {"--all"}));
    }
    if (command == "grant-option" || command == "revoke-option") {
        const Flags flags(args, {"--user", "--option"}, {});
        const std::int64_t user = resolveUser(env.db, flags.required("--user"));
        command == "grant-option" ? grantOption(env.db, user, flags.required("--option"))
                                  : revokeOption(env.db, user, flags.required("--option"));
        *env.out << command << " " << flags.value("--option") << " for user " << user << "\n";
        return 0;
    }
    if (command == "add-division") {
        const Flags flags(args, {"--name", "--station"}, {});
        const std::int64_t ien = addDivision(env.db, flags.required("--name"), flags.required("--station"));
        *env.out << "added division " << ien << "\n";
        return 0;
    }
    if (command == "grant-division" || command == "revoke-division") {
        // --default matters to grant-division alone; the revoke call does not pass it on.
        const Flags flags(args, {"--user", "--station"}, {"--default"});
        const std::int64_t user = resolveUser(env.db, flags.required("--user"));
        command == "grant-division"
            ? grantDivision(env.db, user, flags.required("--station"), flags.has("--default"))
            : revokeDivision(env.db, user, flags.required("--station"));
        *env.out << command << " " << flags.value("--station") << " for user " << user << "\n";
        return 0;
    }
    if (command == "expire") {
        const Flags flags(args, {"--user"}, {});
        const std::int64_t user = resolveUser(env.db, flags.required("--user"));
        expireVerifyCode(env.db, user);
        *env.out << "verify code of user " << user << " expired\n";
        return 0;
    }
    return std::nullopt;
}

} // namespace

// Keep this in step with the key sets in dispatch. copy is described here too, but dispatch has no
// case for it, so runCoreAdmin answers nullopt for it.
std::string coreAdminUsage()
{
    return "  add-user --name LAST,FIRST [--initials X] [--title T] [--service S] [--option NAME]...\n"
           "           [--division STATION]... [--expired] [--codes-fd N]\n"
           "  grant-option | revoke-option --user USER --option NAME\n"
           "  add-division --name NAME --station NUMBER\n"
           "  grant-division --user USER --station NUMBER [--default] | revoke-division --user USER "
           "--station N\n"
           "  expire --user USER\n"
           "  unlock --user USER | --peer ADDRESS | --all\n"
           "  list-users | list-options | audit [--last N]\n"
           "  copy --from FILE --to postgresql://...   (moves a site's database; --db is not needed)\n"
           "USER is an entry number or an exact LAST,FIRST name. Codes are asked on the terminal without\n"
           "echo, or read as two lines (access, verify) from descriptor N.\n";
}

// Exit code 0 is success, 1 a wrong command line, and 2 a well-formed command that the user or
// database functions refused.
std::optional<int> runCoreAdmin(const std::vector<std::string> &args, AdminEnvironment &env)
{
    // Checked first because dispatch and the handlers below read args[0].
    if (args.empty()) {
        *env.err << "no admin command given\n" << coreAdminUsage();
        return 1;
    }
    try {
        return dispatch(args, env);
    } catch (const UsageError &error) {
        *env.err << args[0] << ": " << error.what() << "\n" << coreAdminUsage();
        return 1;
    } catch (const UserError &error) {
        *env.err << args[0] << ": " << error.what() << "\n";
        return 2;
    } catch (const DatabaseError &error) {
        *env.err << args[0] << ": database: " << error.what() << "\n";
        return 2;
    }
}

// Reads one byte at a time so that nothing after the line end is consumed. A buffered read could
// swallow the verify code that the next call expects.
std::optional<std::string> readLineFromFd(int fd)
{
    std::string line;
    char c = 0;
    while (true) {
        const ssize_t got = ::read(fd, &c, 1);
        // A signal interrupted the read before any data came, so it is simply tried again.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        // The end of input and a read error are treated alike: characters already collected count
        // as a line even without a line end, and nullopt means there were none.
        if (got <= 0) {
            return line.empty() ? std::nullopt : std::optional<std::string>(line);
        }
        if (c == '\n') {
            // Lets input with Windows line ends work: "abc\r\n" gives "abc". A blank line gives an
            // empty string, not nullopt.
            if (!line.empty() && line.back() == '\r') {
                line.pop_back();
            }
            return line;
        }
        line.push_back(c);
    }
}

std::optional<std::string> readCodeFromTerminal(const std::string &prompt)
{
    // Opens the controlling terminal rather than standard input, so prompting works even when
    // input is redirected.
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0) {
        return std::nullopt;
    }
    termios saved{};
    const bool isTerminal = ::tcgetattr(tty, &saved) == 0;
    if (isTerminal) {
        termios quiet = saved;
        // Only echo is turned off, so line editing still works. TCSAFLUSH also drops anything
        // typed before the prompt.
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    (void)!::write(tty, prompt.data(), prompt.size());
    auto line = readLineFromFd(tty);
    // The saved settings outlive this process on the terminal, so they must be put back. The
    // newline replaces the one from Enter that was not echoed.
    if (isTerminal) {
        ::tcsetattr(tty, TCSAFLUSH, &saved);
        (void)!::write(tty, "\n", 1);
    }
    ::close(tty);
    return line;
}

} // namespace server
