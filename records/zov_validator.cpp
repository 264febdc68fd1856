/*
 * Asks the server whether a value suits a field and keeps the data lines of the reply. Validate
 * hands callBroker two steps, one filling the request from the members and one passing the reply
 * to ReadResults, and then judges the stored lines. File, field and IENS must be set beforehand.
 */
#include "records/zov_validator.h"

#include "broker/rpc_broker.h"

TZovValidator::TZovValidator(QObject *parent) : TZovAccess(parent) {}

std::vector<std::pair<QString, QString>> TZovValidator::requiredProps() const
{
    // The value is not listed as required, so an empty one is not reported as missing here.
    return {{m_fileNumber, QStringLiteral(" File Number")},
            {m_fieldNumber, QStringLiteral(" Field Number")},
            {m_iens, QStringLiteral(" Record Number (IENS)")}};
}

bool TZovValidator::Validate()
{
    callBroker(
        [this] {
            CheckProps();
            TRPCBroker &broker = *RPCBroker();
            broker.setRemoteProcedure(QStringLiteral("LMK VALIDATOR"));
            broker.setRpcVersion(QStringLiteral("1"));
            TParamRecord &param = broker.Param()[0];
            param.Kind = TParamType::List;
            param.Value = QStringLiteral(".LMK");
            param.Mult[mSubscript(QStringLiteral("FILE"))] = m_fileNumber;
            param.Mult[mSubscript(QStringLiteral("IENS"))] = m_iens;
            param.Mult[mSubscript(QStringLiteral("FIELD"))] = m_fieldNumber;
            param.Mult[mSubscript(QStringLiteral("VALUE"))] = m_value;
        },
        [this](const QStringList &results) { ReadResults(results); });
    // A first line of "^" is a refusal. The empty test must come first, because at(0) needs a line
    // to exist.
    return !m_results.isEmpty() && m_results.at(0) != QStringLiteral("^");
}

void TZovValidator::ReadResults(const QStringList &results)
{
    m_results = zovreply::readDataLines(results);
}

void TZovValidator::Clear()
{
    m_fileNumber.clear();
    m_iens.clear();
    m_fieldNumber.clear();
    m_value.clear();
    m_results.clear();
}

void TZovValidator::SetValues(const QString &file, const QString &iens, const QString &field,
                              const QString &value)
{
    // Clearing first also drops the earlier reply, so ResultList cannot show an answer that
    // belongs to the previous value.
    Clear();
    m_fileNumber = file;
    m_iens = iens;
    m_fieldNumber = field;
    m_value = value;
}
