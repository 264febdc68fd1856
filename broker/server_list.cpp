#include "broker/server_list.h"

#include "broker/broker_windows.h"
#include "broker/settings.h"
#include "broker/utilities.h"

#include "platform/platform.h"

#include <QEventLoop>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// A look-up that has not answered by then is given up as unknown.
constexpr int kLookupLimitMs = 15000;

bool containsEntry(const QStringList &list, const QString &entry)
{
    return list.contains(entry, Qt::CaseInsensitive);
}

// One look-up on a thread of its own, so that the windows stay live while
// the resolver waits. The thread owns its share of this: given up at the
// time limit, it may finish later and writes only here.
struct Lookup
{
    std::mutex mutex;
    bool answered = false;
    int result = 0;
    std::vector<platform::SocketAddress> addresses;
    QEventLoop *waiting = nullptr; // cleared, under the mutex, before the loop goes
};

void lookUp(const std::shared_ptr<Lookup> &lookup, const std::string &name)
{
    std::vector<platform::SocketAddress> addresses;
    const int result = platform::resolve(name, 0, addresses);
    const std::lock_guard<std::mutex> lock(lookup->mutex);
    lookup->result = result;
    lookup->addresses = std::move(addresses);
    lookup->answered = true;
    if (lookup->waiting != nullptr) {
        QMetaObject::invokeMethod(lookup->waiting, &QEventLoop::quit, Qt::QueuedConnection);
    }
}

QString firstDottedAddress(const std::vector<platform::SocketAddress> &addresses)
{
    for (const platform::SocketAddress &address : addresses) {
        if (!address.isIPv6()) {
            return QString::fromStdString(address.host());
        }
    }
    return {};
}

} // namespace

QString SiteDefaultServerName()
{
    return ReadRegDataDefault(TRegRoot::Machine, kBrokerKey, QStringLiteral("DefaultServer"),
                              QStringLiteral("localhost"));
}

QStringList ServerEntries(TRegRoot root)
{
    QStringList names;
    GetRegValueNames(root, kServersKey, names);
    std::vector<std::pair<int, QString>> placed;
    for (const QString &name : names) {
        bool numbered = false;
        const int place = ReadRegData(root, kServersKey, name).toInt(&numbered);
        // Entries without a number get the largest place and sort last; the stable sort keeps them
        // in the order they were read. B=2, A=1 and C="x" come out as A, B, C.
        placed.emplace_back(numbered ? place : std::numeric_limits<int>::max(), name);
    }
    std::stable_sort(placed.begin(), placed.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });
    QStringList entries;
    for (const auto &entry : placed) {
        entries << entry.second;
    }
    return entries;
}

bool AddServerEntry(TRegRoot root, const QString &entry, QString &reason)
{
    if (entry.contains(QLatin1Char('/')) || entry.contains(QLatin1Char('\\'))) {
        reason = QStringLiteral("The server \"%1\" was not added: a server name or port cannot hold "
                                "\"/\" or \"\\\".")
                     .arg(entry);
        return false;
    }
    QStringList names;
    GetRegValueNames(root, kServersKey, names);
    int last = 0;
    for (const QString &name : names) {
        // Data that is not a number counts as 0. Gaps are not filled: places 1, 2 and 5 give the
        // new entry 6.
        last = std::max(last, ReadRegData(root, kServersKey, name).toInt());
    }
    WriteRegData(root, kServersKey, entry, QString::number(last + 1));
    return true;
}

QStringList ServerList()
{
    QStringList list;
    // The machine's entries come first, so its spelling wins when the user's differs only in case.
    for (const QString &entry : ServerEntries(TRegRoot::Machine) + ServerEntries(TRegRoot::User)) {
        if (!containsEntry(list, entry)) {
            list << entry;
        }
    }
    return list;
}

int ChooseServer(QString &server, QString &port)
{
    QStringList list = ServerList();
    if (list.isEmpty()) {
        const QString entry = SiteDefaultServerName() + QStringLiteral(",9200");
        QString reason;
        AddServerEntry(TRegRoot::Machine, entry, reason); // the entry is used even when it cannot be kept
        list << entry;
    }
    if (list.size() == 1) {
        server = Piece(list.first(), QStringLiteral(","), 1);
        port = Piece(list.first(), QStringLiteral(","), 2);
        return 1;
    }
    // Without windows there is nobody to choose.
    if (brokerWindows() == nullptr || !brokerWindows()->chooseServer(list, server, port)) {
        return 2;
    }
    return 1;
}

QString ResolveAddress(const QString &name)
{
    static const QRegularExpression dotted(QStringLiteral("^[0-9.]*$"));
    if (dotted.match(name).hasMatch()) {
        return name;
    }
    static bool inProgress = false;
    if (inProgress) {
        return QStringLiteral("Call in Progress");
    }
    inProgress = true;
    struct Done
    {
        ~Done() { inProgress = false; }
    } done;

    // Names are looked up in their ASCII form; one that has none is unknown.
    const QByteArray ascii = QUrl::toAce(name);
    if (ascii.isEmpty()) {
        return QStringLiteral("Unknown!");
    }
    auto lookup = std::make_shared<Lookup>();
    QEventLoop loop;
    lookup->waiting = &loop; // before the thread: no one else sees it yet
    std::thread thread;
    try {
        thread = std::thread(lookUp, lookup, ascii.toStdString());
    } catch (const std::system_error &) {
        lookUp(lookup, ascii.toStdString()); // no thread to be had: the window waits
    }
    QTimer::singleShot(kLookupLimitMs, &loop, &QEventLoop::quit);
    {
        std::unique_lock<std::mutex> lock(lookup->mutex);
        if (!lookup->answered) {
            lock.unlock();
            loop.exec(); // ends at the answer's quit or at the limit
        }
    }
    std::unique_lock<std::mutex> lock(lookup->mutex);
    lookup->waiting = nullptr;
    const bool answered = lookup->answered;
    lock.unlock();
    if (thread.joinable()) {
        if (!answered) {
            thread.detach(); // a resolver past the limit ends on its own
        } else {
            thread.join();
        }
    }
    if (!answered) {
        return QStringLiteral("Unknown!");
    }
    if (lookup->result == platform::kTryAgain) {
        return QStringLiteral("Error in GetHostByName");
    }
    const QString address = firstDottedAddress(lookup->addresses);
    return address.isEmpty() ? QStringLiteral("Unknown!") : address;
}
