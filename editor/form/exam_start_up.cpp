// The start-up chain, the choice and creation of the exam, Get New Record
// and the closing of the main window.
#include "broker/dialog_service.h"
#include "broker/rpc_broker.h"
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
#include "start_up/connect_steps.h"
#include "start_up/exam_choice.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QTabWidget>

namespace {

// Stands for the entry while it has no number of its own. CreateNewExam validates and files under
// it, then trades it for the real number through GetNewIEN.
const QString kNewEntry = QStringLiteral("+1,");

const TConnectFailures kConnectFailures{
    .noServer = {QStringLiteral("Broker Server could not be determined.")},
    .badPort = {QStringLiteral("'%1' is not a valid integer value")},
    // The connected check follows, and ends the program.
    .connectRaised = {QStringLiteral("Connection to selected Broker Server\r\ncould not be established!"),
                      TAfterFailure::NextCheck},
    .notConnected = {QStringLiteral("Application Canceled!\r\nOr unable to access RPCBroker")},
};

const TOptionFailures kOptionFailures{
    .refused = QStringLiteral("You are not authorized to use the \r\nAudiogram Enter/Edit "
                              "program[ZEHLPILU3E].\r\nTerminating application..."),
    .raised = QStringLiteral("Option Not Accessible at this time. Terminating..."),
};

// The last four digits of a social security number as the two stored
// forms give them; otherwise nothing.
QString shortSsn(const QString &ssn)
{
    // Eleven characters are taken as the form with hyphens, nine as plain digits: 123-45-6789 and
    // 123456789 both give 6789.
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
    // Subtracting borrows from the years when the birthday has not come yet: 3240315 - 2800620 =
    // 439695, and dropping four digits leaves 43. A difference of four digits or fewer has no year
    // part and gives an empty string.
    const QString difference = QString::number(visitDate.toLongLong() - dateOfBirth.toLongLong());
    return difference.size() > 4 ? difference.chopped(4) : QString();
}

// Restores the normal cursor however the block is left.
class TBusyCursor
{
public:
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. That is why the
    // class cannot be copied.
    TBusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~TBusyCursor() { QApplication::restoreOverrideCursor(); }
    TBusyCursor(const TBusyCursor &) = delete;
    TBusyCursor &operator=(const TBusyCursor &) = delete;
};

} // namespace

// Runs the chain and turns a failure that escapes it into a message that ends the program, so no
// exception but TProgramEnded is meant for the caller.
void TfAdgrmEdtPrt::FormCreate(const QStringList &arguments)
{
    try {
        runStartUp(arguments);
    } catch (const TProgramEnded &) {
        throw; // the dialog seam's end of the program passes through
    } catch (const EBrokerError &error) {
        showMessageAndExit(error.message());
    } catch (const std::exception &error) {
        showMessageAndExit(QString::fromLocal8Bit(error.what()));
    }
}

// The order matters: the values are emptied before the command line fills them, the user and
// option steps need the connection, and the window is shown only once an exam has been selected.
void TfAdgrmEdtPrt::runStartUp(const QStringList &arguments)
{
    values() = TExamValues();
    DisableSave();
    const TCommandLine line = ParseCommandLine(arguments);
    values().patient.DFN = line.DFN;
    values().user.DUZ = line.DUZ;
    values().IEN = line.IEN;
    // A second copy of the patient, because SelectExam may change patient.DFN. The find window and
    // Get New Record are both handed this one.
    values().patient.startDFN = line.DFN;
    connectToServer(line.S, line.P);
    readUserInfo();
    checkOption();
    SelectExam();
    show();
}

void TfAdgrmEdtPrt::connectToServer(const QString &server, const QString &port)
{
    // Each of the editor's failures ends the program.
    if (const auto address = ConnectToServer(*components().RPCBroker1, server, port, kConnectFailures)) {
        // The address is stored only when the connection steps return one, so the values otherwise
        // keep what they had.
        values().connection.server = address->server;
        values().connection.port = address->port;
    }
}

void TfAdgrmEdtPrt::readUserInfo()
{
    // The old details are cleared first, so an answer without a user number leaves them empty. DUZ
    // is left alone here because the command line may have supplied it.
    TUserValues &user = values().user;
    user.name.clear();
    user.division.clear();
    user.stationNumber.clear();
    user.valueForTransmission.clear();
    const TUserInformation information = ReadUserInformation(
        *components().RPCBroker1,
        QStringLiteral("A problem was encountered accessing Tolvane\r\nremote procedure QDZ "
                       "GET USER INFO.\r\nContact your IRM Service."));
    if (information.userNumber().isEmpty()) {
        return;
    }
    // A DUZ from the command line wins over the server's; the other details come from the server
    // in either case.
    if (user.DUZ.isEmpty()) {
        user.DUZ = information.userNumber();
    }
    user.division = information.division();
    user.stationNumber = information.stationNumber();
    user.name = information.name();
    user.valueForTransmission = information.valueForTransmission();
}

void TfAdgrmEdtPrt::checkOption()
{
    OpenOption(*components().RPCBroker1, QStringLiteral("ZEHLPILU3E"), kOptionFailures);
}

// Brings the form back to the state before any exam, as a selection may follow an earlier one. DFN
// and IEN are kept, since SelectExam decides by them which way to go.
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
    // The pages may still be disabled from an earlier selection whose patient could not be read.
    pcVisit->setEnabled(true);
    tsVisit->setEnabled(true);
    pcVisit->setCurrentIndex(0);
    DisableSave();
    // Comes after the boxes are reset, so a change queued by emptying them is dropped too.
    for (const std::string &name : ExamWriters()) {
        components().filer(QString::fromStdString(name))->ClearChanges();
    }
}

// Leaves the patient's fields in ZovGetsDFN, from which SelectExam then takes birth date and
// number, and writes the name to the values. False means the patient could not be read.
bool TfAdgrmEdtPrt::readPatient(const QString &dfn)
{
    return ReadPatient(*m_exam.selection().ZovGetsDFN, dfn, values().patient.name);
}

void TfAdgrmEdtPrt::showFindWindow()
{
    editor::TfFind find(*components().RPCBroker1, this);
    ChooseExamOfPatient(find, values().patient.name, values().patient.DFN, values().IEN,
                        values().patient.startDFN);
}

// Settles patient and exam, then loads and opens them. A known IEN is opened directly; otherwise
// the user chooses between a new exam, the find window for a known patient, and a lookup. The
// paths meet at the patient check below, and ExamOpened becomes true only at the very end.
void TfAdgrmEdtPrt::SelectExam()
{
    resetForSelection();
    if (!values().IEN.isEmpty()) {
        values().newExamAnswer = false;
        if (values().patient.DFN.isEmpty()) {
            const TExamPatient patient = ReadExamPatient(*components().ZovGets1, values().IEN);
            values().patient.DFN = patient.dfn;
            values().patient.name = patient.name;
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
                // The answer is patient and exam joined by a caret, as in "12^345". Without a
                // choice it is just "^", one character long, hence the size test.
                const QString picked = PickPatientOrExam(false, QString());
                // DFN is still empty on this branch, so a lookup left without
                // a choice always stops at the patient message; the entry
                // message stays for the order of the checks.
                if (picked.size() < 2) {
                    if (values().patient.DFN.isEmpty()) {
                        showMessageAndExit(QStringLiteral("Cannot continue - patient missing."));
                    }
                    if (values().IEN.isEmpty()) {
                        showMessageAndExit(QStringLiteral("Cannot continue - entry missing."));
                    }
                }
                values().patient.DFN = Piece(picked, QStringLiteral("^"), 1);
                values().IEN = Piece(picked, QStringLiteral("^"), 2);
            }
        }
    }
    // Reached with no patient after a Yes to the question, or when the exam's own record named
    // none. The lookup offers patients for a new exam and exams otherwise.
    if (values().patient.DFN.isEmpty()) {
        const QString picked = PickPatientOrExam(values().newExamAnswer, QString());
        if (picked.size() < 2 && values().patient.DFN.isEmpty()) {
            showMessageAndExit(QStringLiteral("Cannot continue - no patient selected."));
        }
        // Only the patient part is needed here: an exam picked in the lookup has already been
        // written to IEN by PickPatientOrExam.
        values().patient.DFN = Piece(picked, QStringLiteral("^"), 1);
    }
    // Read again even if the patient was read before, because the find window or a lookup may have
    // settled on another one and the fields below come from this read.
    readPatient(values().patient.DFN);
    setBoxText(QStringLiteral("ZoveDFN"), values().patient.name);
    values().patient.dateOfBirth = InternalValue(*m_exam.selection().ZovGetsDFN, QStringLiteral(".03"));
    values().patient.ssn = InternalValue(*m_exam.selection().ZovGetsDFN, QStringLiteral(".09"));
    values().patient.ssnShort = shortSsn(values().patient.ssn);
    values().patient.valueForNewExam = InternalValue(*m_exam.selection().ZovGetsDFN, QStringLiteral(".3611"));
    {
        // The block ends the wait cursor before the check below can show its message.
        TBusyCursor busy;
        LoadExam(values().newExamAnswer, values().IEN);
    }
    const QString visitDate = boxText(QStringLiteral("ZoveDate"));
    // resetForSelection emptied IENS, so it is still empty here if neither the lookup nor the
    // loading settled on an entry.
    if (visitDate.isEmpty() || values().IENS.isEmpty()) {
        showMessageAndExit(QStringLiteral("Cannot continue - Invalid entry selected."));
    }
    // The part before the @ is the date alone; a visit date without a time is shown whole.
    setWindowTitle(QStringLiteral("Audiogram Edit for ") + values().patient.name + u'(' +
                   values().patient.ssnShort + u')' + QStringLiteral(" as seen on ") +
                   visitDate.section(u'@', 0, 0));
    components().ZovFilerA->ClearChanges();
    // A signing date marks the exam as signed, and a signed exam is locked against editing.
    if (boxText(QStringLiteral("ZoveDatSign")).isEmpty()) {
        UnlockRecord();
    } else {
        LockRecord();
    }
    // mNewClick tests this flag to tell an opened exam from a selection that stopped early.
    values().window.ExamOpened = true;
}

// Returns "DFN^IEN", with either part empty if not found. A lookup runs only when dfn is empty. An
// exam lookup also sets IEN and IENS in the values as a side effect, while a patient lookup leaves
// the second part empty.
QString TfAdgrmEdtPrt::PickPatientOrExam(bool isNew, const QString &dfn)
{
    QString pickedDFN = dfn;
    QString pickedIEN;
    if (!dfn.isEmpty()) {
        readPatient(dfn);
    }
    if (!isNew) {
        m_exam.selection().AudLkUp->setAllowNew(false);
        m_exam.selection().AudLister->setPartList({});
        if (dfn.isEmpty()) {
            m_exam.selection().AudLister->setNumber(QStringLiteral("100"));
            pickedIEN = LookUpEntry(*m_exam.selection().AudLkUp);
            if (!pickedIEN.isEmpty()) {
                values().IEN = pickedIEN;
                // The server calls name an entry by its number with a trailing comma: 57 becomes
                // "57,".
                values().IENS = pickedIEN + u',';
                // The user picked an exam, so the patient is derived from that exam's record.
                pickedDFN = ReadExamPatient(*m_exam.selection().AudGets, pickedIEN).dfn;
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
        pickedDFN = LookUpEntry(*m_exam.selection().ZovLookUpDFN);
    }
    return pickedDFN + u'^' + pickedIEN;
}

// Asks for the date and time until one validates or the user cancels, checks the age, files the
// new entry and loads it into the form. Returns the new entry's number, or an empty string on
// cancel or failure; IEN and IENS are set only after the filing succeeded.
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
            // After a cancel this ends the loop, since confirmed is false; an empty answer that
            // was confirmed asks again.
            continue;
        }
        validator.SetValues(kExamFile, kNewEntry, QStringLiteral(".01"), answer);
        if (validator.Validate()) {
            // The validator's first result is the value to file; its second, used for the age box
            // below, is the one to display.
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
    // Only the date counts for the age: 3240315.1045 is cut at the point to 3240315.
    const QString age = ageBetween(dateTime.section(u'.', 0, 0), dateOfBirth);
    // The age is checked before anything is queued, so a bad birth date leaves no half-made entry
    // behind.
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
    // The division is filed only when the server supplied one.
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
    // Reader and validator must point at the new entry before the fetches below, which would
    // otherwise not concern it.
    components().ZovGets1->setIENS(values().IENS);
    components().ZovValidator1->setIENS(values().IENS);
    fetchVisit();
    selectVisitType(1);
    FetchAllTabs();
    return ien;
}

// Drops the current exam and goes through the selection again. IEN is cleared first, because
// SelectExam would reopen that exam instead of asking.
void TfAdgrmEdtPrt::mNewClick()
{
    values().IEN.clear();
    TakePatientForNewRecord(values().patient.startDFN, values().patient.DFN, this);
    // Unsaved changes are dropped without asking.
    for (const std::string &name : ExamWriters()) {
        components().filer(QString::fromStdString(name))->ClearChanges();
    }
    values().window.VisitTabVisited = false;
    showVisitTab();
    UnlockRecord();
    SelectExam();
    // False when the patient could not be read; there is then no exam to fetch, and the pages stay
    // disabled.
    if (values().window.ExamOpened) {
        fetchVisit();
        showReTransmitted();
    }
}

void TfAdgrmEdtPrt::pcVisitEnter()
{
    // Without a connection nothing could be loaded or saved, so entering the pages ends the
    // program.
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
    // Disconnecting waits until the exit sequence has agreed, because saving needs the connection.
    components().RPCBroker1->setConnected(false);
    event->accept();
    QCoreApplication::quit();
}
