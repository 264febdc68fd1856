// TZovRecordSearch, what the lister and the finder share: the file, entry
// and fields they ask about, the index, screen and identifier, how many
// entries they take, and the records of the last reply.
#pragma once

#include "records/zov_access.h"
#include "records/zov_types.h"

class TZovRecordSearch : public TZovAccess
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

public:
    explicit TZovRecordSearch(QObject *parent = nullptr);

    QString FileNumber() const { return m_fileNumber; }
    void setFileNumber(const QString &value) { m_fileNumber = value; }
    QString IENS() const { return m_iens; }
    virtual void setIENS(const QString &value) { m_iens = normalizeIENS(value); }
    QStringList FieldNumbers() const { return m_fieldNumbers; }
    virtual void setFieldNumbers(const QStringList &value) { m_fieldNumbers = value; }
    QStringList DisplayFields() const { return m_displayFields; }
    virtual void setDisplayFields(const QStringList &value) { m_displayFields = value; }
    QString Number() const { return m_number; }
    void setNumber(const QString &value) { m_number = value; }
    QString Screen() const { return m_screen; }
    void setScreen(const QString &value) { m_screen = value; }
    QString ZovIndex() const { return m_index; }
    void setZovIndex(const QString &value) { m_index = value; }
    QString Identifier() const { return m_identifier; }
    void setIdentifier(const QString &value) { m_identifier = value; }

    TZovRecords &Records() { return m_records; }
    const TZovRecords &Records() const { return m_records; }
    virtual TZovRecordPtr GetRecord(const QString &ien) const { return m_records.find(ien); }

protected:
    // One call: the properties checked, the request BuildParams sets up,
    // its reply read by ReadResults into the records and the target.
    void search(TZovItemList *target);
    virtual bool BuildParams() = 0;
    virtual void ReadResults(const QStringList &results, TZovItemList *target) = 0;
    // Sets the broker up for `routine` with a list parameter holding the
    // file and the fields; the rest of the list is the caller's.
    TMult &startRequest(const QString &routine);
    // The file, entry, fields, display fields and identifier of another
    // search, and its broker.
    void copyFileAndFields(const TZovRecordSearch &other);

private:
    QString m_fileNumber;
    QString m_iens;
    QStringList m_fieldNumbers{QStringLiteral(".01")};
    QStringList m_displayFields{QStringLiteral(".01")};
    QString m_number{QStringLiteral("*")};
    QString m_screen;
    QString m_index;
    QString m_identifier;
    TZovRecords m_records;
};
