/*
 * Keeps the known servers in the settings, offers them for a choice and turns a server name into a
 * dotted address. Each entry is stored with "server,port" as the value's name and its place as the
 * data, so writing an existing entry again moves it to the end instead of doubling it.
 * ChooseServer works on the merged machine and user lists; ResolveAddress touches no settings.
 */
#include "broker/server_list.h"

#include "broker/broker_windows.h"
#include "broker/settings.h"
#include "broker/utilities.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QHostInfo>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// A look-up that has not answered by then is given up as unknown.
constexpr int kLookupLimitMs = 15000;

bool containsEntry(const QStringList &list, const QString &entry)
{
    return list.contains(entry, Qt::CaseInsensitive);
}

QString firstDottedAddress(const QHostInfo &info)
{
    // Other address kinds are skipped, so a host with only IPv6 addresses ends as "Unknown!".
    for (const QHostAddress &address : info.addresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            return address.toString();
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
    // An empty name matches as well and is returned unchanged.
    static const QRegularExpression dotted(QStringLiteral("^[0-9.]*$"));
    if (dotted.match(name).hasMatch()) {
        return name;
    }
    // The event loop below goes on delivering events, and one of them may call this function
    // again; the flag turns that inner call away.
    static bool inProgress = false;
    if (inProgress) {
        return QStringLiteral("Call in Progress");
    }
    inProgress = true;
    struct Done
    {
        ~Done() { inProgress = false; }
    } done;

    QEventLoop loop;
    bool answered = false;
    QHostInfo answer;
    // Passing the loop as context ties the callback to its lifetime, so a late answer cannot write
    // to locals that are gone.
    const int id = QHostInfo::lookupHost(name, &loop, [&](const QHostInfo &info) {
        answer = info;
        answered = true;
        loop.quit();
    });
    // Had the answer already come, its quit() would have been lost on a loop not yet running, and
    // exec() would wait out the whole limit.
    if (!answered) {
        QTimer::singleShot(kLookupLimitMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!answered) {
        QHostInfo::abortHostLookup(id);
        return QStringLiteral("Unknown!");
    }
    // A host that was not found is a different error; it has no addresses and ends as "Unknown!"
    // below.
    if (answer.error() == QHostInfo::UnknownError) {
        return QStringLiteral("Error in GetHostByName");
    }
    const QString address = firstDottedAddress(answer);
    return address.isEmpty() ? QStringLiteral("Unknown!") : address;
}
