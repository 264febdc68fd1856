/*
 * Takes the display from its command line to a fetched exam, and later to another exam on request.
 * run() connects first, since the user, option and exam data checks after it go through the
 * broker; then it settles on an exam, completes the patient and calls the fetch callback. The
 * steps pass their results on through the shared TDisplaySelection, where an empty DFN or IEN
 * means that it is still to be found. Failures either return false, which leaves the end to the
 * caller, or show a message and end the program.
 */
#include "display/display_start_up.h"

#include "broker/broker_error.h"
#include "broker/dialog_service.h"
#include "broker/rpc_broker.h"
#include "broker/utilities.h"
#include "display/display_selection.h"
#include "display/exam_records.h"
#include "records/find_window.h"
#include "shell/command_line.h"
#include "start_up/connect_steps.h"
#include "start_up/exam_choice.h"

namespace {

const QString kProgramOption = QStringLiteral("ZEHLPILU3");

// Only badPort names what follows the failure; the other entries leave that member at its default.
const TConnectFailures kConnectFailures{
    .noServer = {QStringLiteral(
        "Broker Server or Port Number \r\ncould not be determined. Application terminating...")},
    // The conversion error of the run time; start-up stops without an exam.
    .badPort = {QStringLiteral("'%1' is not a valid integer value"), TAfterFailure::StopStartUp},
    .connectRaised = {QStringLiteral(
        "Connection to selected Broker Server\r\ncould not be established. Application closing down...")},
    .notConnected = {QStringLiteral(
        "A problem was encountered communicating with\r\n the server. Application is terminating...")},
};

// A broker error of the option check passes on: it is shown and start-up
// stops without an exam.
const TOptionFailures kOptionFailures{
    .refused = QStringLiteral("The Audiogram Option is not approved for this user."),
    .raised = std::nullopt,
};

} // namespace

// The selection, the broker and the window are kept as references, so they must outlive this
// object.
TDisplayStartUp::TDisplayStartUp(TDisplaySelection &selection, TRPCBroker &broker, QWidget &window,
                                 std::function<void()> fetchExam)
    : m_selection(selection), m_broker(broker), m_window(window), m_fetchExam(std::move(fetchExam)),
      m_records(std::make_unique<TExamRecords>(broker))
{}

// Defaulted here because the header only declares TExamRecords, and unique_ptr needs the complete
// type to delete it.
TDisplayStartUp::~TDisplayStartUp() = default;

bool TDisplayStartUp::run(const QStringList &arguments)
{
    const TCommandLine line = takeCommandLine(arguments);
    if (!ConnectToServer(m_broker, line.S, line.P, kConnectFailures)) {
        return false;
    }
    identifyUser();
    OpenOption(m_broker, kProgramOption, kOptionFailures);
    checkExamDataCall();
    if (!selectStartExam()) {
        return false;
    }
    TDisplaySelection &selection = m_selection;
    // An exam given on the command line without a patient: the patient is read back from the exam
    // record. After a lookup by patient the DFN is already set and this step is skipped.
    if (!selection.IEN.isEmpty() && selection.DFN.isEmpty()) {
        const TExamPatient patient = ReadExamPatient(m_records->ZovAudGets(), selection.IEN);
        selection.DFN = patient.dfn;
        selection.patientName = patient.name;
    }
    if (!selection.IEN.isEmpty() && !selection.DFN.isEmpty()) {
        m_fetchExam();
        selection.dataShown = 1;
    }
    // Also reached when the find window was closed without a choice: selectStartExam returns true
    // then, and the empty IEN is caught here.
    if (selection.dataShown != 1 || selection.IEN.isEmpty()) {
        showMessageAndExit(QStringLiteral("No Chart to Show! Audiogram Terminating..."));
    }
    return true;
}

TCommandLine TDisplayStartUp::takeCommandLine(const QStringList &arguments)
{
    TDisplaySelection &selection = m_selection;
    selection.DUZ.clear();
    selection.DFN.clear();
    selection.IEN.clear();
    selection.fixedPatient.clear();
    selection.startExam.clear();
    selection.patientName.clear();
    const TCommandLine line = ParseCommandLine(arguments);
    selection.DUZ = line.DUZ;
    selection.DFN = line.DFN;
    selection.IEN = line.IEN;
    // These two copies keep the command line's choice while IEN and DFN change later;
    // chooseAnotherExam falls back on them.
    selection.startExam = selection.IEN;
    selection.fixedPatient = selection.DFN;
    return line;
}

void TDisplayStartUp::identifyUser()
{
    const TUserInformation user = ReadUserInformation(
        m_broker,
        QStringLiteral("A problem was encountered communicating with\r\n the RPC: QDZ GET USER INFO. "
                       "Notify IRM. Closing down..."));
    // The display takes the whole first line as the user number.
    if (m_selection.DUZ.isEmpty()) {
        // The server is asked in either case, but its answer counts only when the command line
        // gave no DUZ. value(0) of an empty list is an empty text, which the next test catches.
        m_selection.DUZ = user.lines.value(0);
    }
    if (m_selection.DUZ.isEmpty()) {
        showMessageAndExit(QStringLiteral("User identification could not be established"));
    }
}

void TDisplayStartUp::checkExamDataCall()
{
    // Cleared before the check, so that 1 can come only from a fetch made after it in run().
    m_selection.dataShown = 0;
    try {
        m_broker.setRemoteProcedure(QStringLiteral("YLQ IS RPC AVAILABLE"));
        m_broker.Param()[0].Value = QStringLiteral("ZEHLAUD1");
        m_broker.Param()[0].Kind = TParamType::Literal;
        m_broker.Param()[1].Value = QStringLiteral("L");
        m_broker.Param()[1].Kind = TParamType::Literal;
        m_broker.Call();
    } catch (const EBrokerError &) {
        showMessageAndExit(
            QStringLiteral("A problem was encountered calling remote procedure:\r\nYLQ IS RPC AVAILABLE. "
                           "Contact your IRM. Closing down..."));
    }
    // The first piece of the first line must be exactly "1"; an empty reply fails as well.
    if (Piece(m_broker.Results().value(0), QStringLiteral("^"), 1) != u"1") {
        showMessageAndExit(
            QStringLiteral("A needed Remote Procedure Call ZEHLAUD1 \r\n(to collect audiometric data) is not "
                           "available.\r\n Contact your IRM. Closing down..."));
    }
}

// Tries the most specific choice first: a given exam needs no question, a given patient needs the
// find window, and with neither the exam is looked up by patient.
bool TDisplayStartUp::selectStartExam()
{
    if (!m_selection.IEN.isEmpty()) {
        return true;
    }
    if (!m_selection.DFN.isEmpty()) {
        if (!ReadPatient(m_records->ZovGetsDFN(), m_selection.DFN, m_selection.patientName)) {
            return false; // the errors were shown; no exam, so the program ends
        }
        showFindWindow();
        return true;
    }
    pickExamOrEnd();
    return true;
}

bool TDisplayStartUp::chooseAnotherExam()
{
    TDisplaySelection &selection = m_selection;
    // Cleared first, so that an IEN found after the find window is a new choice and not the exam
    // shown before.
    selection.IEN.clear();
    TakePatientForNewRecord(selection.fixedPatient, selection.DFN, &m_window);
    if (!selection.DFN.isEmpty()) {
        const bool patientRead = ReadPatient(m_records->ZovGetsDFN(), selection.DFN, selection.patientName);
        if (patientRead) {
            showFindWindow();
        }
        // Stands before the test of patientRead on purpose: after a failed patient read, too, the
        // selection goes back to the command line's exam before the command ends.
        if (selection.IEN.isEmpty()) {
            showMessage(QStringLiteral("No patient record selected"));
            selection.IEN = selection.startExam;
        }
        if (!patientRead) {
            return false;
        }
    } else {
        pickExamOrEnd();
    }
    // Still empty when nothing was chosen and the command line had named no exam to go back to.
    if (selection.IEN.isEmpty()) {
        showMessageAndExit(QStringLiteral("No record available...application terminating"));
    }
    return true;
}

void TDisplayStartUp::pickExamOrEnd()
{
    const QString picked = pickExam();
    // The answer "^" for no choice has one character. A choice such as "12^345" is longer and is
    // cut into DFN 12 and IEN 345.
    if (picked.size() < 2) {
        showMessageAndExit(QStringLiteral("No patient record selected...application terminating"));
    }
    m_selection.DFN = Piece(picked, QStringLiteral("^"), 1);
    m_selection.IEN = Piece(picked, QStringLiteral("^"), 2);
}

QString TDisplayStartUp::pickExam()
{
    QString ien;
    // Without a choice the selection stays untouched, since its members are written only below.
    if (!m_records->lookUpExam(ien)) {
        return QStringLiteral("^");
    }
    m_selection.IEN = ien;
    m_selection.DFN = ReadExamPatient(m_records->ZovAudGets(), ien).dfn;
    return m_selection.DFN + u'^' + m_selection.IEN;
}

void TDisplayStartUp::showFindWindow()
{
    // The window lives for this call only; what was chosen stays in the selection members passed
    // along here.
    TfFind find(m_broker, &m_window);
    ChooseExamOfPatient(find, m_selection.patientName, m_selection.DFN, m_selection.IEN,
                        m_selection.fixedPatient);
}
