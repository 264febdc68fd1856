// The start-up chain, the choice and creation of the exam, Get New Record
// and the closing of the main window.
#include "broker/dialog_service.h"
#include "broker/rpc_broker.h"
#include "broker/server_list.h"
#include "broker/utilities.h"
#include "broker/windows/scripted_dialogs.h"
#include "editor/exam/save.h"
#include "editor/form/exam_form.h"
#include "editor/form/find_exam.h"
#include "records/zov_edit.h"
#include "records/zov_lister.h"
#include "records/zov_lookup.h"
#include "records/zov_radio_group.h"
#include "shell/command_line.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QListWidget>
#include <QTabWidget>

namespace {

const QString kNewEntry = QStringLiteral("+1,");

[[noreturn]] void fail(const QString &text)
{
    showMessageAndExit(text, 1, TMsgKind::Error);
}

QString internalOf(const TZovGets &gets, const char *field)
{
    const TZovFieldObj *value = gets.GetField(QString::fromLatin1(field));
    return value ? value->Internal : QString();
}

QString externalOf(const TZovGets &gets, const char *field)
{
    const TZovFieldObj *value = gets.GetField(QString::fromLatin1(field));
    return value ? value->External : QString();
}

// The last four digits of a social security number as the two stored
// forms give them; otherwise nothing.
QString shortSsn(const QString &ssn)
{
    if (ssn.size() == 11) {
        return Piece(ssn, QStringLiteral("-"), 3);
    }
    if (ssn.size() == 9) {
        return ssn.mid(5, 4);
    }
    return {};
}

// The age in whole years between two seven-digit dates: the difference
// read as YYYMMDD, without its month and day.
QString ageBetween(const QString &visitDate, const QString &dateOfBirth)
{
    if (dateOfBirth.size() != 7) {
        return {};
    }
    const QString difference = QString::number(visitDate.toLongLong() - dateOfBirth.toLongLong());
    return difference.size() > 4 ? difference.chopped(4) : QString();
}

// Restores the normal cursor however the block is left.
class TBusyCursor
{
public:
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor &) = delete;
    TBusyCursor &operator=(const TBusyCursor &) = delete;
};

} // namespace

void TfAdgrmEdtPrt::FormCreate(const QStringList &arguments)
{
    try {
        runStartUp(arguments);
    } catch (const TProgramEnded &) {
        throw; // the dialog seam's end of the program passes through
    } catch (const EBrokerError &error) {
        fail(error.message());
    } catch (const std::exception &error) {
        fail(QString::fromLocal8Bit(error.what()));
    }
}

void TfAdgrmEdtPrt::runStartUp(const QStringList &arguments)
{
    values() = TExamValues();
    DisableSave();
    const TCommandLine line = ParseCommandLine(arguments);
    values().patient.DFN = line.DFN;
    values().user.DUZ = line.DUZ;
    values().IEN = line.IEN;
    values().patient.startDFN = line.DFN;
    connectToServer(line.S, line.P);
    readUserInfo();
    checkOption();
    SelectExam();
    show();
}

void TfAdgrmEdtPrt::connectToServer(const QString &server, const QString &port)
{
    values().connection.server = server;
    values().connection.port = port;
    if (server.isEmpty() || port.isEmpty()) {
        QString listServer = server;
        QString listPort = port;
        if (ChooseServer(listServer, listPort) != 2) {
            values().connection.server = listServer;
            values().connection.port = listPort;
        }
    }
    if (values().connection.server.isEmpty() || values().connection.port.isEmpty()) {
        fail(QStringLiteral("Broker Server could not be determined."));
    }
    const std::optional<int> portNumber = ReadPortNumber(values().connection.port);
    if (!portNumber) {
        fail(QStringLiteral("'%1' is not a valid integer value").arg(values().connection.port));
    }
    TRPCBroker &broker = *components().RPCBroker1;
    broker.setServer(values().connection.server);
    broker.setListenerPort(*portNumber);
    try {
        broker.setConnected(true);
    } catch (const EBrokerError &) {
        showMessage(QStringLiteral("Connection to selected Broker Server\r\ncould not be established!"),
                    TMsgKind::Error);
        broker.setConnected(false);
    }
    if (!broker.Connected()) {
        fail(QStringLiteral("Application Canceled!\r\nOr unable to access RPCBroker"));
    }
}

void TfAdgrmEdtPrt::readUserInfo()
{
    values().user.name.clear();
    values().user.division.clear();
    values().user.stationNumber.clear();
    values().user.valueForTransmission.clear();
    TRPCBroker &broker = *components().RPCBroker1;
    try {
        broker.setRemoteProcedure(QStringLiteral("QDZ GET USER INFO"));
        broker.Call();
    } catch (const EBrokerError &) {
        fail(QStringLiteral("A problem was encountered accessing Tolvane\r\nremote procedure QDZ GET USER "
                            "INFO.\r\nContact your IRM Service."));
    }
    const QStringList &lines = broker.Results();
    const QString caret = QStringLiteral("^");
    const QString user = Piece(lines.value(0), caret, 1);
    if (user.isEmpty()) {
        return;
    }
    if (values().user.DUZ.isEmpty()) {
        values().user.DUZ = user;
    }
    values().user.division = Piece(lines.value(3), caret, 1);
    values().user.stationNumber = Piece(lines.value(3), caret, 3);
    values().user.name = Piece(lines.value(1), caret, 1);
    values().user.valueForTransmission = Piece(lines.value(5), caret, 1);
}

void TfAdgrmEdtPrt::checkOption()
{
    bool allowed = false;
    try {
        allowed = components().RPCBroker1->CreateContext(QStringLiteral("ZEHLPILU3E"));
    } catch (const EBrokerError &) {
        fail(QStringLiteral("Option Not Accessible at this time. Terminating..."));
    }
    if (!allowed) {
        fail(QStringLiteral("You are not authorized to use the \r\nAudiogram Enter/Edit "
                            "program[ZEHLPILU3E].\r\nTerminating application..."));
    }
}

void TfAdgrmEdtPrt::resetForSelection()
{
    values().IENS.clear();
    values().patient.ssnShort.clear();
    values().patient.name.clear();
    values().patient.valueForNewExam.clear();
    values().VisitTypeText.clear();
    values().VisitTypeIndex = -1;
    TZovRadioGroup *type = radio(QStringLiteral("rgTypeVis"));
    selectVisitType(-1);
    type->setEnabled(false);
    setBoxText(QStringLiteral("eZovOther"), QString());
    values().window.VisitTabVisited = false;
    values().window.AcousticLoaded = false;
    values().window.ExamOpened = false;
    pcVisit->setEnabled(true);
    tsVisit->setEnabled(true);
    pcVisit->setCurrentIndex(0);
    DisableSave();
    for (const std::string &name : ExamWriters()) {
        components().filer(QString::fromStdString(name))->ClearChanges();
    }
}

bool TfAdgrmEdtPrt::readPatient(const QString &dfn)
{
    m_exam.selection().ZovGetsDFN->setIENS(dfn + u',');
    m_exam.selection().ZovGetsDFN->GetAndFill();
    values().patient.name = externalOf(*m_exam.selection().ZovGetsDFN, ".01");
    if (!m_exam.selection().ZovGetsDFN->ErrorList().empty()) {
        m_exam.selection().ZovGetsDFN->DisplayErrors();
        return false;
    }
    return true;
}

void TfAdgrmEdtPrt::showFindWindow()
{
    editor::TfFind find(*components().RPCBroker1, this);
    find.FormShow(values().patient.DFN, values().patient.name);
    if (find.ZovListA->count() == 0) {
        values().IEN.clear();
        values().patient.DFN.clear();
        values().patient.startDFN.clear();
    }
    if (dialogs().runModal(find) == QDialog::Accepted && !find.chosenIEN().isEmpty()) {
        values().IEN = find.chosenIEN();
    }
}

void TfAdgrmEdtPrt::SelectExam()
{
    resetForSelection();
    if (!values().IEN.isEmpty()) {
        values().newExamAnswer = false;
        if (values().patient.DFN.isEmpty()) {
            components().ZovGets1->setIENS(values().IEN + u',');
            components().ZovGets1->GetAndFill();
            values().patient.DFN = internalOf(*components().ZovGets1, ".02");
            values().patient.name = externalOf(*components().ZovGets1, ".02");
        }
    } else {
        const TMessage question{
            QString(),
            QStringLiteral(
                "Do you want to add a NEW audiogram?\r\nRespond <Yes> to CREATE a NEW audiogram or "
                "\r\n<No> to VIEW or DELETE a SIGNED audiogram and\r\n<No> to VIEW, DELETE or EDIT an "
                "UNSIGNED one."),
            TMsgKind::Confirmation, TMsgButton::Yes | TMsgButton::No, TMsgButton::None};
        values().newExamAnswer = dialogs().showMessage(question, this) == TMsgButton::Yes;
        if (!values().newExamAnswer) {
            if (!values().patient.DFN.isEmpty()) {
                if (!readPatient(values().patient.DFN)) {
                    // No exam is opened: the window waits, empty, for Get New Record.
                    pcVisit->setEnabled(false);
                    return;
                }
                showFindWindow();
            } else {
                const QString picked = PickPatientOrExam(false, QString());
                // DFN is still empty on this branch, so a lookup left without
                // a choice always stops at the patient message; the entry
                // message stays for the order of the checks.
                if (picked.size() < 2) {
                    if (values().patient.DFN.isEmpty()) {
                        fail(QStringLiteral("Cannot continue - patient missing."));
                    }
                    if (values().IEN.isEmpty()) {
                        fail(QStringLiteral("Cannot continue - entry missing."));
                    }
                }
                values().patient.DFN = Piece(picked, QStringLiteral("^"), 1);
                values().IEN = Piece(picked, QStringLiteral("^"), 2);
            }
        }
    }
    if (values().patient.DFN.isEmpty()) {
        const QString picked = PickPatientOrExam(values().newExamAnswer, QString());
        if (picked.size() < 2 && values().patient.DFN.isEmpty()) {
            fail(QStringLiteral("Cannot continue - no patient selected."));
        }
        values().patient.DFN = Piece(picked, QStringLiteral("^"), 1);
    }
    readPatient(values().patient.DFN);
    setBoxText(QStringLiteral("ZoveDFN"), values().patient.name);
    values().patient.dateOfBirth = internalOf(*m_exam.selection().ZovGetsDFN, ".03");
    values().patient.ssn = internalOf(*m_exam.selection().ZovGetsDFN, ".09");
    values().patient.ssnShort = shortSsn(values().patient.ssn);
    values().patient.valueForNewExam = internalOf(*m_exam.selection().ZovGetsDFN, ".3611");
    {
        TBusyCursor busy;
        LoadExam(values().newExamAnswer, values().IEN);
    }
    const QString visitDate = boxText(QStringLiteral("ZoveDate"));
    if (visitDate.isEmpty() || values().IENS.isEmpty()) {
        fail(QStringLiteral("Cannot continue - Invalid entry selected."));
    }
    setWindowTitle(QStringLiteral("Audiogram Edit for ") + values().patient.name + u'(' +
                   values().patient.ssnShort + u')' + QStringLiteral(" as seen on ") +
                   visitDate.section(u'@', 0, 0));
    components().ZovFilerA->ClearChanges();
    if (boxText(QStringLiteral("ZoveDatSign")).isEmpty()) {
        UnlockRecord();
    } else {
        LockRecord();
    }
    values().window.ExamOpened = true;
}

QString TfAdgrmEdtPrt::PickPatientOrExam(bool isNew, const QString &dfn)
{
    QString pickedDFN = dfn;
    QString pickedIEN;
    if (!dfn.isEmpty()) {
        readPatient(dfn);
    }
    bool chosenNew = false;
    if (!isNew) {
        m_exam.selection().AudLkUp->setAllowNew(false);
        m_exam.selection().AudLister->setPartList({});
        if (dfn.isEmpty()) {
            m_exam.selection().AudLister->setNumber(QStringLiteral("100"));
            if (m_exam.selection().AudLkUp->Execute(chosenNew) &&
                !m_exam.selection().AudLkUp->SelectedIEN().isEmpty()) {
                pickedIEN = m_exam.selection().AudLkUp->SelectedIEN();
                values().IEN = pickedIEN;
                values().IENS = pickedIEN + u',';
                m_exam.selection().AudGets->setIENS(values().IENS);
                m_exam.selection().AudGets->GetAndFill();
                pickedDFN = internalOf(*m_exam.selection().AudGets, ".02");
                if (!pickedDFN.isEmpty()) {
                    readPatient(pickedDFN);
                    setBoxText(QStringLiteral("ZoveDFN"), values().patient.name);
                }
            } else {
                showMessage(QStringLiteral("No Audiogram Selected."));
            }
        }
    } else if (dfn.isEmpty()) {
        m_exam.selection().ZovLookUpDFN->setAllowNew(false);
        if (m_exam.selection().ZovLookUpDFN->Execute(chosenNew)) {
            pickedDFN = m_exam.selection().ZovLookUpDFN->SelectedIEN();
        }
    }
    return pickedDFN + u'^' + pickedIEN;
}

QString TfAdgrmEdtPrt::CreateNewExam(const QString &dateOfBirth, const QString &value3611)
{
    TZovValidator &validator = *components().ZovValidator1;
    QString dateTime;
    bool confirmed = true;
    bool valid = false;
    while (confirmed && !valid) {
        QString answer;
        confirmed = dialogs().askText(QStringLiteral("Enter EXAM Date AND Time for NEW entry."),
                                      QStringLiteral("New Exam DATE and TIME: "), answer, this);
        if (!confirmed) {
            answer.clear(); // a cancelled box gives back its start text
        }
        if (answer.isEmpty()) {
            showMessage(QStringLiteral("Invalid Date-time entered."));
            continue;
        }
        validator.SetValues(kExamFile, kNewEntry, QStringLiteral(".01"), answer);
        if (validator.Validate()) {
            dateTime = validator.ResultList().value(0);
            valid = true;
        } else {
            showMessage(QStringLiteral(
                "An Invalid Date-Time was entered.\r\nYou must enter BOTH date and time and\r\nit "
                "cannot be a future date.\r\nExamples: \"NOW\" or \"T@1045\" or \"5/3/02@1:45p\""));
        }
    }
    if (!confirmed) {
        showMessage(QStringLiteral("Application Terminating"));
        close();
        return {};
    }
    const QString age = ageBetween(dateTime.section(u'.', 0, 0), dateOfBirth);
    validator.SetValues(kExamFile, kNewEntry, QStringLiteral(".05"), age);
    if (!validator.Validate()) {
        showMessage(QStringLiteral("Invalid birth date or Age calculation"));
        return {};
    }
    setBoxText(QStringLiteral("ZoveAge"), validator.ResultList().value(1));
    TZovFiler &filer = *components().ZovFiler1;
    filer.AddChange(kExamFile, kNewEntry, QStringLiteral(".01"), dateTime);
    filer.AddChange(kExamFile, kNewEntry, QStringLiteral(".02"), values().patient.DFN);
    filer.AddChange(kExamFile, kNewEntry, QStringLiteral(".03"), values().user.DUZ);
    filer.AddChange(kExamFile, kNewEntry, QStringLiteral(".05"), age);
    filer.AddChange(kExamFile, kNewEntry, QStringLiteral(".06"), value3611);
    if (!values().user.division.isEmpty()) {
        filer.AddChange(kExamFile, kNewEntry, QStringLiteral(".1"), values().user.division);
    }
    if (!filer.Update()) {
        filer.DisplayErrors();
        return {};
    }
    QString ien;
    filer.GetNewIEN(kNewEntry, ien);
    values().IEN = ien;
    values().IENS = ien + u',';
    components().ZovGets1->setIENS(values().IENS);
    components().ZovValidator1->setIENS(values().IENS);
    fetchVisit();
    selectVisitType(1);
    FetchAllTabs();
    return ien;
}

void TfAdgrmEdtPrt::mNewClick()
{
    values().IEN.clear();
    if (values().patient.startDFN.isEmpty()) {
        const TMessage question{QString(), QStringLiteral("Do you want to select a DIFFERENT PATIENT?"),
                                TMsgKind::Confirmation, TMsgButton::Yes | TMsgButton::No, TMsgButton::None};
        if (dialogs().showMessage(question, this) == TMsgButton::Yes) {
            values().patient.DFN.clear();
        }
    } else {
        values().patient.DFN = values().patient.startDFN;
    }
    // Unsaved changes are dropped without asking.
    for (const std::string &name : ExamWriters()) {
        components().filer(QString::fromStdString(name))->ClearChanges();
    }
    values().window.VisitTabVisited = false;
    showVisitTab();
    UnlockRecord();
    SelectExam();
    if (values().window.ExamOpened) {
        fetchVisit();
        showReTransmitted();
    }
}

void TfAdgrmEdtPrt::pcVisitEnter()
{
    if (!components().RPCBroker1->Connected()) {
        QCoreApplication::quit();
        return;
    }
    if (!values().window.VisitTabVisited) {
        showVisitTab();
    }
}

void TfAdgrmEdtPrt::closeEvent(QCloseEvent *event)
{
    // The exit sequence asks to save what is queued; a cancel keeps the form.
    if (!::mExitClick(session())) {
        event->ignore();
        return;
    }
    components().RPCBroker1->setConnected(false);
    event->accept();
    QCoreApplication::quit();
}
