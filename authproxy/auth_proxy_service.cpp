#include "authproxy/auth_proxy_service.h"

#include "authproxy/server_link.h"
#include "config_file/config_file.h"
#include "wire/error_names.h"
#include "wire/text.h"

#include <algorithm>
#include <iostream>
#include <vector>

namespace authproxy {

// One caller's stream: the local endpoint or a remote caller's socket.
class Caller
{
public:
    virtual ~Caller() = default;
    virtual bool send(std::string_view bytes, const platform::Deadline &deadline) = 0;
    // Bytes read, 0 at the end of the stream, -1 on failure or deadline.
    virtual long long receive(char *buffer, std::size_t size, const platform::Deadline &deadline) = 0;
};

namespace {

// Counts every byte received for a request, the line end included. With 256 bytes already held, a
// further 44 are accepted, while 45 make readLine give up.
constexpr std::size_t kMaxRequestLine = 300;

long long toInteger(const std::string &key, const std::string &value, long long min, long long max)
{
    return config_file::wholeNumberSetting<ProxyConfigError>(key, value, min, max);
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

class LocalCaller : public Caller
{
public:
    platform::LocalStream stream;
    bool send(std::string_view bytes, const platform::Deadline &deadline) override
    {
        return stream.sendAll(bytes, deadline);
    }
    long long receive(char *buffer, std::size_t size, const platform::Deadline &deadline) override
    {
        return stream.receiveSome(buffer, size, deadline);
    }
};

class RemoteCaller : public Caller
{
public:
    explicit RemoteCaller(platform::Socket accepted) : m_socket(std::move(accepted)) {}
    bool send(std::string_view bytes, const platform::Deadline &deadline) override
    {
        return platform::sendAll(m_socket.get(), bytes, deadline) == 0;
    }
    long long receive(char *buffer, std::size_t size, const platform::Deadline &deadline) override
    {
        int error = 0;
        return platform::receiveSome(m_socket.get(), buffer, size, deadline, error);
    }

private:
    platform::Socket m_socket;
};

bool readLine(Caller &caller, std::string &line, const platform::Deadline &deadline)
{
    char buffer[256];
    while (line.find('\n') == std::string::npos) {
        const long long got = caller.receive(buffer, sizeof buffer, deadline);
        if (got <= 0 || line.size() + static_cast<std::size_t>(got) > kMaxRequestLine) {
            return false;
        }
        line.append(buffer, static_cast<std::size_t>(got));
    }
    line.erase(line.find('\n'));
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return true;
}

void writeLine(Caller &caller, const std::string &line, std::chrono::milliseconds timeout)
{
    // The caller waits for this line; a caller that went away is no loss.
    caller.send(line + "\n", platform::Clock::now() + timeout);
}

platform::Socket listenForRemoteCallers(const std::string &address, int port, int &boundPort)
{
    if (!parseDottedEndpoint(address + ":1", ':')) {
        throw ProxyConfigError("remote_bind: not a dotted address: \"" + address + "\"");
    }
    std::vector<platform::SocketAddress> addresses;
    platform::Socket listener;
    platform::SocketAddress bound;
    int code = platform::resolve(address, port, addresses);
    if (code == 0) {
        code = platform::listenOn(addresses.front(), listener, 16);
    }
    if (code == 0) {
        code = platform::localAddress(listener.get(), bound);
    }
    if (code != 0) {
        throw ProxyConfigError("remote_port: cannot listen: " + wire::ErrorName(code));
    }
    boundPort = bound.port();
    return listener;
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
    ProxyConfig config;
    config_file::read<ProxyConfigError>(path, [&config](const std::string &key, const std::string &value) {
        applyProxyConfigValue(config, key, value);
    });
    return config;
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
    if (!isAccountName(account)) {
        return failure("The account name cannot be vouched for.");
    }
    const std::string endpoint = endpointText(*server);
    const std::string address = endpoint.substr(0, endpoint.rfind(':'));
    try {
        ServerLink link(address, server->port, std::chrono::steady_clock::now() + serverTimeout);
        const auto lines = link.call(
            kIssueRoutine, {signIssueRequest(secret, *server, account, std::chrono::system_clock::now())});
        return checkedAnswer(lines.empty() ? std::string() : lines.front(), account);
    } catch (const LinkError &error) {
        return failure("No token from server " + std::string(request) + ": " + error.what());
    }
}

AuthProxy::AuthProxy(ProxyConfig config) : m_config(std::move(config))
{
    if (m_config.secretFile.empty()) {
        throw ProxyConfigError("secret_file: the shared secret's file must be named");
    }
    m_secret = loadSecretFile(m_config.secretFile);
    m_allowed = resolveAllowedServers(m_config.allowedServers);
    m_log = [](const std::string &line) { std::cerr << "tolvane-authproxy: " << line << std::endl; };
    if (const std::string why = m_local.listen(m_config.socketPath); !why.empty()) {
        throw ProxyConfigError("socket: cannot listen on \"" + m_config.socketPath + "\": " + why);
    }
    if (m_config.remoteEnabled) {
        m_remoteListener = listenForRemoteCallers(m_config.remoteBind, m_config.remotePort, m_remotePort);
    }
}

AuthProxy::~AuthProxy()
{
    stop();
}

void AuthProxy::start()
{
    if (m_allowed.empty()) {
        m_log("no allowed_server is configured: every request will be refused");
    }
    m_localThread = std::thread([this] { acceptLocalCallers(); });
    if (m_remoteListener) {
        m_remoteThread = std::thread([this] { acceptRemoteCallers(); });
    }
}

void AuthProxy::stop()
{
    m_stopping = true;
    m_local.stop();
    for (std::thread *thread : {&m_localThread, &m_remoteThread}) {
        if (thread->joinable()) {
            thread->join();
        }
    }
    std::unique_lock lock(m_mutex);
    m_idle.wait(lock, [this] { return m_active == 0; });
}

void AuthProxy::acceptLocalCallers()
{
    while (!m_stopping) {
        auto caller = std::make_unique<LocalCaller>();
        std::string account;
        if (!m_local.accept(std::nullopt, caller->stream, account)) {
            continue; // stop() makes every later accept fail at once
        }
        handOff(std::move(caller), [this, account](Caller &local) { serveLocal(local, account); });
    }
}

void AuthProxy::acceptRemoteCallers()
{
    // A short wait between looks at m_stopping: the socket layer has no wake-up.
    while (!m_stopping) {
        platform::Socket accepted;
        platform::SocketAddress peer;
        if (platform::acceptBefore(m_remoteListener.get(),
                                   platform::Clock::now() + std::chrono::milliseconds(200), accepted,
                                   peer) != 0) {
            continue;
        }
        const std::string from = peer.host();
        handOff(std::make_unique<RemoteCaller>(std::move(accepted)),
                [this, from](Caller &remote) { serveRemote(remote, from); });
    }
}

void AuthProxy::handOff(std::unique_ptr<Caller> caller, std::function<void(Caller &)> serve)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_active >= m_config.maxClients) {
            writeLine(*caller, failure("The proxy is busy; try again."), m_config.clientTimeout);
            return;
        }
        ++m_active;
    }
    std::thread([this, caller = std::move(caller), serve = std::move(serve)]() mutable {
        serve(*caller);
        caller.reset();
        std::lock_guard lock(m_mutex);
        --m_active;
        m_idle.notify_all();
    }).detach();
}

void AuthProxy::serveLocal(Caller &caller, const std::string &account)
{
    std::string line;
    if (!readLine(caller, line, platform::Clock::now() + m_config.clientTimeout)) {
        return;
    }
    // The operating system says who is calling; nothing the caller sends names the account.
    if (account.empty()) {
        writeLine(caller, failure("The caller's account cannot be seen."), m_config.clientTimeout);
        return;
    }
    const std::string answer = answerFor(m_secret, m_allowed, account, line, m_config.serverTimeout);
    m_log("local account " + account + " for server " + line.substr(0, 60) + ": " + outcome(answer));
    writeLine(caller, answer, m_config.clientTimeout);
}

void AuthProxy::serveRemote(Caller &caller, const std::string &peer)
{
    std::string line;
    if (!readLine(caller, line, platform::Clock::now() + m_config.clientTimeout)) {
        return;
    }
    // A remote caller can only claim its account; the site chose to trust the claim.
    const std::string account = wire::Piece(line, "^", 2);
    const std::string answer =
        answerFor(m_secret, m_allowed, account, wire::Piece(line, "^", 1), m_config.serverTimeout);
    m_log("remote caller " + peer + " claiming account " + account.substr(0, 64) + " for server " +
          wire::Piece(line, "^", 1).substr(0, 60) + ": " + outcome(answer));
    writeLine(caller, answer, m_config.clientTimeout);
}

} // namespace authproxy
