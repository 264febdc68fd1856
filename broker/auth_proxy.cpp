/*
 * Fetches a token line from an authentication proxy, through the local endpoint when the proxy
 * server is this computer and over TCP otherwise. The constructor reads the machine settings once,
 * and setAPServer must name a proxy before a connection is made, as a blank name throws. GetToken
 * then connects if needed, sends one request line, reads up to the newline and disconnects. At
 * most one of m_local and m_remote is open at a time, and both work against the shared m_deadline.
 */
#include "broker/auth_proxy.h"

#include "broker/utilities.h"

#include <QSysInfo>

#include <string>
#include <vector>

namespace {

const QString kDefaultSocket = QString::fromStdString(platform::localServiceName("tolvane-authproxy"));
constexpr std::size_t kMaxAnswer = 1024;

} // namespace

QString OperatingSystemAccount()
{
    return QString::fromLocal8Bit(platform::accountName());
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
    // Text that is no number, or one outside 1 to 65535 such as 0 or 70000, leaves the default
    // port in place.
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
        m_local.close();
        m_remote.reset();
        return;
    }
    // An open connection is kept along with its deadline, so a GetToken after an earlier connect
    // has only the rest of that time.
    if (Connected()) {
        return;
    }
    if (m_proxyServer.isEmpty()) {
        throw EAuthProxyException(QStringLiteral("TAPI.SetConnected - internal error - APServer is blank"));
    }
    // One limit for the whole exchange: connecting, sending and every read count against the same
    // 30 seconds.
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
    if (!m_local.connect(m_socketPath.toLocal8Bit().toStdString(), m_deadline)) {
        raiseNotConnected();
    }
}

void TAPi::connectRemote()
{
    // A remote proxy cannot see who is asking; the site must have chosen to trust it.
    if (!m_remoteAllowed) {
        raiseNotConnected();
    }
    std::vector<platform::SocketAddress> addresses;
    if (platform::resolve(m_proxyServer.toStdString(), m_remotePort, addresses) != 0) {
        raiseNotConnected();
    }
    // Addresses are tried in order until one connects. A slow one uses up time the later ones
    // would have had.
    for (const platform::SocketAddress &address : addresses) {
        if (platform::connectStream(address, m_deadline, m_remote) == 0) {
            return;
        }
    }
    raiseNotConnected();
}

bool TAPi::sendRequest(const QByteArray &bytes)
{
    const std::string_view request(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    return m_local.isOpen() ? m_local.sendAll(request, m_deadline)
                            : platform::sendAll(m_remote.get(), request, m_deadline) == 0;
}

long long TAPi::receiveSome(char *buffer, std::size_t size)
{
    int error = 0;
    return m_local.isOpen() ? m_local.receiveSome(buffer, size, m_deadline)
                            : platform::receiveSome(m_remote.get(), buffer, size, m_deadline, error);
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
    if (!sendRequest(bytes)) {
        setConnected(false);
        throw EAuthProxyException(noAnswer);
    }
    QByteArray answer;
    char buffer[512];
    while (!answer.contains('\n')) {
        const long long got = receiveSome(buffer, sizeof buffer);
        // The limit counts the newline too. Two full reads of 512 bytes make 1024 and pass; if no
        // newline was among them, one more byte makes 1025 and the request fails.
        if (got <= 0 || answer.size() + got > static_cast<qsizetype>(kMaxAnswer)) {
            setConnected(false);
            throw EAuthProxyException(noAnswer);
        }
        answer.append(buffer, got);
    }
    // One connection serves one request.
    setConnected(false);
    // Anything after the first newline is dropped, and carriage returns go as well, so "1^x\r\n"
    // gives "1^x".
    return QString::fromUtf8(answer.left(answer.indexOf('\n'))).remove(QLatin1Char('\r'));
}
