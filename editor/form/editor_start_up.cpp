/*
 * Takes the editor from its command line to an open exam. run() wraps runChain(), which connects,
 * reads the user, checks the option, settles on a patient and exam, and then shows the window. The
 * steps share the exam's values: selectExam() fills in the patient and IEN, and loadExam() turns
 * the IEN into the IENS that the reads and the validator use. getNewRecord() goes through the
 * selection again on the same connection, so selectExam() first resets what an earlier exam left
 * behind.
 */
#include "editor/form/editor_start_up.h"

#include "broker/broker_error.h"
#include "broker/dialog_service.h"
#include "broker/rpc_broker.h"
#include "broker/utilities.h"
#include "broker/windows/scripted_dialogs.h"
#include "editor/exam/exam_controller.h"
#include "editor/exam/new_exam.h"
#include "editor/form/exam_form_view.h"
#include "editor/form/find_exam.h"
#include "records/wait_cursor.h"
#include "records/zov_combo_box.h"
#include "records/zov_edit.h"
#include "records/zov_filer.h"
#include "records/zov_gets.h"
#include "records/zov_lister.h"
#include "records/zov_lookup.h"
#include "records/zov_radio_group.h"
#include "shell/command_line.h"
#include "start_up/connect_steps.h"
#include "start_up/exam_choice.h"

#include <QMainWindow>
#include <QTabWidget>

namespace {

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

} // namespace

TEditorStartUp::TEditorStartUp(QMainWindow &window, TExamController &exam, TExamFormView &view)
    : m_window(window), m_exam(exam), m_view(view)
{}

TExamValues &TEditorStartUp::values()
{
    return m_exam.values();
}

TExamComponents &TEditorStartUp::components()
{
    return m_exam.components();
}

void TEditorStartUp::run(const QStringList &arguments)
{
    try {
        runChain(arguments);
    } catch (const TProgramEnded &) {
        throw; // the dialog seam's end of the program passes through
    } catch (const EBrokerError &error) {
        showMessageAndExit(error.message());
    } catch (const std::exception &error) {
        showMessageAndExit(QString::fromLocal8Bit(error.what()));
    }
}

// The order matters: the values are reset before the command line fills them, and the later steps
// need the connection. startDFN keeps the patient given at start, because patient.DFN may change
// during the selection and getNewRecord() still needs the first one.
void TEditorStartUp::runChain(const QStringList &arguments)
{
    values() = TExamValues();
    m_view.DisableSave();
    const TCommandLine line = ParseCommandLine(arguments);
    values().patient.DFN = line.DFN;
    values().user.DUZ = line.DUZ;
    values().IEN = line.IEN;
    values().patient.startDFN = line.DFN;
    connectToServer(line.S, line.P);
    readUserInfo();
    checkOption();
    selectExam();
    m_window.show();
}

void TEditorStartUp::connectToServer(const QString &server, const QString &port)
{
    // Each of the editor's failures ends the program.
    if (const auto address = ConnectToServer(*components().RPCBroker1, server, port, kConnectFailures)) {
        values().connection.server = address->server;
        values().connection.port = address->port;
    }
}

void TEditorStartUp::readUserInfo()
{
    TUserValues &user = values().user;
    user.name.clear();
    user.division.clear();
    user.stationNumber.clear();
    user.valueForTransmission.clear();
    const TUserInformation information = ReadUserInformation(
        *components().RPCBroker1,
        QStringLiteral("A problem was encountered accessing Tolvane\r\nremote procedure QDZ "
                       "GET USER INFO.\r\nContact your IRM Service."));
    // Without a user number the user's details stay cleared, while a DUZ from the command line is
    // kept.
    if (information.userNumber().isEmpty()) {
        return;
    }
    // A DUZ given on the command line takes precedence over the server's user number.
    if (user.DUZ.isEmpty()) {
        user.DUZ = information.userNumber();
    }
    user.division = information.division();
    user.stationNumber = information.stationNumber();
    user.name = information.name();
    user.valueForTransmission = information.valueForTransmission();
}

void TEditorStartUp::checkOption()
{
    OpenOption(*components().RPCBroker1, QStringLiteral("ZEHLPILU3E"), kOptionFailures);
}

// Clears what belongs to the previous exam but leaves IEN and patient.DFN alone, since
// selectExam() chooses its route by whether these two are empty. ExamOpened goes to false here and
// turns true only at the end of a completed selection.
void TEditorStartUp::resetForSelection()
{
    values().IENS.clear();
    values().patient.ssnShort.clear();
    values().patient.name.clear();
    values().patient.valueForNewExam.clear();
    values().VisitTypeText.clear();
    values().VisitTypeIndex = -1;
    TZovRadioGroup *type = m_view.radio(QStringLiteral("rgTypeVis"));
    m_view.selectVisitType(-1);
    type->setEnabled(false);
    m_view.setBoxText(QStringLiteral("eZovOther"), QString());
    values().window.VisitTabVisited = false;
    values().window.AcousticLoaded = false;
    values().window.ExamOpened = false;
    m_view.pages()->setEnabled(true);
    m_view.tab(TExamTab::Visit)->setEnabled(true);
    m_view.pages()->setCurrentIndex(0);
    m_view.DisableSave();
    m_exam.dropQueuedChanges();
}

bool TEditorStartUp::readPatient(const QString &dfn)
{
    return ReadPatient(*m_exam.selection().ZovGetsDFN, dfn, values().patient.name);
}

void TEditorStartUp::showFindWindow()
{
    editor::TfFind find(*components().RPCBroker1, &m_window);
    ChooseExamOfPatient(find, values().patient.name, values().patient.DFN, values().IEN,
                        values().patient.startDFN);
}

// Three routes lead to an exam. A known IEN opens without a question, and its patient is read from
// the exam if missing. Otherwise the user is asked: Yes creates an exam, and No picks an existing
// one, through the find window if the patient is known or a lookup if not. All of them meet again
// at the check for an empty DFN.
void TEditorStartUp::selectExam()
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
        // Any answer other than Yes counts as No, so no exam is created by closing the question.
        values().newExamAnswer = dialogs().showMessage(question, &m_window) == TMsgButton::Yes;
        if (!values().newExamAnswer) {
            if (!values().patient.DFN.isEmpty()) {
                if (!readPatient(values().patient.DFN)) {
                    // No exam is opened: the window waits, empty, for Get New Record.
                    m_view.pages()->setEnabled(false);
                    return;
                }
                showFindWindow();
            } else {
                const QString picked = pickPatientOrExam(false, QString());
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
    // Reached with an empty DFN when, for example, a new exam was asked for and no patient was
    // given at start. The patient lookup then returns "12^", and the first piece is enough.
    if (values().patient.DFN.isEmpty()) {
        const QString picked = pickPatientOrExam(values().newExamAnswer, QString());
        if (picked.size() < 2 && values().patient.DFN.isEmpty()) {
            showMessageAndExit(QStringLiteral("Cannot continue - no patient selected."));
        }
        values().patient.DFN = Piece(picked, QStringLiteral("^"), 1);
    }
    // Read once the DFN is final, whichever route set it: the reset emptied the name, and
    // TakePatientDetails() takes its details from the same ZovGetsDFN that this call reads into.
    readPatient(values().patient.DFN);
    m_view.setBoxText(QStringLiteral("ZoveDFN"), values().patient.name);
    TakePatientDetails(values().patient, *m_exam.selection().ZovGetsDFN);
    {
        TWaitCursor busy;
        loadExam(values().newExamAnswer, values().IEN);
    }
    const QString visitDate = m_view.boxText(QStringLiteral("ZoveDate"));
    // loadExam() returns early with empty IENS when it has neither a new exam nor an IEN, and that
    // case ends here.
    if (visitDate.isEmpty() || values().IENS.isEmpty()) {
        showMessageAndExit(QStringLiteral("Cannot continue - Invalid entry selected."));
    }
    // Only the part of the visit date before the @ goes into the title, so the time is left out.
    m_window.setWindowTitle(QStringLiteral("Audiogram Edit for ") + values().patient.name + u'(' +
                            values().patient.ssnShort + u')' + QStringLiteral(" as seen on ") +
                            visitDate.section(u'@', 0, 0));
    components().ZovFilerA->ClearChanges();
    // An exam with a signature date is locked, and one without is open for editing.
    if (m_view.boxText(QStringLiteral("ZoveDatSign")).isEmpty()) {
        m_view.UnlockRecord();
    } else {
        m_view.LockRecord();
    }
    // Set last, so that getNewRecord() can tell a completed selection from one that stopped
    // because the patient could not be read.
    values().window.ExamOpened = true;
}

// Returns the patient and the exam joined by a caret, either piece possibly empty. For a new exam
// only a patient is looked up; otherwise an exam is looked up and its patient is read from it. A
// dfn passed in skips both lookups.
QString TEditorStartUp::pickPatientOrExam(bool isNew, const QString &dfn)
{
    const TExamSelection &selection = m_exam.selection();
    QString pickedDFN = dfn;
    QString pickedIEN;
    if (!dfn.isEmpty()) {
        readPatient(dfn);
    }
    if (!isNew) {
        selection.AudLkUp->setAllowNew(false);
        selection.AudLister->setPartList({});
        if (dfn.isEmpty()) {
            selection.AudLister->setNumber(QStringLiteral("100"));
            pickedIEN = LookUpEntry(*selection.AudLkUp);
            if (!pickedIEN.isEmpty()) {
                // Stored as well as returned, because the later call in selectExam() takes only
                // the patient piece from the result.
                values().IEN = pickedIEN;
                values().IENS = pickedIEN + u',';
                pickedDFN = ReadExamPatient(*selection.AudGets, pickedIEN).dfn;
                if (!pickedDFN.isEmpty()) {
                    readPatient(pickedDFN);
                    m_view.setBoxText(QStringLiteral("ZoveDFN"), values().patient.name);
                }
            } else {
                showMessage(QStringLiteral("No Audiogram Selected."));
            }
        }
    } else if (dfn.isEmpty()) {
        selection.ZovLookUpDFN->setAllowNew(false);
        pickedDFN = LookUpEntry(*selection.ZovLookUpDFN);
    }
    return pickedDFN + u'^' + pickedIEN;
}

// Asks for the date and time, works out and validates the age, and files the exam. It does not set
// IENS itself: loadExam() reads values().IENS afterwards, so the two returns before FileNewExam()
// leave it as empty as loadExam() made it, and loading stops there with an error.
void TEditorStartUp::createNewExam(const QString &dateOfBirth, const QString &valueForNewExam)
{
    TZovValidator &validator = *components().ZovValidator1;
    const std::optional<QString> dateTime = AskNewExamDateTime(validator, &m_window);
    if (!dateTime) {
        showMessage(QStringLiteral("Application Terminating"));
        m_window.close();
        return;
    }
    // The age is counted from the date alone: everything from the first dot on, the time, is cut
    // off.
    const QString age = AgeBetween(dateTime->section(u'.', 0, 0), dateOfBirth);
    const std::optional<QString> ageText = ValidateNewExamAge(validator, age);
    if (!ageText) {
        return;
    }
    // The box shows the validator's text, while the age as calculated is what goes to
    // FileNewExam().
    m_view.setBoxText(QStringLiteral("ZoveAge"), *ageText);
    if (FileNewExam(m_exam, *dateTime, age, valueForNewExam).isEmpty()) {
        return;
    }
    m_view.fetchVisit();
    m_view.selectVisitType(1);
    m_view.FetchAllTabs();
}

// Clears the boxes, queued changes and IENS of the previous exam, loads the lookup lists, settles
// the new IENS and then fetches. No fetch for an existing exam may come before setIENS(), or it
// would not be aimed at this entry.
void TEditorStartUp::loadExam(bool isNew, const QString &ien)
{
    // Held until the function returns, so all the box changes below happen while the view counts
    // as loading.
    const TLoadingScope scope = m_view.whileLoading();
    m_view.box(QStringLiteral("ZoveDFN"))->setEnabled(false);
    m_view.radio(QStringLiteral("rgTypeVis"))->setItemIndex(-1);
    // selectExam() decides on the lock from ZoveDatSign, so a signature date left from the
    // previous exam would lock the wrong one.
    for (const char *name : {"ZoveAge", "ZoveDatSign", "eClaimNo"}) {
        m_view.setBoxText(QString::fromLatin1(name), QString());
    }
    for (TZovFiler *filer :
         {components().ZovFiler1, components().ZovFilerR, components().ZovFilerL, components().ZovFilerA}) {
        filer->ClearChanges();
    }
    values().IENS.clear();
    for (const char *name : {"ZovcbLkUpLoc", "ZovcbLkupAud"}) {
        TZovComboBoxLookUp *lookup = m_view.lookupCombo(QString::fromLatin1(name));
        lookup->LoadList();
        // A list that fails to load shows its errors, and loading goes on with the next one.
        if (!lookup->ZovLister()->ErrorList().empty()) {
            lookup->ZovLister()->DisplayErrors();
        }
    }
    if (isNew) {
        createNewExam(values().patient.dateOfBirth, values().patient.valueForNewExam);
    } else if (ien.isEmpty()) {
        return;
    } else {
        // IENS is the IEN followed by a comma: 345 becomes "345,".
        values().IENS = ien + u',';
    }
    components().ZovGets1->setIENS(values().IENS);
    if (values().IENS.isEmpty()) {
        showMessageAndExit(QStringLiteral("Must have an entry established to continue"), 1, TMsgKind::Error);
    }
    // The validator gets its entry only after the check for empty IENS, and before the fetches
    // that follow.
    components().ZovValidator1->setIENS(values().IENS);
    m_view.fetchVisit();
    m_view.showReTransmitted();
    TakeVisitType(values(), *components().ZovGets1);
    // Only visit type index 2 carries its text into the eZovOther box; for the others that box
    // stays as the reset emptied it.
    if (values().VisitTypeIndex == 2) {
        m_view.setBoxText(QStringLiteral("eZovOther"), values().VisitTypeText);
    }
    m_view.selectVisitType(values().VisitTypeIndex);
    m_view.ShowLookupTexts();
    for (const char *name : {"ePIR", "ePIL", "ePBL", "ePBR"}) {
        m_view.edit(QString::fromLatin1(name))->setReadOnly(true);
    }
    m_view.FetchAllTabs();
}

void TEditorStartUp::getNewRecord()
{
    // An IEN left in place would make selectExam() reopen the same exam without asking.
    values().IEN.clear();
    TakePatientForNewRecord(values().patient.startDFN, values().patient.DFN, &m_window);
    // Unsaved changes are dropped without asking.
    m_exam.dropQueuedChanges();
    values().window.VisitTabVisited = false;
    m_view.showVisitTab();
    // The previous exam may have been signed and locked; the lock is lifted before the selection
    // and set again there if the new exam is signed.
    m_view.UnlockRecord();
    selectExam();
    // False when the patient could not be read: no exam was loaded, so there is no visit to fetch.
    if (values().window.ExamOpened) {
        m_view.fetchVisit();
        m_view.showReTransmitted();
    }
}
