/*
 * Runs a lookup through the broker and keeps the matches. GetFinderList empties the old result and
 * calls FindInto, which hands callBroker two steps: BuildParams turns the settings into request
 * parameters, and ReadResults turns the reply into records and target items. The copy methods
 * prime a finder from a lister, after which a caller still has to set the value to look for.
 */
#include "records/zov_finder.h"

#include "broker/rpc_broker.h"
#include "records/zov_lister.h"

TZovFinder::TZovFinder(QObject *parent) : TZovAccess(parent) {}

std::vector<std::pair<QString, QString>> TZovFinder::requiredProps() const
{
    return {{m_fileNumber, QStringLiteral(" File Number")}, {m_value, QStringLiteral(" Value")}};
}

// Value, index, screen, Number and flags stay as they are. The write-ID option is added when the
// lister has it and is otherwise left alone.
void TZovFinder::copyListerShape(const TZovLister &lister)
{
    m_displayFields = lister.DisplayFields();
    m_fieldNumbers = lister.FieldNumbers();
    m_fileNumber = lister.FileNumber();
    m_identifier = lister.Identifier();
    m_iens = lister.IENS();
    setRPCBroker(lister.RPCBroker());
    if (lister.ListerOptions().testFlag(loReturnWriteIDs)) {
        m_options |= foReturnWriteIDs;
    }
}

void TZovFinder::copyListerSearch(const TZovLister &lister, const QString &index, const QString &number)
{
    copyListerShape(lister);
    m_screen = lister.Screen();
    m_index = index.isEmpty() ? lister.ZovIndex() : index;
    // The lister's own Number is not used as a fallback: a lister limited to 20 with an empty
    // `number` still gives "*".
    m_number = number.isEmpty() ? QStringLiteral("*") : number;
}

void TZovFinder::GetFinderList(TZovItemList *target)
{
    m_records.clear();
    if (target) {
        target->clear();
    }
    FindInto(target);
}

void TZovFinder::FindInto(TZovItemList *target)
{
    // Reset before the call because ReadResults returns early on an empty reply and would leave
    // the previous answer standing.
    m_tooMany = false;
    callBroker([this] { BuildParams(); },
               [this, target](const QStringList &results) { ReadResults(results, target); });
}

bool TZovFinder::BuildParams()
{
    CheckProps();
    // Table order fixes the letter order, so fnfXactMatch with fnfAllowNumeric gives "AX".
    static constexpr std::pair<TFinderFlag, char> kFlagLetters[] = {
        {fnfAllowNumeric, 'A'}, {fnfMultipleIndex, 'M'}, {fnfOnlyExact, 'O'},
        {fnfQuickLookup, 'Q'},  {fnfXactMatch, 'X'},
    };
    QString flags;
    for (const auto &[flag, letter] : kFlagLetters) {
        if (m_flags.testFlag(flag)) {
            flags += QLatin1Char(letter);
        }
    }
    const QString options =
        !m_identifier.isEmpty() || m_options.testFlag(foReturnWriteIDs) ? QStringLiteral("WID") : QString();

    TRPCBroker &broker = *RPCBroker();
    broker.setRemoteProcedure(QStringLiteral("LMK FINDER"));
    broker.setRpcVersion(QStringLiteral("1"));
    TParamRecord &param = broker.Param()[0];
    param.Kind = TParamType::List;
    TMult &mult = param.Mult;
    mult[mSubscript(QStringLiteral("FILE"))] = m_fileNumber;
    mult[mSubscript(QStringLiteral("FIELDS"))] = joinFieldNumbers(m_fieldNumbers);
    mult[mSubscript(QStringLiteral("VALUE"))] = m_value;
    sendIfSet(mult, "FLAGS", flags);
    sendIfSet(mult, "SCREEN", m_screen);
    sendIfSet(mult, "XREF", m_index);
    sendIfSet(mult, "ID", m_identifier);
    sendIfSet(mult, "OPTIONS", options);
    sendIfSet(mult, "IENS", m_iens);
    sendIfSet(mult, "MAX", m_number);
    return true;
}

void TZovFinder::ReadResults(const QStringList &results, TZovItemList *target)
{
    if (results.isEmpty()) {
        return;
    }
    zovreply::TListerShape shape;
    shape.parentIENS = m_iens;
    // Taken from the same m_number that went out as MAX, so request and reading agree on the
    // limit.
    shape.limit = zovreply::entryLimit(m_number);
    zovreply::TListerReply reply = zovreply::readUnpacked(results, shape, false);
    m_tooMany = reply.more;
    takeRecords(reply, m_records, target,
                [this](const TZovRecordObj &record) { return DisplayText(record); });
}

QString TZovFinder::DisplayText(const TZovRecordObj &record) const
{
    return zovDisplayText(record, m_displayFields, false);
}
