/*
 * Scrambles text with a cipher table chosen on each call: the file named by the machine setting,
 * else the shared table. Load failures of either kind are turned into EBrokerError with the action
 * "CipherTable", so callers handle one exception type.
 */
#include "broker/hash.h"

#include "broker/broker_error.h"
#include "broker/utilities.h"
#include "wire/scramble.h"

#include <QFileInfo>

#include <map>
#include <stdexcept>

namespace {

// Tables named by the machine setting, loaded once per path.
const wire::CipherTable &tableFromFile(const QString &path)
{
    // References into a std::map stay valid as it grows, so returned tables can be held. A failed
    // load stores nothing, and the next call tries the file again.
    static std::map<QString, wire::CipherTable> loaded;
    auto found = loaded.find(path);
    if (found == loaded.end()) {
        try {
            found = loaded.emplace(path, wire::LoadCipherTable(path.toStdString())).first;
        } catch (const std::exception &e) {
            const QString reason = QString::fromUtf8(e.what());
            throw EBrokerError::withReason(QStringLiteral("CipherTable"), 0, reason);
        }
    }
    return found->second;
}

// The table every program shares (TOLVANE_CIPHER_TABLE, else the installed one).
const wire::CipherTable &sharedTable()
{
    try {
        return wire::SharedCipherTable();
    } catch (const std::exception &e) {
        const QString path = QString::fromStdString(wire::DefaultCipherTablePath());
        QString reason = QString::fromUtf8(e.what());
        // Looked at only after the load has failed, to add a likely cause to the reason; a file
        // that exists and is readable keeps the loader's text alone.
        if (!QFileInfo::exists(path)) {
            reason += QStringLiteral(": there is no such file");
        } else if (!QFileInfo(path).isReadable()) {
            reason += QStringLiteral(": the file may not be read by this user");
        }
        throw EBrokerError::withReason(QStringLiteral("CipherTable"), 0, reason);
    }
}

const wire::CipherTable &cipherTable()
{
    const QString path = ReadRegData(TRegRoot::Machine, kBrokerKey, QStringLiteral("CipherTable"));
    return path.isEmpty() ? sharedTable() : tableFromFile(path);
}

} // namespace

QString Scramble(const QString &text)
{
    // Bytes outside the table (UTF-8 of non-ASCII characters) pass unchanged.
    return QString::fromStdString(wire::Scramble(text.toStdString(), cipherTable()));
}
