/*
 * Runs a record component's broker call and keeps what the reply leaves behind. callBroker sets
 * the order: it prepares the broker, lets the component set up the call, hands it the results,
 * then collects errors and help from those same results. Parsing is left to zovreply, while the
 * error and help lists stay here until they are cleared.
 */
#include "records/zov_access.h"

#include "broker/rpc_broker.h"

QString mSubscript(const QString &word)
{
    return QLatin1Char('"') + word + QLatin1Char('"');
}

QString joinFieldNumbers(const QStringList &fieldNumbers)
{
    // Empty entries leave no stray separator: ".01", "" and "2" give ".01;2;".
    QString joined;
    for (const QString &field : fieldNumbers) {
        if (!field.isEmpty()) {
            joined += field + QLatin1Char(';');
        }
    }
    return joined;
}

void sendIfSet(TMult &mult, const char *word, const QString &value)
{
    if (!value.isEmpty()) {
        mult[mSubscript(QLatin1String(word))] = value;
    }
}

TZovAccess::TZovAccess(QObject *parent) : QObject(parent) {}

TZovAccess::~TZovAccess() = default;

bool TZovAccess::CheckBroker()
{
    if (!m_broker) {
        throw ENoBrokerLink(QLatin1Char('"') + componentName() +
                            QStringLiteral("\" is not associated with a Broker link.\r\n"
                                           "Please contact developer for assistance"));
    }
    // Set anew before each callBroker call, so whatever another user of the same broker left in
    // these three settings does not carry over.
    m_broker->setClearResults(true);
    m_broker->setClearParameters(true);
    m_broker->setRpcVersion(QStringLiteral("1"));
    return true;
}

bool TZovAccess::CheckProps()
{
    QString missing;
    // The loop does not stop at the first gap: with the first and third values empty, the third is
    // the one named.
    for (const auto &[value, part] : requiredProps()) {
        if (value.isEmpty()) {
            missing = part;
        }
    }
    if (!missing.isEmpty()) {
        throw EMissingProp(componentName() + missing + QStringLiteral(" is not initialized"));
    }
    return true;
}

void TZovAccess::LoadErrors(const QStringList &results, int &index)
{
    zovreply::loadErrors(results, index, m_errors);
}

void TZovAccess::AddError(std::unique_ptr<TZovErrorObj> error)
{
    m_errors.push_back(std::move(error));
}

void TZovAccess::LoadHelp(const QStringList &results, int &index)
{
    zovreply::loadHelp(results, index, m_help, m_errors);
    m_helpFound = true;
}

void TZovAccess::AddHelp(std::unique_ptr<TZovHelpObj> help)
{
    m_help.push_back(std::move(help));
}

void TZovAccess::ClearHelp()
{
    m_help.clear();
}

void TZovAccess::DisplayErrors()
{
    for (const auto &error : m_errors) {
        error->Display(m_helpFound, m_help);
    }
}

void TZovAccess::ClearErrors()
{
    m_errors.clear();
    ClearHelp();
}

void TZovAccess::LoadErrorsAndHelp(TRPCBroker &broker)
{
    takeErrorsAndHelp(zovreply::readErrorsAndHelp(broker.Results()));
}

std::unique_ptr<TZovHelpObj> TZovAccess::MakeHelpObj(const QStringList &results, int &index)
{
    return zovreply::makeHelpObj(results, index, m_errors);
}

void TZovAccess::callBroker(const std::function<void()> &build,
                            const std::function<void(const QStringList &)> &read)
{
    // Emptied before the broker check, so a missing broker throws with no old errors left in the
    // list. Help texts of earlier calls stay.
    clearErrorList();
    CheckBroker();
    build();
    TRPCBroker &broker = *RPCBroker();
    broker.Call();
    read(broker.Results());
    LoadErrorsAndHelp(broker);
}

void TZovAccess::takeRecords(zovreply::TListerReply &reply, TZovRecords &records, TZovItemList *target,
                             const std::function<QString(const TZovRecordObj &)> &displayText)
{
    for (const TZovRecordPtr &record : reply.records) {
        records.add(record);
        // The record is kept even without a target; displayText is then not called.
        if (target) {
            target->append({displayText(*record), record});
        }
    }
    for (auto &error : reply.malformed) {
        AddError(std::move(error));
    }
}

void TZovAccess::takeErrorsAndHelp(zovreply::TErrorsAndHelp &&read)
{
    // The flag follows the help section itself, so it is set even when the section yielded no
    // texts.
    if (read.helpSection) {
        m_helpFound = true;
    }
    for (auto &help : read.help) {
        AddHelp(std::move(help));
    }
    for (auto &error : read.errors) {
        AddError(std::move(error));
    }
}
