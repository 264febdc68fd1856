// TZovLister pages through a file in index order ("LMK LISTER").
#pragma once

#include "records/zov_access.h"
#include "records/zov_types.h"

// Holds listing settings, the records read so far and where the next page starts. Setters just
// store; GetList begins a listing and GetMore extends it. The file number is the one property
// named as required. Changing settings between the two calls leaves the saved continuation as it
// was.
class TZovLister : public TZovAccess
{
    Q_OBJECT
    Q_PROPERTY(QString FileNumber READ FileNumber WRITE setFileNumber)
    Q_PROPERTY(QString IENS READ IENS WRITE setIENS)
    Q_PROPERTY(QStringList FieldNumbers READ FieldNumbers WRITE setFieldNumbers)
    Q_PROPERTY(QStringList DisplayFields READ DisplayFields WRITE setDisplayFields)
    Q_PROPERTY(QString Number READ Number WRITE setNumber)
    Q_PROPERTY(QStringList PartList READ PartList WRITE setPartList)
    Q_PROPERTY(QString Screen READ Screen WRITE setScreen)
    Q_PROPERTY(QString ZovIndex READ ZovIndex WRITE setZovIndex)
    Q_PROPERTY(QString Identifier READ Identifier WRITE setIdentifier)
    Q_PROPERTY(Zov::TListerFlags ListerFlags READ ListerFlags WRITE setListerFlags)
    Q_PROPERTY(Zov::TListerOptions ListerOptions READ ListerOptions WRITE setListerOptions)

public:
    explicit TZovLister(QObject *parent = nullptr);

    QString FileNumber() const { return m_fileNumber; }
    void setFileNumber(const QString &value) { m_fileNumber = value; }
    QString IENS() const { return m_iens; }
    // Normalised on entry, as the stored text is both sent and used as the parent when replies are
    // read.
    virtual void setIENS(const QString &value) { m_iens = normalizeIENS(value); }
    QStringList FieldNumbers() const { return m_fieldNumbers; }
    virtual void setFieldNumbers(const QStringList &value) { m_fieldNumbers = value; }
    QStringList DisplayFields() const { return m_displayFields; }
    virtual void setDisplayFields(const QStringList &value) { m_displayFields = value; }
    QString Number() const { return m_number; }
    // The page size as text; "*" is the default, and entryLimit derives the reading limit from it.
    void setNumber(const QString &value) { m_number = value; }
    QStringList PartList() const { return m_partList; }
    virtual void setPartList(const QStringList &value) { m_partList = value; }
    QString Screen() const { return m_screen; }
    void setScreen(const QString &value) { m_screen = value; }
    QString ZovIndex() const { return m_index; }
    void setZovIndex(const QString &value) { m_index = value; }
    QString Identifier() const { return m_identifier; }
    void setIdentifier(const QString &value) { m_identifier = value; }
    TListerFlags ListerFlags() const { return m_flags; }
    // lfInternal matters twice: it puts "I" in the request and makes DisplayText pick internal
    // values.
    void setListerFlags(TListerFlags value) { m_flags = value; }
    TListerOptions ListerOptions() const { return m_options; }
    void setListerOptions(TListerOptions value) { m_options = value; }

    // Writable so that a sorted list box can replace the records with its own row order.
    TZovRecords &Records() { return m_records; }
    const TZovRecords &Records() const { return m_records; }
    // Meaningful after GetList or GetMore; false again as soon as another call starts.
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
    // Searches the pages already read; an entry on a later page is not fetched.
    virtual TZovRecordPtr GetRecord(const QString &ien) const;

    // The continuation the next GetMore sends.
    QString nextFrom() const { return m_nextFrom; }
    QString nextFromIEN() const { return m_nextFromIEN; }

protected:
    // ListInto ignores the result, so an override returning false does not stop the call by
    // itself.
    virtual bool BuildParams();
    virtual void ReadResults(const QStringList &results, TZovItemList *target);
    std::vector<std::pair<QString, QString>> requiredProps() const override;

private:
    QString m_fileNumber;
    QString m_iens;
    QStringList m_fieldNumbers{QStringLiteral(".01")};
    // Fields missing from a record are skipped in the text, so these should be fetched through
    // FieldNumbers as well.
    QStringList m_displayFields{QStringLiteral(".01")};
    QString m_number{QStringLiteral("*")};
    QStringList m_partList;
    QString m_screen;
    QString m_index;
    QString m_identifier;
    TListerFlags m_flags;
    TListerOptions m_options;

    TZovRecords m_records;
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
