// tolvane-authproxy: vouches for the operating-system account of a local
// caller (as the platform layer's local endpoint tells it) by fetching a
// one-time token for it from the server the caller names. README.md
// describes the exchange and the settings.
#pragma once

#include "platform/platform.h"
#include "sso_protocol/proxy_protocol.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace authproxy {

struct ProxyConfig
{
    // The local endpoint: a Unix-domain socket's path, on Windows a pipe's name.
    std::string socketPath = platform::localServiceName("tolvane-authproxy");
    std::string secretFile; // required
    // How long one caller may take to send its line, and how long the whole
    // exchange with the server may take.
    std::chrono::milliseconds clientTimeout{std::chrono::seconds(5)};
    std::chrono::milliseconds serverTimeout{std::chrono::seconds(8)};
    int maxClients = 32;
    // The servers ("host:port") the proxy asks for tokens; any other is
    // refused without a connection. None: every request is refused.
    std::vector<std::string> allowedServers;
    // Requests over TCP from other machines. Such a caller's account cannot
    // be seen, only claimed, so they are off unless a site turns them on.
    bool remoteEnabled = false;
    std::string remoteBind = "127.0.0.1";
    int remotePort = 0; // 0: a free port (tests)
};

class ProxyConfigError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// "key = value" lines, "#" starts a comment. Throws ProxyConfigError.
ProxyConfig loadProxyConfig(const std::string &path);
void applyProxyConfigValue(ProxyConfig &config, const std::string &key, const std::string &value);

// Every endpoint of the configured servers, names resolved now. Throws ProxyConfigError.
std::vector<ServerEndpoint> resolveAllowedServers(const std::vector<std::string> &servers);

// One request from a caller whose account is known: "address,port" in, the
// proxy's answer out ("0^^token^account", "1^^token^account" or "-1^reason").
// A server not among `allowed` is refused before any connection is tried.
std::string answerFor(const ProxySecret &secret, const std::vector<ServerEndpoint> &allowed,
                      const std::string &account, std::string_view request,
                      std::chrono::milliseconds serverTimeout);

class Caller;

class AuthProxy
{
public:
    // Reads the secret and binds the sockets. Throws ProxyConfigError or SecretError.
    explicit AuthProxy(ProxyConfig config);
    ~AuthProxy(); // stops and waits for the callers being served
    AuthProxy(const AuthProxy &) = delete;
    AuthProxy &operator=(const AuthProxy &) = delete;

    void start();
    void stop();
    // The TCP port for remote callers (0 when they are off).
    int remotePort() const { return m_remotePort; }
    const std::string &socketPath() const { return m_config.socketPath; }

    // Where each request's outcome is written (never a token); stderr by default.
    void setLog(std::function<void(const std::string &)> log) { m_log = std::move(log); }

private:
    void acceptLocalCallers();
    void acceptRemoteCallers();
    void serveLocal(Caller &caller, const std::string &account);
    void serveRemote(Caller &caller, const std::string &peer);
    void handOff(std::unique_ptr<Caller> caller, std::function<void(Caller &)> serve);

    ProxyConfig m_config;
    ProxySecret m_secret{};
    std::vector<ServerEndpoint> m_allowed;
    platform::LocalListener m_local;
    platform::Socket m_remoteListener;
    int m_remotePort = 0;
    std::thread m_localThread;
    std::thread m_remoteThread;
    std::function<void(const std::string &)> m_log;

    std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_active = 0;
    std::atomic<bool> m_stopping{false};
};

} // namespace authproxy
