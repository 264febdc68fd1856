// TZovGets, the reader: fetches chosen fields of one entry with
// "LMK GETS ENTRY DATA" and fills the controls linked to it.
#pragma once

#include "records/zov_access.h"
#include "records/zov_types.h"

#include <QList>
#include <QStringList>

class TZovDataControl;

class TZovGets : public TZovAccess
{
    Q_OBJECT
    Q_PROPERTY(QString FileNumber READ FileNumber WRITE setFileNumber)
    Q_PROPERTY(QString IENS READ IENS WRITE setIENS)
    Q_PROPERTY(QStringList FieldNumbers READ FieldNumbers WRITE setFieldNumbers)
    Q_PROPERTY(Zov::TGetsFlags GetsFlags READ GetsFlags WRITE setGetsFlags)
    Q_PROPERTY(Zov::TGetsOptions GetsOptions READ GetsOptions WRITE setGetsOptions)

public:
    explicit TZovGets(QObject *parent = nullptr);
    ~TZovGets() override;

    QString FileNumber() const { return m_fileNumber; }
    // Linked controls of the old file (or of none yet) follow.
    void setFileNumber(const QString &value);
    QString IENS() const { return m_iens; }
    virtual void setIENS(const QString &value);
    QStringList FieldNumbers() const { return m_fieldNumbers; }
    virtual void setFieldNumbers(const QStringList &value) { m_fieldNumbers = value; }
    TGetsFlags GetsFlags() const { return m_flags; }
    void setGetsFlags(TGetsFlags value) { m_flags = value; }
    TGetsOptions GetsOptions() const { return m_options; }
    void setGetsOptions(TGetsOptions value) { m_options = value; }

    const TZovFieldList &FieldList() const { return m_fields; }
    const QList<TZovDataControl *> &ControlList() const { return m_controls; }

    // Fetches the entry into FieldList, ErrorList and HelpList; the linked
    // controls are not touched.
    virtual void GetAndFill();
    // The first field object of the last reply with that number, as text.
    virtual TZovFieldObj *GetField(const QString &fieldNumber) const;
    virtual void FillControls();
    virtual void GetAndFillControls();
    virtual void ClearControls();
    virtual void SetAllControls(const QString &iens, const QString &internal, const QString &external);
    virtual void ResetControls(const QString &iens);
    virtual void SetControlsIENS(const QString &iens);
    virtual void AddControl(TZovDataControl *control, const QString &fieldNumber);
    virtual void AddField(const QString &fieldNumber);
    // The field stays asked for while another linked control shows it.
    virtual void RemoveControl(TZovDataControl *control, const QString &fieldNumber);
    virtual void RemoveField(const QString &fieldNumber);

    // The text of the flags sent with the last request ("IE", "E" ...).
    QString flagText() const { return m_flagText; }

protected:
    virtual bool BuildParams();
    virtual void ReadResults(const QStringList &results);
    virtual void ReadData(const QStringList &results);
    virtual void AttachHelp(const QStringList &results);
    std::vector<std::pair<QString, QString>> requiredProps() const override;

private:
    QString m_fileNumber;
    QString m_iens;
    QStringList m_fieldNumbers{QStringLiteral(".01")};
    TGetsFlags m_flags = gfExternal | gfInternal;
    TGetsOptions m_options;
    TZovFieldList m_fields;
    QList<TZovDataControl *> m_controls;
    QString m_flagText;
    QString m_optionText;
};

// The internal or the external value of a field the last read returned;
// empty when it returned none.
QString InternalValue(const TZovGets &gets, const QString &fieldNumber);
QString ExternalValue(const TZovGets &gets, const QString &fieldNumber);
