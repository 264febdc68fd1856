// TZovFinder looks up the entries that match a typed value ("LMK FINDER").
#pragma once

#include "records/zov_access.h"
#include "records/zov_types.h"

class TZovLister;

// Holds the settings of a search and the result of the last one. Setters just store; a request
// goes out when GetFinderList or FindInto runs, and a file number and a value are the properties
// named as required.
class TZovFinder : public TZovAccess
{
    Q_OBJECT
    Q_PROPERTY(QString FileNumber READ FileNumber WRITE setFileNumber)
    Q_PROPERTY(QString IENS READ IENS WRITE setIENS)
    Q_PROPERTY(QStringList FieldNumbers READ FieldNumbers WRITE setFieldNumbers)
    Q_PROPERTY(QStringList DisplayFields READ DisplayFields WRITE setDisplayFields)
    Q_PROPERTY(QString Number READ Number WRITE setNumber)
    Q_PROPERTY(QString Screen READ Screen WRITE setScreen)
    Q_PROPERTY(QString ZovIndex READ ZovIndex WRITE setZovIndex)
    Q_PROPERTY(QString Identifier READ Identifier WRITE setIdentifier)
    Q_PROPERTY(QString Value READ Value WRITE setValue)
    Q_PROPERTY(Zov::TFinderFlags FinderFlags READ FinderFlags WRITE setFinderFlags)
    Q_PROPERTY(Zov::TFinderOptions FinderOptions READ FinderOptions WRITE setFinderOptions)

public:
    explicit TZovFinder(QObject *parent = nullptr);

    QString FileNumber() const { return m_fileNumber; }
    void setFileNumber(const QString &value) { m_fileNumber = value; }
    QString IENS() const { return m_iens; }
    // Stored in normalised form, since the same text is later sent as IENS and handed to the reply
    // reader as the parent.
    virtual void setIENS(const QString &value) { m_iens = normalizeIENS(value); }
    QStringList FieldNumbers() const { return m_fieldNumbers; }
    virtual void setFieldNumbers(const QStringList &value) { m_fieldNumbers = value; }
    QStringList DisplayFields() const { return m_displayFields; }
    virtual void setDisplayFields(const QStringList &value) { m_displayFields = value; }
    QString Number() const { return m_number; }
    // Text rather than a count, because "*" is the default; entryLimit derives the limit for
    // reading the reply from it.
    void setNumber(const QString &value) { m_number = value; }
    QString Screen() const { return m_screen; }
    void setScreen(const QString &value) { m_screen = value; }
    QString ZovIndex() const { return m_index; }
    void setZovIndex(const QString &value) { m_index = value; }
    QString Identifier() const { return m_identifier; }
    void setIdentifier(const QString &value) { m_identifier = value; }
    QString Value() const { return m_value; }
    void setValue(const QString &value) { m_value = value; }
    TFinderFlags FinderFlags() const { return m_flags; }
    void setFinderFlags(TFinderFlags value) { m_flags = value; }
    TFinderOptions FinderOptions() const { return m_options; }
    void setFinderOptions(TFinderOptions value) { m_options = value; }

    // Writable access to the finder's own collection; the next GetFinderList empties it, whether
    // or not a target is given.
    TZovRecords &Records() { return m_records; }
    const TZovRecords &Records() const { return m_records; }
    // The reply announced more matches than Number.
    bool TooMany() const { return m_tooMany; }

    // Starts afresh: clears Records and a non-null target, then runs FindInto.
    virtual void GetFinderList(TZovItemList *target);
    // One call without that clearing, so earlier records are still held when the reply is read.
    virtual void FindInto(TZovItemList *target);
    // Like the lister's, always with external values.
    virtual QString DisplayText(const TZovRecordObj &record) const;
    // Looks in the records already held and makes no call.
    virtual TZovRecordPtr GetRecord(const QString &ien) const { return m_records.find(ien); }

    // A finder over the same file and fields as a lister, as the lookup
    // window and the lookup combo run it.
    void copyListerShape(const TZovLister &lister);
    // The shape and screen of a lister, searched by `index` and returning at
    // most `number` matches; empty ones mean the lister's index and "*".
    void copyListerSearch(const TZovLister &lister, const QString &index, const QString &number);

protected:
    // FindInto ignores the result, so an override returning false does not by itself stop the
    // call.
    virtual bool BuildParams();
    virtual void ReadResults(const QStringList &results, TZovItemList *target);
    std::vector<std::pair<QString, QString>> requiredProps() const override;

private:
    QString m_fileNumber;
    QString m_iens;
    QStringList m_fieldNumbers{QStringLiteral(".01")};
    // A field listed here but missing from a record is skipped in the display text, so these
    // normally belong to FieldNumbers too.
    QStringList m_displayFields{QStringLiteral(".01")};
    QString m_number{QStringLiteral("*")};
    QString m_screen;
    QString m_index;
    QString m_identifier;
    QString m_value;
    TFinderFlags m_flags;
    TFinderOptions m_options;
    TZovRecords m_records;
    // False from the start of FindInto until a reply says otherwise.
    bool m_tooMany = false;
};
