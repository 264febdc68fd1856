/*
 * Runs remote procedure calls over a link that several brokers can share, and keeps their
 * parameters and results. Arguments are gathered in TParams, whose records each carry a TMult, a
 * list with text subscripts in insertion order. Call, CallToList and CallToText all go through
 * CallRaw, which connects when needed, sends the request and hands a failure to reportFailure.
 * Connected brokers are entered in one process-wide list, which decides whether a broker that
 * disconnects closes the link or leaves it to others on the same socket. Between calls a timer
 * runs KeepAlive, which borrows the broker's own call fields and restores them.
 */
#include "broker/rpc_broker.h"

#include "broker/client_agent.h"
#include "broker/dialog_service.h"
#include "broker/hash.h"
#include "broker/link.h"
#include "broker/server_list.h"
#include "broker/sign_on.h"
#include "broker/utilities.h"
#include "wire/error_names.h"
#include "wire/text.h"

#include <map>
#include <optional>

namespace {

// Every connected broker of the process, by Server + ":" + ListenerPort.
using TConnectionList = std::multimap<QString, TRPCBroker *>;

// Handed out by reference because the first registration creates the list and the last removal
// frees it; a null pointer means that no broker is registered.
std::unique_ptr<TConnectionList> &connectionList()
{
    static std::unique_ptr<TConnectionList> list;
    return list;
}

// True when the error means the link can't be used again, which makes CallRaw disconnect. Both
// ends of the range count: 10054 gives true, 10060 gives false unless the action is "connection
// lost".
bool losesLink(const EBrokerError &error)
{
    return (error.Code >= 10050 && error.Code <= 10058) || error.Action == QLatin1String("connection lost");
}

QString brokerSetting(const QString &name, const QString &defaultValue)
{
    return ReadRegDataDefault(TRegRoot::Machine, kBrokerKey, name, defaultValue);
}

// The machine setting ReplyLimitMB (a positive whole number of megabytes),
// else the default limit.
std::size_t replyLimitSetting()
{
    bool ok = false;
    const qlonglong megabytes =
        ReadRegData(TRegRoot::Machine, kBrokerKey, QStringLiteral("ReplyLimitMB")).toLongLong(&ok);
    // Text that isn't a number, zero, a negative number or more than 1048576 falls back to the
    // default. A setting of 128 gives 134217728 bytes.
    return ok && megabytes > 0 && megabytes <= 1024 * 1024 ? static_cast<std::size_t>(megabytes) * 1024 * 1024
                                                           : kDefaultReplyLimit;
}

} // namespace

// --- TMult -------------------------------------------------------------

TMult::TMult(TParamRecord *owner) : m_name(QStringLiteral("Mult")), m_owner(owner) {}

// The owner is left out: a copy is not the Mult of the source's parameter record, so its error
// text must not name that record.
TMult::TMult(const TMult &other) : m_entries(other.m_entries), m_index(other.m_index), m_name(other.m_name) {}

TMult &TMult::operator=(const TMult &other)
{
    Assign(other);
    return *this;
}

// Subscripts are looked up case-folded, so "abc" finds an entry stored as "Abc". A missing
// subscript raises instead of giving an empty text.
QString TMult::value(const QString &subscript) const
{
    const auto found = m_index.constFind(subscript.toCaseFolded());
    if (found == m_index.constEnd()) {
        throw EMultUndefined(undefinedMessage(subscript));
    }
    return m_entries[static_cast<std::size_t>(*found)].value;
}

// Overwriting keeps the entry's place and its first spelling: setting "Abc" to 1 and then "ABC" to
// 2 leaves one entry, "Abc" with 2. The size limit applies to new subscripts, so a full list still
// takes new values for old ones.
void TMult::setValue(const QString &subscript, const QString &value)
{
    const QString key = subscript.toCaseFolded();
    const auto found = m_index.constFind(key);
    if (found != m_index.constEnd()) {
        m_entries[static_cast<std::size_t>(*found)].value = value;
        return;
    }
    if (Count() >= TParams::kMaxCount) {
        throw std::length_error("TMult: more than 65535 entries");
    }
    // The index holds positions in m_entries, so the count must be read before the entry is added.
    m_index.insert(key, Count());
    m_entries.push_back({subscript, value});
}

QString TMult::First() const
{
    return m_entries.empty() ? QString() : m_entries.front().subscript;
}

QString TMult::Last() const
{
    return m_entries.empty() ? QString() : m_entries.back().subscript;
}

// Steps to the neighbour in insertion order, not in sorted order. With entries C, A, B, Order("A",
// 1) gives "B" and Order("B", 1) gives an empty text, which marks the end. An empty subscript
// starts a walk from either end. Only the sign of direction counts.
QString TMult::Order(const QString &subscript, int direction) const
{
    if (subscript.isEmpty()) {
        return direction <= 0 ? Last() : First();
    }
    const int position = Position(subscript);
    if (position < 0 || direction == 0) {
        return {};
    }
    const int next = direction > 0 ? position + 1 : position - 1;
    return next >= 0 && next < Count() ? subscriptAt(next) : QString();
}

int TMult::Position(const QString &subscript) const
{
    return m_index.value(subscript.toCaseFolded(), -1);
}

void TMult::Clear()
{
    m_entries.clear();
    m_index.clear();
}

// Copies the contents but keeps this list's own name and owner, so error texts still name the
// place where the list lives.
void TMult::Assign(const TMult &source)
{
    if (&source == this) {
        return;
    }
    m_entries = source.m_entries;
    m_index = source.m_index;
}

// Replaces the contents; the lines get the subscripts "0", "1" and so on.
void TMult::Assign(const QStringList &source)
{
    Clear();
    for (int i = 0; i < source.size(); ++i) {
        setValue(QString::number(i), source.at(i));
    }
}

// Puts the broker and parameter in front when the list belongs to one, for example
// "Broker1.Param[2].Mult[x]", then a line break and "is undefined".
QString TMult::undefinedMessage(const QString &subscript) const
{
    QString text = (m_name.isEmpty() ? QStringLiteral("TMult_instance") : m_name) + QLatin1Char('[') +
                   subscript + QStringLiteral("]\r\nis undefined");
    const TParams *params = m_owner != nullptr ? m_owner->owner() : nullptr;
    if (params != nullptr && params->owner() != nullptr) {
        const QString brokerName = params->owner()->objectName();
        text = (brokerName.isEmpty() ? QStringLiteral("TRPCBroker_instance") : brokerName) +
               QStringLiteral(".Param[") + QString::number(params->indexOf(m_owner)) + QStringLiteral("].") +
               text;
    }
    return text;
}

// --- TParamRecord, TParams ---------------------------------------------

TParamRecord::TParamRecord(TParams *owner) : m_owner(owner) {}

// A copy has no owning broker, so the undefined-subscript text of its lists leaves out the broker
// and parameter part.
TParams::TParams(const TParams &other) : m_owner(nullptr)
{
    Assign(other);
}

TParams &TParams::operator=(const TParams &other)
{
    Assign(other);
    return *this;
}

// Grows the list up to the index, even when the caller means to read: index 3 on an empty list
// creates four records. Records are allocated one by one, so growth doesn't move them and earlier
// references stay good.
TParamRecord &TParams::operator[](int index)
{
    if (index < 0 || index >= kMaxCount) {
        throw std::out_of_range("TParams: index out of range");
    }
    while (Count() <= index) {
        m_items.push_back(std::make_unique<TParamRecord>(this));
    }
    return *m_items[static_cast<std::size_t>(index)];
}

void TParams::Assign(const TParams &source)
{
    // Without this check, Clear would empty the source before it is copied.
    if (&source == this) {
        return;
    }
    Clear();
    for (int i = 0; i < source.Count(); ++i) {
        const TParamRecord &from = *source.m_items[static_cast<std::size_t>(i)];
        TParamRecord &to = (*this)[i];
        to.Value = from.Value;
        to.Kind = from.Kind;
        to.Mult.Assign(from.Mult);
    }
}

// Compares addresses, not contents; gives -1 for a record that isn't in this list.
int TParams::indexOf(const TParamRecord *record) const
{
    for (int i = 0; i < Count(); ++i) {
        if (m_items[static_cast<std::size_t>(i)].get() == record) {
            return i;
        }
    }
    return -1;
}

// --- TRPCBroker --------------------------------------------------------

TRPCBroker::TRPCBroker(QObject *parent) : QObject(parent), m_logIn(new TTolvaneLogin(this))
{
    m_clearParameters =
        brokerSetting(QStringLiteral("ClearParameters"), QStringLiteral("1")) == QLatin1String("1");
    m_clearResults = brokerSetting(QStringLiteral("ClearResults"), QStringLiteral("1")) == QLatin1String("1");
    bool ok = false;
    m_listenerPort = brokerSetting(QStringLiteral("ListenerPort"), QStringLiteral("9200")).toInt(&ok);
    if (!ok) {
        m_listenerPort = 9200;
    }
    m_server = brokerSetting(QStringLiteral("Server"), SiteDefaultServerName());

    m_keepAliveTimer.setInterval(kDefaultKeepAliveMs);
    QObject::connect(&m_keepAliveTimer, &QTimer::timeout, this, [this] {
        // Nothing may leave the event loop: an unreported keep-alive failure is shown.
        try {
            KeepAlive();
        } catch (const EBrokerError &e) {
            showMessage(e.message(), TMsgKind::Error);
        }
    });
}

// A temporary broker on a borrowed socket also ends here; its link stays open as long as another
// registered broker uses it.
TRPCBroker::~TRPCBroker()
{
    if (m_connected) {
        closeConnection();
    }
}

void TRPCBroker::setClearParameters(bool value)
{
    m_clearParameters = value;
    if (value) {
        m_param.Clear();
    }
}

void TRPCBroker::setClearResults(bool value)
{
    m_clearResults = value;
    if (value) {
        m_results.clear();
    }
}

// Does nothing while a connect is under way. CreateContext, called from openConnection, asks for a
// connection itself and would otherwise start a second one.
void TRPCBroker::setConnected(bool value)
{
    if (value == m_connected || m_connecting) {
        return;
    }
    if (value) {
        openConnection();
    } else {
        closeConnection();
    }
}

void TRPCBroker::setRemoteProcedure(const QString &value)
{
    m_remoteProcedure = value;
}

void TRPCBroker::setRpcVersion(const QString &value)
{
    m_rpcVersion = value;
}

void TRPCBroker::setServer(const QString &value)
{
    // Disconnect before the name changes: unregisterConnection finds the other brokers on the link
    // by a key made from the current server name.
    if (value != m_server && m_connected) {
        setConnected(false);
    }
    m_server = value;
}

void TRPCBroker::setCallTimeLimit(int value)
{
    if (value != m_callTimeLimit) {
        m_callTimeLimit = std::max(value, kMinCallTimeLimit);
    }
}

// Sets the timer to 45 percent of the given time, so two ticks fit into it: 100 seconds gives
// 45000 ms. Values of 14 or less are ignored.
void TRPCBroker::setKeepAliveBase(int seconds)
{
    if (seconds > 14) {
        m_keepAliveTimer.setInterval(seconds * 450);
    }
}

QString TRPCBroker::connectionKey() const
{
    return m_server + QLatin1Char(':') + QString::number(m_listenerPort);
}

QString TRPCBroker::withLogInError(const QString &message) const
{
    const QString reason = m_logIn->ErrorText();
    return reason.isEmpty() ? message : message + QLatin1Char('\n') + reason;
}

// With a socket handle already set, the broker joins that link and skips the sign-on; otherwise it
// opens one and signs on.
void TRPCBroker::openConnection()
{
    m_lastErrorText.clear();
    m_logIn->setErrorText({});
    const bool ownLink = m_socketHandle == 0;
    m_connecting = true;
    bool registered = false;
    try {
        if (ownLink) {
            StartClientAgent();
            SetLinkReplyLimit(replyLimitSetting());
            m_socketHandle = OpenLink(m_debugMode, m_server, m_listenerPort, m_callTimeLimit);
            SignOn(*this);
            m_keepAliveTimer.start();
            // Must come before CreateContext. Its temporary broker disconnects when destroyed and
            // would close the link if this broker weren't yet listed on it.
            registerConnection();
            registered = true;
            CreateContext(QString());
        } else {
            registerConnection();
            registered = true;
            m_keepAliveTimer.start();
        }
        m_connected = true;
        m_connecting = false;
    } catch (const EBrokerError &e) {
        // A failed connection leaves nothing behind: no entry in the
        // connection list and no link of its own left open.
        m_keepAliveTimer.stop();
        const bool shared = registered && unregisterConnection();
        if (ownLink && !shared) {
            CloseLinkQuietly(m_socketHandle);
        }
        m_socketHandle = 0;
        m_connected = false;
        m_connecting = false;
        // Comes last because it may throw. If it returns, callers recognize the failure by the
        // zero socket handle.
        reportFailure(e);
    } catch (...) {
        m_connecting = false;
        throw;
    }
}

void TRPCBroker::closeConnection()
{
    m_lastErrorText.clear();
    m_logIn->setErrorText({});
    m_connected = false;
    m_keepAliveTimer.stop();
    if (!unregisterConnection()) {
        CloseLinkQuietly(m_socketHandle);
        m_socketHandle = 0;
    }
}

void TRPCBroker::registerConnection()
{
    auto &list = connectionList();
    try {
        if (!list) {
            list = std::make_unique<TConnectionList>();
        }
        list->emplace(connectionKey(), this);
    } catch (const std::bad_alloc &) {
        RaiseBrokerError(QStringLiteral("store connection"), wire::kConnectionListFailed);
    }
}

// Removes this broker and tells whether another one still uses its socket. With two brokers on
// socket 5, the first to leave gets true and the second gets false, and so must close the link.
bool TRPCBroker::unregisterConnection()
{
    auto &list = connectionList();
    if (!list) {
        return false;
    }
    for (auto it = list->begin(); it != list->end(); ++it) {
        if (it->second == this) {
            list->erase(it);
            break;
        }
    }
    // Only a broker on this same link keeps it open; one with a link of its
    // own to the same server and port does not.
    bool remains = false;
    const auto [from, to] = list->equal_range(connectionKey());
    for (auto it = from; it != to; ++it) {
        if (it->second->SocketHandle() == m_socketHandle) {
            remains = true;
        }
    }
    if (list->empty()) {
        list.reset();
    }
    return remains;
}

// A failure handler takes precedence over raising. With neither, the text in m_lastErrorText is
// the sole trace, and the caller carries on with an empty result.
void TRPCBroker::reportFailure(const EBrokerError &error)
{
    m_lastErrorText = withLogInError(error.message());
    if (OnCallFailure) {
        OnCallFailure(*this);
    } else if (m_showErrorMsgs == semRaise) {
        throw error;
    }
}

QByteArray TRPCBroker::CallRaw()
{
    m_lastErrorText.clear();
    setConnected(true);
    if (m_socketHandle == 0) {
        // The connection failed and has been reported; there is no link to call on.
        if (m_clearParameters) {
            m_param.Clear();
        }
        return {};
    }
    bool restartTimer = m_keepAliveTimer.isActive();
    // Stopped so that no keep-alive falls due during this call; the restart below then measures a
    // full interval from the end of the call.
    m_keepAliveTimer.stop();

    QByteArray reply;
    std::optional<EBrokerError> error;
    try {
        QByteArray segment1;
        QByteArray segment2;
        reply = RunCall(m_socketHandle, m_remoteProcedure, m_rpcVersion, m_param, m_callTimeLimit, segment1,
                        segment2);
        // A filled first segment is an error text from the server. The link still works, so the
        // error gets code 0 and the connection stays up.
        if (!segment1.isEmpty()) {
            error.emplace(QString::fromUtf8(segment1), QStringLiteral("Error Returned"), 0, QString());
        }
    } catch (const EBrokerError &e) {
        error = e;
        if (losesLink(e) || LinkBroken(m_socketHandle)) {
            setConnected(false);
            // The disconnect has stopped the timer, and it must not run without a connection.
            restartTimer = false;
        }
    }
    if (m_clearParameters) {
        m_param.Clear();
    }
    if (restartTimer) {
        m_keepAliveTimer.start();
    }
    // Reported after the clean-up above, since reportFailure may throw and would skip it.
    if (error) {
        reportFailure(*error);
        return {};
    }
    return reply;
}

void TRPCBroker::CallToList(QStringList &target)
{
    // Called before target is touched, so a raised error leaves the caller's list as it was.
    const QByteArray reply = CallRaw();
    // Straight from the reply into the list: no copy of every line on the way.
    const std::string_view text(reply.constData(), static_cast<std::size_t>(reply.size()));
    target.clear();
    target.reserve(static_cast<qsizetype>(wire::CountLines(text)));
    wire::ForEachLine(text, [&target](std::string_view line) {
        target.append(QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size())));
    });
}

// Without ClearResults the new lines are added after those of earlier calls.
void TRPCBroker::Call()
{
    if (m_clearResults) {
        m_results.clear();
    }
    QStringList lines;
    CallToList(lines);
    m_results.append(lines);
}

// The text ends at the first zero byte, if there is one.
QString TRPCBroker::CallToText()
{
    const QByteArray reply = CallRaw();
    const qsizetype zero = reply.indexOf('\0');
    return QString::fromUtf8(reply.constData(), zero < 0 ? reply.size() : zero);
}

bool TRPCBroker::CreateContext(const QString &option)
{
    setConnected(true);
    if (m_socketHandle == 0) {
        return false; // no link: the failed connection has been reported
    }
    // A separate broker on the same socket leaves this broker's procedure, parameters and results
    // untouched. Server and port are copied too, because both brokers must register under the same
    // key for the link to be seen as shared.
    TRPCBroker context;
    context.setTag(1234);
    context.m_socketHandle = m_socketHandle;
    context.m_showErrorMsgs = m_showErrorMsgs;
    context.m_server = m_server;
    context.m_listenerPort = m_listenerPort;
    context.m_debugMode = m_debugMode;
    context.m_callTimeLimit = m_callTimeLimit;
    context.setRemoteProcedure(QStringLiteral("YLQ CREATE CONTEXT"));
    context.Param()[0].Kind = TParamType::Literal;
    context.Param()[0].Value = Scramble(option);

    bool granted = false;
    try {
        granted = context.CallToText() == QLatin1String("1");
    } catch (const EBrokerError &e) {
        if (!context.LastErrorText().isEmpty()) {
            m_lastErrorText = context.LastErrorText();
        }
        // A refused option is an ordinary answer and gives false; other errors go on to the
        // caller.
        if (!e.message().contains(QLatin1String("does not have access to option"))) {
            throw;
        }
        return false;
    }
    if (!context.LastErrorText().isEmpty()) {
        m_lastErrorText = context.LastErrorText();
    }
    return granted;
}

// Runs through the normal call path, so the caller's procedure, version and parameters are saved
// first and put back on success and on a broker error alike.
void TRPCBroker::KeepAlive()
{
    const bool savedClearParameters = m_clearParameters;
    const TParams savedParam(m_param);
    const QString savedProcedure = m_remoteProcedure;
    const QString savedVersion = m_rpcVersion;
    const auto restore = [&] {
        m_clearParameters = savedClearParameters;
        m_param.Assign(savedParam);
        m_remoteProcedure = savedProcedure;
        m_rpcVersion = savedVersion;
    };
    m_remoteProcedure = QStringLiteral("YLQ IM HERE");
    // The setter also empties m_param at once, so the caller's pending parameters aren't sent
    // along; savedParam must be taken before this.
    setClearParameters(true);
    m_rpcVersion = QStringLiteral("1.106");
    try {
        CallToText();
    } catch (const EBrokerError &e) {
        // Restored before the handler runs, so it sees the caller's own call fields.
        restore();
        if (!OnKeepAliveFailure) {
            throw;
        }
        OnKeepAliveFailure(*this, e.message());
        return;
    }
    restore();
}
