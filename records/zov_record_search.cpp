/*
 * Holds the part of a record query that does not depend on its kind: search() gives callBroker one
 * step that checks the properties and builds the request, and another that reads the reply into
 * the target.
 */
#include "records/zov_record_search.h"

TZovRecordSearch::TZovRecordSearch(QObject *parent) : TZovAccess(parent) {}

// Number, Screen, ZovIndex and the records keep their own values.
void TZovRecordSearch::copyFileAndFields(const TZovRecordSearch &other)
{
    m_displayFields = other.m_displayFields;
    m_fieldNumbers = other.m_fieldNumbers;
    m_fileNumber = other.m_fileNumber;
    m_identifier = other.m_identifier;
    m_iens = other.m_iens;
    setRPCBroker(other.RPCBroker());
}

void TZovRecordSearch::search(TZovItemList *target)
{
    callBroker(
        [this] {
            CheckProps();
            BuildParams();
        },
        [this, target](const QStringList &results) { ReadResults(results, target); });
}

TMult &TZovRecordSearch::startRequest(const QString &routine)
{
    TRPCBroker &broker = *RPCBroker();
    broker.setRemoteProcedure(routine);
    broker.setRpcVersion(QStringLiteral("1"));
    TParamRecord &param = broker.Param()[0];
    param.Kind = TParamType::List;
    TMult &mult = param.Mult;
    mult[mSubscript(QStringLiteral("FILE"))] = FileNumber();
    mult[mSubscript(QStringLiteral("FIELDS"))] = joinFieldNumbers(FieldNumbers());
    // The reference points into the broker's parameter 0, so whatever the caller adds goes
    // straight into the request.
    return mult;
}
