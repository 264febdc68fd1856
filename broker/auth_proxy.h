// TAPi, the client of one authentication proxy, and EAuthProxyException.
// A proxy on this computer is reached over its local endpoint (a Unix-domain
// socket; on Windows a named pipe) and vouches for the account the operating
// system names for the caller; a proxy on another
// machine is reached over TCP, only when the machine settings enable it.
//
// Machine settings of "Software\Tolvane\Broker":
//   AuthProxySocket  the local proxy's socket (default /run/tolvane-authproxy/socket;
//                    on Windows the pipe \\.\pipe\tolvane-authproxy)
//   AuthProxyRemote  "1" allows proxies on other machines (they can only be
//                    told the account, not see it)
//   AuthProxyPort    their TCP port (default 9300)
#pragma once

#include "platform/platform.h"

#include <QString>

#include <chrono>
#include <stdexcept>

class EAuthProxyException : public std::runtime_error
{
public:
    explicit EAuthProxyException(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {}
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

class TAPi
{
public:
    // How long one request may take before its socket gives up; the sign-on
    // stops waiting much earlier and abandons it.
    static constexpr std::chrono::seconds kRequestLimit{30};

    // Reads the machine settings; safe to use from another thread afterwards.
    TAPi(const QString &serverAddress, int port);
    ~TAPi();
    TAPi(const TAPi &) = delete;
    TAPi &operator=(const TAPi &) = delete;

    QString APServer() const { return m_proxyServer; }
    // A different proxy server releases the connection first.
    void setAPServer(const QString &value);
    bool Connected() const { return m_local.isOpen() || m_remote; }
    // True connects (raises EAuthProxyException), false releases.
    void setConnected(bool value);

    // Sends "server address,port" and returns the proxy's answer; connects
    // first when needed. Raises EAuthProxyException.
    QString GetToken();

    // True when the proxy server is this computer (compared without regard
    // to case over the length of this computer's name).
    static bool IsLocalServer(const QString &proxyServer, const QString &computerName);

private:
    void connectLocal();
    void connectRemote();
    [[noreturn]] void raiseNotConnected() const;
    bool sendRequest(const QByteArray &bytes);
    long long receiveSome(char *buffer, std::size_t size);

    QString m_serverAddress;
    int m_port;
    QString m_proxyServer;
    QString m_computerName;
    QString m_socketPath;
    bool m_remoteAllowed = false;
    int m_remotePort = 9300;
    QString m_account; // told to a remote proxy
    platform::LocalStream m_local;
    platform::Socket m_remote;
    std::chrono::steady_clock::time_point m_deadline;
};

// The name of the account this process runs as; empty when it has none.
QString OperatingSystemAccount();
