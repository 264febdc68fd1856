#include "broker/hash.h"

#include "broker/broker_error.h"
#include "broker/utilities.h"
#include "wire/scramble.h"

#include <map>
#include <stdexcept>

namespace {

// Tables named by the machine setting, loaded once per path.
const wire::CipherTable &tableFromFile(const QString &path)
{
    static std::map<QString, wire::CipherTable> loaded;
    auto found = loaded.find(path);
    if (found == loaded.end()) {
        try {
            found = loaded.emplace(path, wire::LoadCipherTable(path.toStdString())).first;
        } catch (const std::exception &e) {
            const QString reason = QString::fromUtf8(e.what());
            throw EBrokerError(
                QStringLiteral("Error encountered.\r\nFunction was: CipherTable\r\nError was: ") + reason,
                QStringLiteral("CipherTable"), 0, reason);
        }
    }
    return found->second;
}

const wire::CipherTable &cipherTable()
{
    const QString path = ReadRegData(TRegRoot::Machine, kBrokerKey, QStringLiteral("CipherTable"));
    return path.isEmpty() ? wire::SharedCipherTable() : tableFromFile(path);
}

} // namespace

QString Scramble(const QString &text)
{
    // Bytes outside the table (UTF-8 of non-ASCII characters) pass unchanged.
    return QString::fromStdString(wire::Scramble(text.toStdString(), cipherTable()));
}
