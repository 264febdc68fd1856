#include "broker/server_list.h"

#include "broker/dialog_service.h"
#include "broker/rpc_conf.h"
#include "broker/settings.h"
#include "broker/utilities.h"

#include <QEventLoop>
#include <QHostAddress>
#include <QHostInfo>
#include <QRegularExpression>
#include <QTimer>

namespace {

// A look-up that has not answered by then is given up as unknown.
constexpr int kLookupLimitMs = 15000;

bool containsEntry(const QStringList &list, const QString &entry)
{
    return list.contains(entry, Qt::CaseInsensitive);
}

QString firstDottedAddress(const QHostInfo &info)
{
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

QStringList ServerList()
{
    QStringList machine;
    QStringList user;
    GetRegValueNames(TRegRoot::Machine, kServersKey, machine);
    GetRegValueNames(TRegRoot::User, kServersKey, user);
    QStringList list;
    for (const QString &entry : machine + user) {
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
        WriteRegData(TRegRoot::Machine, kServersKey, entry, QString());
        list << entry;
    }
    if (list.size() == 1) {
        server = Piece(list.first(), QStringLiteral(","), 1);
        port = Piece(list.first(), QStringLiteral(","), 2);
        return 1;
    }
    TrpcConfig window(list);
    if (dialogs().runModal(window) != QDialog::Accepted) {
        return 2;
    }
    server = window.chosenServer();
    port = window.chosenPort();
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

    QEventLoop loop;
    bool answered = false;
    QHostInfo answer;
    const int id = QHostInfo::lookupHost(name, &loop, [&](const QHostInfo &info) {
        answer = info;
        answered = true;
        loop.quit();
    });
    if (!answered) {
        QTimer::singleShot(kLookupLimitMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    if (!answered) {
        QHostInfo::abortHostLookup(id);
        return QStringLiteral("Unknown!");
    }
    if (answer.error() == QHostInfo::UnknownError) {
        return QStringLiteral("Error in GetHostByName");
    }
    const QString address = firstDottedAddress(answer);
    return address.isEmpty() ? QStringLiteral("Unknown!") : address;
}
