// TZovHelp fetches the help text of one field ("LMK GET DD HELP") and shows
// it on a panel of the form (its first line) or in the help window.
#pragma once

#include "records/zov_access.h"

#include <QLabel>
#include <QPointer>

class TZovHelp : public TZovAccess
{
    Q_OBJECT
    Q_PROPERTY(QString FileNumber READ FileNumber WRITE setFileNumber)
    Q_PROPERTY(QString FieldNumber READ FieldNumber WRITE setFieldNumber)
    Q_PROPERTY(QLabel *DisplayPanel READ DisplayPanel WRITE setDisplayPanel)
    Q_PROPERTY(QString HelpFlags READ HelpFlags WRITE setHelpFlags)

public:
    explicit TZovHelp(QObject *parent = nullptr);

    QString FileNumber() const { return m_fileNumber; }
    void setFileNumber(const QString &value) { m_fileNumber = value; }
    QString FieldNumber() const { return m_fieldNumber; }
    void setFieldNumber(const QString &value) { m_fieldNumber = value; }
    QLabel *DisplayPanel() const { return m_panel; }
    void setDisplayPanel(QLabel *panel) { m_panel = panel; }
    QString HelpFlags() const { return m_helpFlags; }
    void setHelpFlags(const QString &value) { m_helpFlags = value; }

    TZovHelpObj *LastHelp() const { return m_lastHelp.get(); }

    // The last help object of the reply, or nothing.
    virtual std::unique_ptr<TZovHelpObj> GetHelp();
    virtual void FetchAndShow();
    virtual void ShowHelp();
    virtual void ShowFirstLine(const TZovHelpObj *help);

protected:
    virtual bool BuildParams();
    std::vector<std::pair<QString, QString>> requiredProps() const override;

private:
    QString m_fileNumber;
    QString m_fieldNumber;
    QPointer<QLabel> m_panel;
    QString m_helpFlags;
    std::unique_ptr<TZovHelpObj> m_lastHelp;
};
