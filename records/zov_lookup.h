// TZovLookUp runs the lookup window over a lister and hands the choice back.
#pragma once

#include "records/zov_objects.h"

#include <QObject>
#include <QPointer>

class TZovEdit;
class TZovLister;

class TZovLookUp : public QObject
{
    Q_OBJECT
    Q_PROPERTY(TZovLister *ZovLister READ ZovLister WRITE setZovLister)
    Q_PROPERTY(QString Title READ Title WRITE setTitle)
    Q_PROPERTY(int HelpContext READ HelpContext WRITE setHelpContext)
    Q_PROPERTY(bool AllowNew READ AllowNew WRITE setAllowNew)
    Q_PROPERTY(QString ZovFinderNumber READ ZovFinderNumber WRITE setZovFinderNumber)
    Q_PROPERTY(QString ZovFinderIndex READ ZovFinderIndex WRITE setZovFinderIndex)

public:
    explicit TZovLookUp(QObject *parent = nullptr);

    TZovLister *ZovLister() const { return m_lister; }
    void setZovLister(TZovLister *lister) { m_lister = lister; }
    QString Title() const { return m_title; }
    void setTitle(const QString &value) { m_title = value; }
    int HelpContext() const { return m_helpContext; }
    void setHelpContext(int value) { m_helpContext = value; }
    bool AllowNew() const { return m_allowNew; }
    virtual void setAllowNew(bool value) { m_allowNew = value; }
    QString ZovFinderNumber() const { return m_finderNumber; }
    void setZovFinderNumber(const QString &value) { m_finderNumber = value; }
    QString ZovFinderIndex() const { return m_finderIndex; }
    void setZovFinderIndex(const QString &value) { m_finderIndex = value; }

    QString SelectedIEN() const { return m_selectedIEN; }
    TZovRecordPtr SelectedRecord() const { return m_selectedRecord; }
    int SelectedIndex() const { return m_selectedIndex; }

    // True when the user chose an entry or New (then IsNew and SelectedIEN "0").
    virtual bool Execute(bool &IsNew);
    // Execute for a data-aware edit, copying the choice into it.
    virtual void LookUpFor(TZovEdit *control, const QString &fileNumber);

private:
    bool runWindow(bool &isNew);

    QPointer<TZovLister> m_lister;
    QString m_title;
    int m_helpContext = 0;
    bool m_allowNew = false;
    QString m_finderNumber;
    QString m_finderIndex;
    QString m_selectedIEN;
    TZovRecordPtr m_selectedRecord;
    int m_selectedIndex = -1;
};

// The class name of an exception, as messages name it.
QString exceptionClassName(const std::exception &error);
// The warning a failure inside the lookup component or its window shows.
void showLookUpFailure(const std::exception &error);
