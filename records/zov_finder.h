// TZovFinder looks up the entries that match a typed value ("LMK FINDER").
#pragma once

#include "records/zov_record_search.h"
#include "records/zov_types.h"

class TZovLister;

class TZovFinder : public TZovRecordSearch
{
    Q_OBJECT
    Q_PROPERTY(QString Value READ Value WRITE setValue)
    Q_PROPERTY(Zov::TFinderFlags FinderFlags READ FinderFlags WRITE setFinderFlags)
    Q_PROPERTY(Zov::TFinderOptions FinderOptions READ FinderOptions WRITE setFinderOptions)

public:
    explicit TZovFinder(QObject *parent = nullptr);

    QString Value() const { return m_value; }
    void setValue(const QString &value) { m_value = value; }
    TFinderFlags FinderFlags() const { return m_flags; }
    void setFinderFlags(TFinderFlags value) { m_flags = value; }
    TFinderOptions FinderOptions() const { return m_options; }
    void setFinderOptions(TFinderOptions value) { m_options = value; }

    // The reply announced more matches than Number.
    bool TooMany() const { return m_tooMany; }

    virtual void GetFinderList(TZovItemList *target);
    virtual void FindInto(TZovItemList *target);
    // Like the lister's, always with external values.
    virtual QString DisplayText(const TZovRecordObj &record) const;

    // A finder over the same file and fields as a lister, as the lookup
    // window and the lookup combo run it.
    void copyListerShape(const TZovLister &lister);
    // The shape and screen of a lister, searched by `index` and returning at
    // most `number` matches; empty ones mean the lister's index and "*".
    void copyListerSearch(const TZovLister &lister, const QString &index, const QString &number);

protected:
    bool BuildParams() override;
    void ReadResults(const QStringList &results, TZovItemList *target) override;
    std::vector<std::pair<QString, QString>> requiredProps() const override;

private:
    QString m_value;
    TFinderFlags m_flags;
    TFinderOptions m_options;
    bool m_tooMany = false;
};
