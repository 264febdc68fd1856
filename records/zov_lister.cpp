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

TZovLister::TZovLister(QObject *parent) : TZovRecordSearch(parent) {}

std::vector<std::pair<QString, QString>> TZovLister::requiredProps() const
{
    return {{FileNumber(), QStringLiteral(" File Number")}};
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
    Records().clear();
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
    m_moreAvailable = false;
    search(target);
}

bool TZovLister::BuildParams()
{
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
    if (!Identifier().isEmpty() || m_options.testFlag(loReturnWriteIDs)) {
        options += QStringLiteral("WID");
    }
    if (m_options.testFlag(loReturnIXValues)) {
        options += QStringLiteral("IX");
    }

    TMult &mult = startRequest(QStringLiteral("LMK LISTER"));
    sendIfSet(mult, "FLAGS", flags);
    sendIfSet(mult, "ID", Identifier());
    sendIfSet(mult, "IENS", IENS());
    sendIfSet(mult, "MAX", Number());
    if (!m_partList.isEmpty()) {
        mult[mSubscript(QStringLiteral("PART"))] = m_partList.first();
    }
    sendIfSet(mult, "SCREEN", Screen());
    sendIfSet(mult, "XREF", ZovIndex());
    sendIfSet(mult, "FROM", m_sendFrom);
    if (!m_sendFromIEN.isEmpty()) {
        mult[mSubscript(QStringLiteral("FROM")) + QLatin1Char(',') + mSubscript(QStringLiteral("IEN"))] =
            m_sendFromIEN;
    }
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
    const QStringList fieldNumbers = FieldNumbers();
    for (const QString &field : fieldNumbers) {
        if (!field.isEmpty()) {
            shape.fieldNumbers << field;
        }
    }
    shape.parentIENS = IENS();
    shape.internal = m_flags.testFlag(lfInternal);
    shape.writeIDs = m_options.testFlag(loReturnWriteIDs);
    shape.limit = zovreply::entryLimit(Number());
    zovreply::TListerReply reply = m_options.testFlag(loPackedResults)
                                       ? zovreply::readPacked(results, shape)
                                       : zovreply::readUnpacked(results, shape, true);
    if (reply.more) {
        m_moreAvailable = true;
        m_nextFrom = reply.nextFrom;
        m_nextFromIEN = reply.nextFromIEN;
    }
    takeRecords(reply, Records(), target,
                [this](const TZovRecordObj &record) { return DisplayText(record); });
}

QString TZovLister::DisplayText(const TZovRecordObj &record) const
{
    return zovDisplayText(record, DisplayFields(), m_flags.testFlag(lfInternal));
}

void TZovLister::AssignLister(const TZovLister &other)
{
    copyFileAndFields(other);
    setNumber(other.Number());
    setZovIndex(other.ZovIndex());
    setScreen(other.Screen());
    m_flags = other.m_flags;
    m_options = other.m_options;
    m_partList = other.m_partList;
    m_nextFrom = other.m_nextFrom;
    m_nextFromIEN = other.m_nextFromIEN;
}
