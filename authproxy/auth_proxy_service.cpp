/*
 * Takes one-line token requests over a Unix socket, and over TCP when enabled, and forwards the
 * permitted ones to a server as signed requests. A single accept thread passes connections through
 * handOff to detached threads, which read the line, settle the account name and let answerFor
 * check endpoint and account before it connects. The constructor fills in configuration, secret
 * and endpoint list, which are then read without a lock; m_mutex guards the count of callers being
 * served. stop() relies on that count, so it joins the accept thread first and then waits for
 * zero.
 */
#include "authproxy/auth_proxy_service.h"

#include "authproxy/server_link.h"
#include "wire/text.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace authproxy {

namespace {

// Counts every byte received for a request, the line end included. With 256 bytes already held, a
// further 44 are accepted, while 45 make readLine give up.
constexpr std::size_t kMaxRequestLine = 300;

std::string trim(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    // The search from the back must succeed, because a non-blank character was found above. For "
    // a b " the positions are 1 and 3, so 3 characters are kept.
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

long long toInteger(const std::string &key, const std::string &value, long long min, long long max)
{
    long long result = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), result);
    // Comparing end with the end of the value refuses trailing text such as "5s", which from_chars
    // alone would read as 5. Both bounds are inclusive, and a number too large for long long is
    // reported through ec.
    if (ec != std::errc() || end != value.data() + value.size() || result < min || result > max) {
        throw ProxyConfigError(key + ": expected a whole number from " + std::to_string(min) + " to " +
                               std::to_string(max) + ", got \"" + value + "\"");
    }
    return result;
}

// The comparison is exact, so "Yes" or an empty value is an error and does not silently count as
// no.
bool toBoolean(const std::string &key, const std::string &value)
{
    if (value == "yes" || value == "true" || value == "1") {
        return true;
    }
    if (value == "no" || value == "false" || value == "0") {
        return false;
    }
    throw ProxyConfigError(key + ": expected yes or no, got \"" + value + "\"");
}

std::string failure(const std::string &reason)
{
    // One line: a reason never carries a line break into the answer.
    return "-1^" + wire::Translate(reason, "\r\n", "  ");
}

// What the log says of an answer: its code, and the reason of a refusal (never a token).
std::string outcome(const std::string &answer)
{
    const std::string code = wire::Piece(answer, "^", 1);
    // An accepted answer is reduced to its code because its third piece is the token. A refusal
    // such as "-1^reason" is logged as "-1 reason", with at most 120 characters of the reason.
    return code == "0" || code == "1" ? code : code + " " + wire::Piece(answer, "^", 2).substr(0, 120);
}

// The server's answer when it has the expected shape, else a failure.
std::string checkedAnswer(const std::string &line, const std::string &account)
{
    const std::string code = wire::Piece(line, "^", 1);
    if (code == "0" || code == "1") {
        // In "0^^token^account" the token is piece 3 and the account piece 4. An empty token, or a
        // token for some other account, must not reach the caller as a success.
        if (wire::Piece(line, "^", 3).empty() || wire::Piece(line, "^", 4) != account) {
            return failure("The server's answer did not match the request.");
        }
        return line;
    }
    // Any code with a leading minus is the server's own refusal and goes to the caller unchanged,
    // reason included.
    if (!code.empty() && code.front() == '-') {
        return line;
    }
    return failure("The server does not issue proxy tokens.");
}

// Reads until the first line feed or the deadline. It returns false on timeout, error, closed
// connection or too long a request, and the callers then close the connection without an answer.
bool readLine(int fd, std::string &line, Deadline deadline)
{
    char buffer[256];
    while (line.find('\n') == std::string::npos) {
        // The remaining time is worked out anew in each round, so a caller that sends one byte at
        // a time cannot extend the deadline. Less than a whole millisecond rounds down to 0 and
        // counts as expired.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&entry, 1, static_cast<int>(left.count())) <= 0) {
            return false;
        }
        const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0 || line.size() + static_cast<std::size_t>(got) > kMaxRequestLine) {
            return false;
        }
        line.append(buffer, static_cast<std::size_t>(got));
    }
    // Erasing from the line feed to the end also drops bytes that arrived after it: one connection
    // carries one request.
    line.erase(line.find('\n'));
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

// MSG_NOSIGNAL turns writing to a closed connection into an ordinary error. Without it SIGPIPE
// would by default end the whole process, and with it all other callers' requests.
void writeLine(int fd, const std::string &line)
{
    const std::string bytes = line + "\n";
    // The caller waits for this line; a caller that went away is no loss.
    (void)!::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
}

int bindUnixSocket(const std::string &path)
{
    sockaddr_un addr{};
    // The path must be shorter than sun_path, so that the zero-filled address still ends in a null
    // byte after the memcpy below.
    if (path.empty() || path.size() >= sizeof addr.sun_path) {
        throw ProxyConfigError("socket: the path must have 1 to " + std::to_string(sizeof addr.sun_path - 1) +
                               " characters");
    }
    // A socket left by an earlier run is replaced; any other file is not.
    struct stat info
    {
    };
    // lstat looks at the path itself, so a symbolic link is refused even when it points to a
    // socket. An old socket file has to go first, since bind fails on an existing path.
    if (::lstat(path.c_str(), &info) == 0) {
        if (!S_ISSOCK(info.st_mode)) {
            throw ProxyConfigError("socket: \"" + path + "\" exists and is not a socket");
        }
        ::unlink(path.c_str());
    }
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size());
    if (fd < 0 || ::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0 ||
        ::listen(fd, 16) != 0) {
        // The error text is taken before close, which may itself change errno.
        const std::string error = std::strerror(errno);
        if (fd >= 0) {
            ::close(fd);
        }
        throw ProxyConfigError("socket: cannot listen on \"" + path + "\": " + error);
    }
    // Every local user may ask; the peer credentials say who is asking.
    ::chmod(path.c_str(), 0666);
    return fd;
}

// Listens on an IPv4 address and reports the actual port in boundPort. Port 0 lets the kernel
// choose one, which is why getsockname reads the address back after bind.
int bindTcpSocket(const std::string &address, int port, int &boundPort)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    if (inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
        throw ProxyConfigError("remote_bind: not a dotted address: \"" + address + "\"");
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    socklen_t length = sizeof addr;
    // SO_REUSEADDR has to be set before bind; it allows a restart while connections of the
    // previous run are still in TIME_WAIT.
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length) != 0) {
        const std::string error = std::strerror(errno);
        if (fd >= 0) {
            ::close(fd);
        }
        throw ProxyConfigError("remote_port: cannot listen: " + error);
    }
    boundPort = ntohs(addr.sin_port);
    return fd;
}

// Resetting the descriptor to -1 makes a second call do nothing, so a number the system has since
// reused is not closed by mistake.
void closeFd(int &fd)
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

} // namespace

// Sets one configuration field from its text. A repeated key overwrites the earlier value, except
// allowed_server, which adds one entry each time.
void applyProxyConfigValue(ProxyConfig &config, const std::string &key, const std::string &value)
{
    using std::chrono::milliseconds;
    if (key == "socket") {
        config.socketPath = value;
    } else if (key == "secret_file") {
        config.secretFile = value;
    } else if (key == "client_timeout") {
        // The setting is in seconds and the field in milliseconds: "5" is stored as 5000. The
        // limit of 600 seconds keeps the result well within the int that poll takes.
        config.clientTimeout = milliseconds(toInteger(key, value, 1, 600) * 1000);
    } else if (key == "server_timeout") {
        config.serverTimeout = milliseconds(toInteger(key, value, 1, 600) * 1000);
    } else if (key == "max_clients") {
        config.maxClients = static_cast<int>(toInteger(key, value, 1, 1000));
    } else if (key == "remote_enabled") {
        config.remoteEnabled = toBoolean(key, value);
    } else if (key == "remote_bind") {
        config.remoteBind = value;
    } else if (key == "remote_port") {
        config.remotePort = static_cast<int>(toInteger(key, value, 0, 65535));
    } else if (key == "allowed_server") {
        // The endpoints found here are discarded and the constructor resolves the names again.
        // Doing it here too lets loadProxyConfig add the file and line number to the error.
        resolveAllowedServers({value}); // a name that does not resolve stops the start here
        config.allowedServers.push_back(value);
    } else {
        throw ProxyConfigError("unknown key \"" + key + "\"");
    }
}

ProxyConfig loadProxyConfig(const std::string &path)
{
    std::ifstream in(path);
    if (!in) {
        throw ProxyConfigError("cannot read config file \"" + path + "\"");
    }
    ProxyConfig config;
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        const std::string text = trim(line);
        // A "#" counts as a comment only at the start of the trimmed line; after a value it
        // becomes part of that value.
        if (text.empty() || text.front() == '#') {
            continue;
        }
        // The first "=" divides key from value, so a value may itself contain "=".
        const auto equals = text.find('=');
        try {
            if (equals == std::string::npos) {
                throw ProxyConfigError("expected key = value");
            }
            applyProxyConfigValue(config, trim(text.substr(0, equals)), trim(text.substr(equals + 1)));
        } catch (const ProxyConfigError &error) {
            // Errors from the split and from applyProxyConfigValue both pass through here, so each
            // gets its position, as in "proxy.conf:3: expected key = value".
            throw ProxyConfigError(path + ":" + std::to_string(number) + ": " + error.what());
        }
    }
    return config;
}

std::string accountOfUid(unsigned uid)
{
    passwd entry{};
    passwd *found = nullptr;
    std::vector<char> buffer(16384);
    // The reentrant lookup is needed because several serving threads may call this at once. A
    // return of 0 with found still null means that no such user exists.
    if (::getpwuid_r(static_cast<uid_t>(uid), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return {};
    }
    // pw_name points into the local buffer, so the name must be copied into the returned string
    // before the buffer is destroyed.
    return found->pw_name;
}

// One configured name can yield several endpoints, all of which are then permitted. The exception
// is translated so that callers deal with ProxyConfigError alone for a bad setting.
std::vector<ServerEndpoint> resolveAllowedServers(const std::vector<std::string> &servers)
{
    std::vector<ServerEndpoint> endpoints;
    for (const auto &server : servers) {
        try {
            for (const auto &endpoint : resolveServerName(server)) {
                endpoints.push_back(endpoint);
            }
        } catch (const std::invalid_argument &error) {
            throw ProxyConfigError("allowed_server: " + std::string(error.what()));
        }
    }
    return endpoints;
}

// Checks run from cheapest to most costly: the form of the request, the endpoint list, the account
// name, and only then a connection. Each refusal returned here is a "-1^reason" line, so the
// caller can send the result as it is.
std::string answerFor(const ProxySecret &secret, const std::vector<ServerEndpoint> &allowed,
                      const std::string &account, std::string_view request,
                      std::chrono::milliseconds serverTimeout)
{
    const auto server =
        wire::Piece(request, ",", 3).empty() ? parseDottedEndpoint(request, ',') : std::nullopt;
    if (!server) {
        return failure("Expected the server's dotted address and port, as address,port.");
    }
    // The same answer for every server outside the list, reachable or not.
    if (std::find(allowed.begin(), allowed.end(), *server) == allowed.end()) {
        return failure("This proxy does not serve " + std::string(request) + ".");
    }
    // The account becomes one "^"-separated field of the signed request. A name containing "^"
    // would shift the later fields, so it has to be stopped before signing.
    if (!isAccountName(account)) {
        return failure("The account name cannot be vouched for.");
    }
    in_addr binary{};
    binary.s_addr = server->address;
    char dotted[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &binary, dotted, sizeof dotted);
    // The text address is rebuilt from the binary value that matched the list, so the endpoint
    // checked, the one connected to and the one signed are the same.
    const std::string address = dotted;
    try {
        // One deadline on the steady clock covers connection and call together, unaffected by
        // clock changes. The signed time below uses the system clock, because another machine has
        // to compare it with its own.
        ServerLink link(address, server->port, std::chrono::steady_clock::now() + serverTimeout);
        const auto lines = link.call(
            kIssueRoutine, {signIssueRequest(secret, *server, account, std::chrono::system_clock::now())});
        // A reply without lines is treated as an empty line, which has no code and so ends as a
        // failure in checkedAnswer.
        return checkedAnswer(lines.empty() ? std::string() : lines.front(), account);
    } catch (const LinkError &error) {
        return failure("No token from server " + std::string(request) + ": " + error.what());
    }
}

// The secret and server names are dealt with before any socket exists, so a bad setting stops the
// start without leaving a socket file behind.
AuthProxy::AuthProxy(ProxyConfig config) : m_config(std::move(config))
{
    if (m_config.secretFile.empty()) {
        throw ProxyConfigError("secret_file: the shared secret's file must be named");
    }
    m_secret = loadSecretFile(m_config.secretFile);
    m_allowed = resolveAllowedServers(m_config.allowedServers);
    // Serving threads call this function without a lock, so a replacement through setLog belongs
    // before start().
    m_log = [](const std::string &line) { std::cerr << "tolvane-authproxy: " << line << std::endl; };
    if (::pipe2(m_wakePipe, O_CLOEXEC) != 0) {
        throw ProxyConfigError(std::string("pipe: ") + std::strerror(errno));
    }
    m_localListener = bindUnixSocket(m_config.socketPath);
    if (m_config.remoteEnabled) {
        m_remoteListener = bindTcpSocket(m_config.remoteBind, m_config.remotePort, m_remotePort);
    }
}

AuthProxy::~AuthProxy()
{
    // The threads use the listeners, the pipe and other members, so all of them must have finished
    // before anything is closed.
    stop();
    closeFd(m_localListener);
    closeFd(m_remoteListener);
    closeFd(m_wakePipe[0]);
    closeFd(m_wakePipe[1]);
    ::unlink(m_config.socketPath.c_str());
}

void AuthProxy::start()
{
    if (m_allowed.empty()) {
        m_log("no allowed_server is configured: every request will be refused");
    }
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

// May be called again, as the destructor does after an explicit stop. m_stopping is not reset and
// the byte in the pipe is not read, so a stopped proxy cannot be started anew.
void AuthProxy::stop()
{
    m_stopping = true;
    // The accept loop polls without a timeout; setting the flag alone would leave it asleep until
    // the next connection.
    if (m_wakePipe[1] >= 0) {
        (void)!::write(m_wakePipe[1], "x", 1);
    }
    // After the join no further caller can be counted, so once m_active reaches 0 it stays there.
    if (m_acceptThread.joinable()) {
        m_acceptThread.join();
    }
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_active == 0; });
}

void AuthProxy::acceptLoop()
{
    while (!m_stopping) {
        pollfd entries[3] = {
            {m_wakePipe[0], POLLIN, 0}, {m_localListener, POLLIN, 0}, {m_remoteListener, POLLIN, 0}};
        // Without a remote listener only the first two entries are polled. A failed poll, for
        // instance one interrupted by a signal, leads back to the m_stopping test.
        if (::poll(entries, m_remoteListener >= 0 ? 3 : 2, -1) < 0) {
            continue;
        }
        if (entries[0].revents != 0) {
            return;
        }
        if (entries[1].revents & POLLIN) {
            const int fd = ::accept4(m_localListener, nullptr, nullptr, SOCK_CLOEXEC);
            // A failed accept gives -1, which handOff ignores.
            handOff(fd, [this](int client) { serveLocal(client); });
        }
        if (m_remoteListener >= 0 && (entries[2].revents & POLLIN)) {
            sockaddr_in peer{};
            socklen_t length = sizeof peer;
            const int fd =
                ::accept4(m_remoteListener, reinterpret_cast<sockaddr *>(&peer), &length, SOCK_CLOEXEC);
            char dotted[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &peer.sin_addr, dotted, sizeof dotted);
            const std::string from = dotted;
            handOff(fd, [this, from](int client) { serveRemote(client, from); });
        }
    }
}

// Takes ownership of fd and closes it on both paths, so the serve functions must leave it open.
// Callers beyond maxClients are not queued: with a limit of 32, the 33rd at the same time is told
// to try again.
void AuthProxy::handOff(int fd, std::function<void(int)> serve)
{
    if (fd < 0) {
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        if (m_active >= m_config.maxClients) {
            writeLine(fd, failure("The proxy is busy; try again."));
            ::close(fd);
            return;
        }
        // The count rises before the thread is created; otherwise stop() could see 0 while a
        // thread was about to use this object.
        ++m_active;
    }
    std::thread([this, fd, serve = std::move(serve)] {
        serve(fd);
        ::close(fd);
        std::lock_guard lock(m_mutex);
        --m_active;
        // Notifying under the lock keeps m_idle alive for the call: stop() cannot return, and the
        // object cannot be destroyed, until the mutex is released.
        m_idle.notify_all();
    }).detach();
}

void AuthProxy::serveLocal(int fd)
{
    ucred credentials{};
    socklen_t length = sizeof credentials;
    std::string line;
    if (!readLine(fd, line, std::chrono::steady_clock::now() + m_config.clientTimeout)) {
        return;
    }
    // The kernel says who is calling; nothing the caller sends names the account.
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) {
        writeLine(fd, failure("The caller's account cannot be seen."));
        return;
    }
    const std::string account = accountOfUid(credentials.uid);
    if (account.empty()) {
        writeLine(fd, failure("No account for user id " + std::to_string(credentials.uid) + "."));
        return;
    }
    // For a local caller the whole line is the server request, "address,port", without an account
    // field.
    const std::string answer = answerFor(m_secret, m_allowed, account, line, m_config.serverTimeout);
    m_log("local account " + account + " for server " + line.substr(0, 60) + ": " + outcome(answer));
    writeLine(fd, answer);
}

// The line has the form "address,port^account". If the account is left out, its piece is empty and
// isAccountName makes answerFor refuse it.
void AuthProxy::serveRemote(int fd, const std::string &peer)
{
    std::string line;
    if (!readLine(fd, line, std::chrono::steady_clock::now() + m_config.clientTimeout)) {
        return;
    }
    // A remote caller can only claim its account; the site chose to trust the claim.
    const std::string account = wire::Piece(line, "^", 2);
    const std::string answer =
        answerFor(m_secret, m_allowed, account, wire::Piece(line, "^", 1), m_config.serverTimeout);
    // The text supplied by the caller is shortened before logging, to 64 characters for the
    // account and 60 for the server.
    m_log("remote caller " + peer + " claiming account " + account.substr(0, 64) + " for server " +
          wire::Piece(line, "^", 1).substr(0, 60) + ": " + outcome(answer));
    writeLine(fd, answer);
}

} // namespace authproxy
