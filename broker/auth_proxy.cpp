/*
 * Asks one authentication proxy for a token: connects, sends one line, reads one line and hangs
 * up. GetToken works through setConnected, which chooses the Unix socket or TCP by comparing the
 * proxy's name with this computer's, and sets the deadline that the later socket waits share. The
 * proxy server must be set beforehand, or connecting throws. When connecting, sending or receiving
 * fails, the socket is closed and EAuthProxyException raised, so the same object can try again.
 */
#include "broker/auth_proxy.h"

#include "broker/utilities.h"

#include <QSysInfo>

#include <cerrno>
#include <netdb.h>
#include <poll.h>
#include <pwd.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace {

const QString kDefaultSocket = QStringLiteral("/run/tolvane-authproxy/socket");
// Upper limit for an answer, newline included, so that a proxy that never ends its line cannot
// make the buffer grow without end.
constexpr std::size_t kMaxAnswer = 1024;

// Clamped at 0 because poll takes a negative timeout as no limit.
int millisecondsLeft(std::chrono::steady_clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// False covers both a timeout and an error. True can also mean that the peer hung up, which the
// send or recv that follows then reveals.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline)
{
    while (true) {
        pollfd entry{fd, events, 0};
        const int ready = ::poll(&entry, 1, millisecondsLeft(deadline));
        if (ready > 0) {
            return true;
        }
        if (ready == 0 || errno != EINTR) {
            return false;
        }
    }
}

// Connects a non-blocking socket before the deadline; closes it on failure.
bool connectBefore(int fd, const sockaddr *address, socklen_t length,
                   std::chrono::steady_clock::time_point deadline)
{
    if (::connect(fd, address, length) != 0) {
        int error = 0;
        // When a pending connect finishes, the socket becomes writable even if it failed; SO_ERROR
        // holds the outcome.
        socklen_t size = sizeof error;
        if ((errno != EINPROGRESS && errno != EAGAIN) || !waitFor(fd, POLLOUT, deadline) ||
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) {
            ::close(fd);
            return false;
        }
    }
    return true;
}

} // namespace

QString OperatingSystemAccount()
{
    passwd entry{};
    passwd *found = nullptr;
    std::vector<char> buffer(16384);
    // An unknown user id is not an error for getpwuid_r: it returns 0 and leaves found null, so
    // both are checked. The name lies in buffer and is copied into the QString before buffer goes
    // away.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) {
        return {};
    }
    return QString::fromLocal8Bit(found->pw_name);
}

TAPi::TAPi(const QString &serverAddress, int port)
    : m_serverAddress(serverAddress), m_port(port), m_computerName(QSysInfo::machineHostName())
{
    m_socketPath = ReadRegData(TRegRoot::Machine, kBrokerKey, QStringLiteral("AuthProxySocket"));
    if (m_socketPath.isEmpty()) {
        m_socketPath = kDefaultSocket;
    }
    m_remoteAllowed = ReadRegData(TRegRoot::Machine, kBrokerKey, QStringLiteral("AuthProxyRemote")) == "1";
    bool ok = false;
    const int remotePort =
        ReadRegData(TRegRoot::Machine, kBrokerKey, QStringLiteral("AuthProxyPort")).toInt(&ok);
    // A missing, non-numeric or out-of-range setting, such as 0 or 65536, leaves the default port
    // in place.
    if (ok && remotePort > 0 && remotePort < 65536) {
        m_remotePort = remotePort;
    }
    m_account = OperatingSystemAccount();
}

TAPi::~TAPi()
{
    setConnected(false);
}

bool TAPi::IsLocalServer(const QString &proxyServer, const QString &computerName)
{
    // Only as many characters as the computer's name has are compared, so on a computer named
    // ward7 the proxy server WARD7.example.org counts as local.
    return proxyServer.left(computerName.length()).compare(computerName, Qt::CaseInsensitive) == 0;
}

void TAPi::setAPServer(const QString &value)
{
    if (value != m_proxyServer) {
        setConnected(false);
        m_proxyServer = value;
    }
}

void TAPi::setConnected(bool value)
{
    if (!value) {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
        return;
    }
    // An open connection is kept along with its deadline; the time limit starts afresh only with a
    // new connection.
    if (m_fd >= 0) {
        return;
    }
    if (m_proxyServer.isEmpty()) {
        throw EAuthProxyException(QStringLiteral("TAPI.SetConnected - internal error - APServer is blank"));
    }
    m_deadline = std::chrono::steady_clock::now() + kRequestLimit;
    if (IsLocalServer(m_proxyServer, m_computerName)) {
        connectLocal();
    } else {
        connectRemote();
    }
}

void TAPi::raiseNotConnected() const
{
    throw EAuthProxyException(QStringLiteral("Could not launch or connect to AuthProxy on Server ") +
                              m_proxyServer);
}

void TAPi::connectLocal()
{
    sockaddr_un address{};
    const QByteArray path = m_socketPath.toLocal8Bit();
    // The path needs room for its closing null, which the zeroed address supplies. With the 108
    // bytes Linux gives sun_path, 107 is the longest that passes.
    if (path.size() >= static_cast<int>(sizeof address.sun_path)) {
        raiseNotConnected();
    }
    address.sun_family = AF_UNIX;
    std::copy(path.begin(), path.end(), address.sun_path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0 ||
        !connectBefore(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address, m_deadline)) {
        // Nothing to close here: either no socket was made, or connectBefore has already closed
        // it.
        raiseNotConnected();
    }
    m_fd = fd;
}

void TAPi::connectRemote()
{
    // A remote proxy cannot see who is asking; the site must have chosen to trust it.
    if (!m_remoteAllowed) {
        raiseNotConnected();
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo *found = nullptr;
    const std::string host = m_proxyServer.toStdString();
    if (::getaddrinfo(host.c_str(), std::to_string(m_remotePort).c_str(), &hints, &found) != 0) {
        raiseNotConnected();
    }
    // Tries the addresses in the order given, IPv4 or IPv6, until one connects. They share one
    // deadline and do not get a fresh limit each.
    for (addrinfo *entry = found; entry != nullptr && m_fd < 0; entry = entry->ai_next) {
        const int fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd >= 0 && connectBefore(fd, entry->ai_addr, entry->ai_addrlen, m_deadline)) {
            m_fd = fd;
        }
    }
    ::freeaddrinfo(found);
    if (m_fd < 0) {
        raiseNotConnected();
    }
}

QString TAPi::GetToken()
{
    setConnected(true);
    const bool local = IsLocalServer(m_proxyServer, m_computerName);
    QString request = m_serverAddress + QLatin1Char(',') + QString::number(m_port);
    if (!local) {
        request += QLatin1Char('^') + m_account;
    }
    const QByteArray bytes = request.toUtf8() + '\n';
    const QString noAnswer =
        QStringLiteral("AuthProxy on Server ") + m_proxyServer + QStringLiteral(" did not answer");
    // The request is one short line, so a partial send counts as a failure and is not resumed.
    if (!waitFor(m_fd, POLLOUT, m_deadline) ||
        ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) != bytes.size()) {
        setConnected(false);
        throw EAuthProxyException(noAnswer);
    }
    QByteArray answer;
    char buffer[512];
    while (!answer.contains('\n')) {
        const bool readable = waitFor(m_fd, POLLIN, m_deadline);
        const ssize_t got = readable ? ::recv(m_fd, buffer, sizeof buffer, 0) : -1;
        if (readable && got < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        // Takes in a passed deadline (got is -1), a receive error, a peer that closed before the
        // newline, and an answer that would exceed the limit.
        if (got <= 0 || answer.size() + got > static_cast<qsizetype>(kMaxAnswer)) {
            setConnected(false);
            throw EAuthProxyException(noAnswer);
        }
        answer.append(buffer, got);
    }
    // One connection serves one request.
    setConnected(false);
    // Text after the first newline is dropped, and so are carriage returns, so a line ended by CR
    // LF reads the same.
    return QString::fromUtf8(answer.left(answer.indexOf('\n'))).remove(QLatin1Char('\r'));
}
