// TfFind, "Find Patient Audiogram": the exams of one patient, one to be
// highlighted and taken with OK.
#pragma once

#include <QDateTime>
#include <QDialog>

#include <memory>

class QLabel;
class QListWidget;
class QPushButton;
class TRPCBroker;
class TZovFinder;

class TfFind : public QDialog
{
    Q_OBJECT

public:
    TfFind(TRPCBroker &broker, QWidget *parent = nullptr);
    ~TfFind() override;

    // Lists the patient's exams (nothing without a DFN); with none, OK and
    // the instruction are hidden.
    void FormShow(const QString &dfn, const QString &patientName);
    // Leaves on the list the exams dated before `shownDate`, without the one
    // shown; an entry whose date does not read stays. With none left, OK and
    // the instruction are hidden.
    void KeepExamsBefore(const QString &shownIEN, const QDateTime &shownDate);
    // The IEN taken with OK; empty when the window was closed otherwise.
    QString chosenIEN() const { return m_chosenIEN; }

    QLabel *ZovLabel1 = nullptr;
    QListWidget *ZovListA = nullptr;
    QLabel *Label1 = nullptr;
    QPushButton *bOK = nullptr;
    TZovFinder &ZovFindA() { return *m_finder; }

private:
    void bOKClick();
    void highlightFirstOrHideOK();

    std::unique_ptr<TZovFinder> m_finder;
    QString m_chosenIEN;
};
