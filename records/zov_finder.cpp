#include "records/zov_finder.h"

#include "broker/rpc_broker.h"
#include "records/zov_lister.h"

TZovFinder::TZovFinder(QObject *parent) : TZovRecordSearch(parent) {}

std::vector<std::pair<QString, QString>> TZovFinder::requiredProps() const
{
    return {{FileNumber(), QStringLiteral(" File Number")}, {m_value, QStringLiteral(" Value")}};
}

void TZovFinder::copyListerShape(const TZovLister &lister)
{
    copyFileAndFields(lister);
    if (lister.ListerOptions().testFlag(loReturnWriteIDs)) {
        m_options |= foReturnWriteIDs;
    }
}

void TZovFinder::copyListerSearch(const TZovLister &lister, const QString &index, const QString &number)
{
    copyListerShape(lister);
    setScreen(lister.Screen());
    setZovIndex(index.isEmpty() ? lister.ZovIndex() : index);
    setNumber(number.isEmpty() ? QStringLiteral("*") : number);
}

void TZovFinder::GetFinderList(TZovItemList *target)
{
    Records().clear();
    if (target) {
        target->clear();
    }
    FindInto(target);
}

void TZovFinder::FindInto(TZovItemList *target)
{
    m_tooMany = false;
    search(target);
}

bool TZovFinder::BuildParams()
{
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
        !Identifier().isEmpty() || m_options.testFlag(foReturnWriteIDs) ? QStringLiteral("WID") : QString();

    TMult &mult = startRequest(QStringLiteral("LMK FINDER"));
    mult[mSubscript(QStringLiteral("VALUE"))] = m_value;
    sendIfSet(mult, "FLAGS", flags);
    sendIfSet(mult, "SCREEN", Screen());
    sendIfSet(mult, "XREF", ZovIndex());
    sendIfSet(mult, "ID", Identifier());
    sendIfSet(mult, "OPTIONS", options);
    sendIfSet(mult, "IENS", IENS());
    sendIfSet(mult, "MAX", Number());
    return true;
}

void TZovFinder::ReadResults(const QStringList &results, TZovItemList *target)
{
    if (results.isEmpty()) {
        return;
    }
    zovreply::TListerShape shape;
    shape.parentIENS = IENS();
    shape.limit = zovreply::entryLimit(Number());
    zovreply::TListerReply reply = zovreply::readUnpacked(results, shape, false);
    m_tooMany = reply.more;
    takeRecords(reply, Records(), target,
                [this](const TZovRecordObj &record) { return DisplayText(record); });
}

QString TZovFinder::DisplayText(const TZovRecordObj &record) const
{
    return zovDisplayText(record, DisplayFields(), false);
}
