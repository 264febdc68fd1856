// TZovValidator: the server's check of one value for one field
// ("LMK VALIDATOR"), answering with the value's internal and external form.
#pragma once

#include "records/zov_access.h"

class TZovValidator : public TZovAccess
{
    Q_OBJECT
    Q_PROPERTY(QString FileNumber READ FileNumber WRITE setFileNumber)
    Q_PROPERTY(QString IENS READ IENS WRITE setIENS)
    Q_PROPERTY(QString FieldNumber READ FieldNumber WRITE setFieldNumber)
    Q_PROPERTY(QString Value READ Value WRITE setValue)

public:
    explicit TZovValidator(QObject *parent = nullptr);

    QString FileNumber() const { return m_fileNumber; }
    void setFileNumber(const QString &value) { m_fileNumber = value; }
    QString IENS() const { return m_iens; }
    virtual void setIENS(const QString &value) { m_iens = normalizeIENS(value); }
    QString FieldNumber() const { return m_fieldNumber; }
    void setFieldNumber(const QString &value) { m_fieldNumber = value; }
    QString Value() const { return m_value; }
    void setValue(const QString &value) { m_value = value; }

    // Line 0 the internal value, line 1 the external value.
    const QStringList &ResultList() const { return m_results; }

    // True when the server accepts Value; a reply without data lines is a refusal.
    virtual bool Validate();
    virtual void Clear();
    // The IENS is stored as given.
    virtual void SetValues(const QString &file, const QString &iens, const QString &field,
                           const QString &value);

protected:
    virtual void ReadResults(const QStringList &results);
    std::vector<std::pair<QString, QString>> requiredProps() const override;

private:
    QString m_fileNumber;
    QString m_iens;
    QString m_fieldNumber;
    QString m_value;
    QStringList m_results;
};
