// The list of known servers and the choice of one.
#pragma once

#include "broker/settings.h"

#include <QString>
#include <QStringList>

// The site's default server name: the machine setting "DefaultServer" of
// the broker key, "localhost" when there is none.
QString SiteDefaultServerName();

// Entries "server,port": the machine's list in its order, then the user's
// entries that are not in it yet (compared regardless of case).
QStringList ServerList();

// One scope's entries in the order they were written. Each entry's value
// holds its place (1, 2, ...); entries without one, as a site may write them
// by hand, follow in alphabetical order.
QStringList ServerEntries(TRegRoot root);

// Writes the entry after the scope's others. The settings cannot hold a name
// with "/" or "\": such an entry is not written, and false comes back with
// the reason in `reason`.
bool AddServerEntry(TRegRoot root, const QString &entry, QString &reason);

// 1 when a server was chosen (server and port are set), 2 when cancelled
// (they are left as they were). With no entry the default one is written to
// the machine's list; with one entry no window is shown.
int ChooseServer(QString &server, QString &port);

// The server's dotted address. A name of only digits and dots is its own
// address; other names are looked up while the windows keep painting.
// Failures: "Unknown!", "Call in Progress", "Error in GetHostByName".
QString ResolveAddress(const QString &name);
