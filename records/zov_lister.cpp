/*
 * Lists a file page by page through the broker. GetList drops the old result and continuation,
 * GetMore sends the continuation saved from the last reply, and both go through ListInto, where
 * callBroker gets one step to build the request and one to read the reply. ReadResults saves the
 * next continuation when the reply announces more. zovDisplayText builds the item text, for the
 * finder as well.
 */
#include "records/zov_lister.h"

#include "broker/rpc_broker.h"

QString zovDisplayText(const TZovRecordObj &record, const QStringList &displayFields, bool internal)
{
    QStringList values;
    for (const QString &field : displayFields) {
        // A field the record lacks is skipped without a gap: with ".01" holding "A", "1" missing
        // and "2" holding "C", one separator stands between "A" and "C".
        if (const TZovFieldObj *value = record.GetField(field)) {
            values << (internal ? value->Internal : value->External);
        }
    }
    return values.join(QStringLiteral("    "));
}

TZovLister::TZovLister(QObject *parent) : TZovAccess(parent) {}

std::vector<std::pair<QString, QString>> TZovLister::requiredProps() const
{
    return {{m_fileNumber, QStringLiteral(" File Number")}};
}

void TZovLister::GetList(TZovItemList *target)
{
    if (target) {
        target->clear();
    }
    m_sendFrom.clear();
    m_sendFromIEN.clear();
    m_nextFrom.clear();
    m_nextFromIEN.clear();
    m_records.clear();
    ListInto(target);
}

void TZovLister::GetMore(TZovItemList *target)
{
    // Copied because ReadResults clears m_nextFrom while reading. Records are not cleared here, so
    // pages add up in m_records.
    m_sendFrom = m_nextFrom;
    m_sendFromIEN = m_nextFromIEN;
    ListInto(target);
}

void TZovLister::ListInto(TZovItemList *target)
{
    // Reset first, so an empty reply leaves no promise of another page.
    m_moreAvailable = false;
    callBroker([this] { BuildParams(); },
               [this, target](const QStringList &results) { ReadResults(results, target); });
}

bool TZovLister::BuildParams()
{
    CheckProps();
    QString flags;
    QString options;
    if (m_flags.testFlag(lfInternal)) {
        flags += QLatin1Char('I');
    }
    if (m_flags.testFlag(lfBackwards)) {
        flags += QLatin1Char('B');
    }
    if (m_options.testFlag(loPackedResults)) {
        flags += QLatin1Char('P');
    }
    if (m_options.testFlag(loQuickList)) {
        flags += QLatin1Char('Q');
    }
    // The parts are joined without a separator: an identifier plus loReturnIXValues gives "WIDIX".
    if (!m_identifier.isEmpty() || m_options.testFlag(loReturnWriteIDs)) {
        options += QStringLiteral("WID");
    }
    if (m_options.testFlag(loReturnIXValues)) {
        options += QStringLiteral("IX");
    }

    TRPCBroker &broker = *RPCBroker();
    broker.setRemoteProcedure(QStringLiteral("LMK LISTER"));
    broker.setRpcVersion(QStringLiteral("1"));
    TParamRecord &param = broker.Param()[0];
    param.Kind = TParamType::List;
    TMult &mult = param.Mult;
    mult[mSubscript(QStringLiteral("FILE"))] = m_fileNumber;
    mult[mSubscript(QStringLiteral("FIELDS"))] = joinFieldNumbers(m_fieldNumbers);
    sendIfSet(mult, "FLAGS", flags);
    sendIfSet(mult, "ID", m_identifier);
    sendIfSet(mult, "IENS", m_iens);
    sendIfSet(mult, "MAX", m_number);
    // Just the first part is sent; further entries of PartList have no effect on the request.
    if (!m_partList.isEmpty()) {
        mult[mSubscript(QStringLiteral("PART"))] = m_partList.first();
    }
    sendIfSet(mult, "SCREEN", m_screen);
    sendIfSet(mult, "XREF", m_index);
    sendIfSet(mult, "FROM", m_sendFrom);
    if (!m_sendFromIEN.isEmpty()) {
        // The IEN goes one level below FROM, as a two-part subscript.
        mult[mSubscript(QStringLiteral("FROM")) + QLatin1Char(',') + mSubscript(QStringLiteral("IEN"))] =
            m_sendFromIEN;
    }
    // Assigned directly, so OPTIONS is present even when the text is empty.
    mult[mSubscript(QStringLiteral("OPTIONS"))] = options;
    return true;
}

void TZovLister::ReadResults(const QStringList &results, TZovItemList *target)
{
    m_nextFrom.clear();
    if (results.isEmpty()) {
        return;
    }
    zovreply::TListerShape shape;
    for (const QString &field : std::as_const(m_fieldNumbers)) {
        // Blank entries are left out: {".01", "", "2"} becomes {".01", "2"}.
        if (!field.isEmpty()) {
            shape.fieldNumbers << field;
        }
    }
    shape.parentIENS = m_iens;
    shape.internal = m_flags.testFlag(lfInternal);
    shape.writeIDs = m_options.testFlag(loReturnWriteIDs);
    shape.limit = zovreply::entryLimit(m_number);
    // The same option put "P" in the request, so changing it between call and reading would pick
    // the wrong reader.
    zovreply::TListerReply reply = m_options.testFlag(loPackedResults)
                                       ? zovreply::readPacked(results, shape)
                                       : zovreply::readUnpacked(results, shape, true);
    if (reply.more) {
        m_moreAvailable = true;
        m_nextFrom = reply.nextFrom;
        m_nextFromIEN = reply.nextFromIEN;
    }
    takeRecords(reply, m_records, target,
                [this](const TZovRecordObj &record) { return DisplayText(record); });
}

QString TZovLister::DisplayText(const TZovRecordObj &record) const
{
    return zovDisplayText(record, m_displayFields, m_flags.testFlag(lfInternal));
}

void TZovLister::AssignLister(const TZovLister &other)
{
    // Takes over settings and continuation but not records or MoreAvailable, so GetMore on the
    // copy goes on where `other` stopped.
    m_fileNumber = other.m_fileNumber;
    m_iens = other.m_iens;
    m_flags = other.m_flags;
    m_number = other.m_number;
    m_nextFrom = other.m_nextFrom;
    m_nextFromIEN = other.m_nextFromIEN;
    m_partList = other.m_partList;
    m_index = other.m_index;
    m_screen = other.m_screen;
    m_identifier = other.m_identifier;
    m_displayFields = other.m_displayFields;
    m_fieldNumbers = other.m_fieldNumbers;
    setRPCBroker(other.RPCBroker());
    m_options = other.m_options;
}

TZovRecordPtr TZovLister::GetRecord(const QString &ien) const
{
    return m_records.find(ien);
}
