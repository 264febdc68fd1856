// TZovLister pages through a file in index order ("LMK LISTER").
#pragma once

#include "records/zov_record_search.h"
#include "records/zov_types.h"

class TZovLister : public TZovRecordSearch
{
    Q_OBJECT
    Q_PROPERTY(QStringList PartList READ PartList WRITE setPartList)
    Q_PROPERTY(Zov::TListerFlags ListerFlags READ ListerFlags WRITE setListerFlags)
    Q_PROPERTY(Zov::TListerOptions ListerOptions READ ListerOptions WRITE setListerOptions)

public:
    explicit TZovLister(QObject *parent = nullptr);

    QStringList PartList() const { return m_partList; }
    virtual void setPartList(const QStringList &value) { m_partList = value; }
    TListerFlags ListerFlags() const { return m_flags; }
    void setListerFlags(TListerFlags value) { m_flags = value; }
    TListerOptions ListerOptions() const { return m_options; }
    void setListerOptions(TListerOptions value) { m_options = value; }

    bool MoreAvailable() const { return m_moreAvailable; }

    // First page: the target and Records are emptied first.
    virtual void GetList(TZovItemList *target);
    // Next page, appended to the target.
    virtual void GetMore(TZovItemList *target);
    // One call with the continuation being sent.
    virtual void ListInto(TZovItemList *target);
    // The display fields' values joined by four spaces.
    virtual QString DisplayText(const TZovRecordObj &record) const;
    virtual void AssignLister(const TZovLister &other);

    // The continuation the next GetMore sends.
    QString nextFrom() const { return m_nextFrom; }
    QString nextFromIEN() const { return m_nextFromIEN; }

protected:
    bool BuildParams() override;
    void ReadResults(const QStringList &results, TZovItemList *target) override;
    std::vector<std::pair<QString, QString>> requiredProps() const override;

private:
    QStringList m_partList;
    TListerFlags m_flags;
    TListerOptions m_options;

    bool m_moreAvailable = false;
    // Filled from a reply that announces more; ReadResults clears it before reading the next.
    QString m_nextFrom;
    QString m_nextFromIEN;
    // What the current request sends as its start, kept apart from the next pair because reading a
    // reply changes that one.
    QString m_sendFrom;
    QString m_sendFromIEN;
};

// The display fields of a record that it holds, in order, joined by four spaces.
QString zovDisplayText(const TZovRecordObj &record, const QStringList &displayFields, bool internal);
