#include "display/display_start_up.h"

#include "broker/broker_error.h"
#include "broker/dialog_service.h"
#include "broker/rpc_broker.h"
#include "broker/utilities.h"
#include "display/audiogram_window.h"
#include "display/exam_records.h"
#include "records/find_window.h"
#include "shell/command_line.h"
#include "start_up/connect_steps.h"
#include "start_up/exam_choice.h"

namespace {

const QString kProgramOption = QStringLiteral("ZEHLPILU3");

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

TDisplayStartUp::TDisplayStartUp(TfAudiogram &window, TRPCBroker &broker)
    : m_window(window), m_broker(broker), m_records(std::make_unique<TExamRecords>(broker))
{}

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
    TfAudiogram &window = m_window;
    window.Series1->Clear();
    window.Series2->Clear();
    if (!window.IEN.isEmpty() && window.DFN.isEmpty()) {
        const TExamPatient patient = ReadExamPatient(m_records->ZovAudGets(), window.IEN);
        window.DFN = patient.dfn;
        window.patientName = patient.name;
    }
    if (!window.IEN.isEmpty() && !window.DFN.isEmpty()) {
        window.FetchExamData(window.DFN, window.IEN);
        window.dataShown = 1;
    }
    if (window.dataShown != 1 || window.IEN.isEmpty()) {
        showMessageAndExit(QStringLiteral("No Chart to Show! Audiogram Terminating..."));
    }
    return true;
}

TCommandLine TDisplayStartUp::takeCommandLine(const QStringList &arguments)
{
    TfAudiogram &window = m_window;
    window.DUZ.clear();
    window.DFN.clear();
    window.IEN.clear();
    window.fixedPatient.clear();
    window.startExam.clear();
    window.patientName.clear();
    const TCommandLine line = ParseCommandLine(arguments);
    window.DUZ = line.DUZ;
    window.DFN = line.DFN;
    window.IEN = line.IEN;
    window.startExam = window.IEN;
    window.fixedPatient = window.DFN;
    return line;
}

void TDisplayStartUp::identifyUser()
{
    const TUserInformation user = ReadUserInformation(
        m_broker,
        QStringLiteral("A problem was encountered communicating with\r\n the RPC: QDZ GET USER INFO. "
                       "Notify IRM. Closing down..."));
    // The display takes the whole first line as the user number.
    if (m_window.DUZ.isEmpty()) {
        m_window.DUZ = user.lines.value(0);
    }
    if (m_window.DUZ.isEmpty()) {
        showMessageAndExit(QStringLiteral("User identification could not be established"));
    }
}

void TDisplayStartUp::checkExamDataCall()
{
    m_window.dataShown = 0;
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
    if (Piece(m_broker.Results().value(0), QStringLiteral("^"), 1) != u"1") {
        showMessageAndExit(
            QStringLiteral("A needed Remote Procedure Call ZEHLAUD1 \r\n(to collect audiometric data) is not "
                           "available.\r\n Contact your IRM. Closing down..."));
    }
}

bool TDisplayStartUp::selectStartExam()
{
    if (!m_window.IEN.isEmpty()) {
        return true;
    }
    if (!m_window.DFN.isEmpty()) {
        if (!ReadPatient(m_records->ZovGetsDFN(), m_window.DFN, m_window.patientName)) {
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
    TfAudiogram &window = m_window;
    window.IEN.clear();
    TakePatientForNewRecord(window.fixedPatient, window.DFN, &window);
    if (!window.DFN.isEmpty()) {
        const bool patientRead = ReadPatient(m_records->ZovGetsDFN(), window.DFN, window.patientName);
        if (patientRead) {
            showFindWindow();
        }
        if (window.IEN.isEmpty()) {
            showMessage(QStringLiteral("No patient record selected"));
            window.IEN = window.startExam;
        }
        if (!patientRead) {
            return false;
        }
    } else {
        pickExamOrEnd();
    }
    if (window.IEN.isEmpty()) {
        showMessageAndExit(QStringLiteral("No record available...application terminating"));
    }
    return true;
}

void TDisplayStartUp::pickExamOrEnd()
{
    const QString picked = pickExam();
    if (picked.size() < 2) {
        showMessageAndExit(QStringLiteral("No patient record selected...application terminating"));
    }
    m_window.DFN = Piece(picked, QStringLiteral("^"), 1);
    m_window.IEN = Piece(picked, QStringLiteral("^"), 2);
}

QString TDisplayStartUp::pickExam()
{
    QString ien;
    if (!m_records->lookUpExam(ien)) {
        return QStringLiteral("^");
    }
    m_window.IEN = ien;
    m_window.DFN = ReadExamPatient(m_records->ZovAudGets(), ien).dfn;
    return m_window.DFN + u'^' + m_window.IEN;
}

void TDisplayStartUp::showFindWindow()
{
    TfFind find(m_broker, &m_window);
    ChooseExamOfPatient(find, m_window.patientName, m_window.DFN, m_window.IEN, m_window.fixedPatient);
}
