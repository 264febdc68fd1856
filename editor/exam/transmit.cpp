/*
 * Sends an exam to JPT, its deletion or a repeat of the sending, through two server procedures
 * that share one calling path. Each call first asks the server whether the procedure is available,
 * then fills five literal parameters and calls it. The answer stays in the shared broker, and the
 * callers read the message number from there, so no other broker call may come between. The two
 * menu commands build on this: deletion removes the local record first and then tells JPT, while
 * re-transmission needs a signed exam and refreshes its label afterwards.
 */
#include "editor/exam/transmit.h"

#include "broker/dialog_service.h"
#include "broker/rpc_broker.h"
#include "broker/utilities.h"
#include "records/zov_filer.h"
#include "records/zov_gets.h"
#include "shell/site_texts.h"

namespace {

// The number the deletion message names while the site has set none.
const QString kDefaultSupportPhone = QStringLiteral("1-800-555-0199");

// Any answer other than Yes counts as no.
bool confirmed(const TExamSession &exam, const QString &text)
{
    return dialogs().showMessage({QString(), text, TMsgKind::Confirmation, TMsgButton::Yes | TMsgButton::No},
                                 exam.view.window()) == TMsgButton::Yes;
}

// An empty result list gives an empty text here instead of an access out of range.
QString firstPiece(const TRPCBroker &broker, int piece)
{
    return Piece(broker.Results().value(0), QStringLiteral("^"), piece);
}

// The texts of one transmission call.
struct TCallTexts
{
    // Used twice: as the name in the availability question and as the procedure then called.
    QString rpc;
    QString cannotConnect;
    QString notAvailable;
    QString notSent;
};

const TCallTexts kExamTexts{
    QStringLiteral("ZEHLPILU"),
    QStringLiteral("Could not connect to server to find remote procedure ZEHLPILU. Contact your IRM."),
    QStringLiteral("A needed Remote Procedure Call [ZEHLPILU]is not available - contact your IRM."),
    QStringLiteral("Problem encountered in setting up message - no data sent!")};
const TCallTexts kDeletionTexts{
    QStringLiteral("ZEHLPILUD"),
    QStringLiteral("Could not connect to server to find remote procedure ZEHLPILUD - contact your IRM"),
    QStringLiteral("A required Remote Procedure [ZEHLPILUD]is not available - contact your IRM."),
    QStringLiteral("Problem in setting up message: DELETION NOT sent!")};

// Asks whether the routine may be called, then calls it with the exam's
// parameters. True when the server accepted the message (piece 1 of its
// answer at least 1); the broker then holds the answer.
bool transmissionAccepted(const TExamSession &exam, const QString &DFN, const TCallTexts &texts)
{
    TRPCBroker &broker = *exam.components.RPCBroker1;
    bool failed = false;
    broker.setRemoteProcedure(QStringLiteral("YLQ IS RPC AVAILABLE"));
    broker.Param()[0].Kind = TParamType::Literal;
    broker.Param()[0].Value = texts.rpc;
    broker.Param()[1].Kind = TParamType::Literal;
    broker.Param()[1].Value = QStringLiteral("L");
    try {
        broker.Call();
    } catch (const EBrokerError &) {
        ShowExamMessage(exam, texts.cannotConnect, TMsgKind::Error);
        failed = true;
    }
    if (firstPiece(broker, 1) != QLatin1String("1")) {
        ShowExamMessage(exam, texts.notAvailable, TMsgKind::Error);
        failed = true;
    }
    if (failed) {
        return false;
    }
    // The availability answer has been read by now; the next call replaces it. SetTransmitParams
    // overwrites parameters 0 and 1 of the question and adds 2 to 4.
    broker.setRemoteProcedure(texts.rpc);
    SetTransmitParams(exam, DFN);
    try {
        broker.Call();
    } catch (const EBrokerError &) {
        ShowExamMessage(exam, texts.notSent, TMsgKind::Error);
        return false;
    }
    // A piece that is not a number converts to 0 and so counts as refused: "4711" is accepted, "0"
    // or an empty answer is not. A refusal shows no message here.
    return firstPiece(broker, 1).toInt() >= 1;
}

// A field that was not read and a field with no value both give an empty text, so callers can test
// for emptiness alone.
QString externalOf(const TZovGets &gets, const QString &field)
{
    const TZovFieldObj *value = gets.GetField(field);
    return value ? value->External : QString();
}

} // namespace

void SetTransmitParams(const TExamSession &exam, const QString &DFN)
{
    TParams &params = exam.components.RPCBroker1->Param();
    const TExamValues &values = exam.values;
    // The position in this array is the parameter's position in the call, so the order must stay
    // as the server expects it. The commas are taken out of the IENS: "57," goes out as "57".
    const QString texts[] = {DFN, Translate(values.IENS, QStringLiteral(","), QString()),
                             values.user.stationNumber, values.user.name, values.user.valueForTransmission};
    for (int i = 0; i < 5; ++i) {
        params[i].Kind = TParamType::Literal;
        params[i].Value = texts[i];
    }
}

// Piece 1 serves twice here: at least 1 means accepted, and the same number is shown as the
// message number.
bool TransmitRecord(const TExamSession &exam, const QString & /*IEN: the IENS names the exam*/,
                    const QString &DFN)
{
    const bool accepted = transmissionAccepted(exam, DFN, kExamTexts);
    if (accepted) {
        ShowExamMessage(exam, QStringLiteral("Msg # to JPT for ") +
                                  exam.view.boxText(QStringLiteral("ZoveDFN")) + QStringLiteral("is: ") +
                                  firstPiece(*exam.components.RPCBroker1, 1));
    }
    return accepted;
}

// Unlike the transmission, piece 1 only tells success and the message number is in piece 2:
// "1^4711" shows 4711.
bool SendDeletion(const TExamSession &exam, const QString & /*IEN: the IENS names the exam*/,
                  const QString &DFN)
{
    const bool accepted = transmissionAccepted(exam, DFN, kDeletionTexts);
    if (accepted) {
        ShowExamMessage(exam, QStringLiteral("Deletion Msg # to JPT is: ") +
                                  firstPiece(*exam.components.RPCBroker1, 2));
    }
    return accepted;
}

QString JptSupportPhone()
{
    // A setting stored as an empty text is treated like one that is not set.
    const QString value = ReadRegData(TRegRoot::Machine, kSiteKey, kJptSupportPhoneSetting);
    return value.isEmpty() ? kDefaultSupportPhone : value;
}

void mDeleteClick(const TExamSession &exam)
{
    TExamComponents &c = exam.components;
    // Read before the record is deleted, since it decides both the wording of the question and
    // whether JPT is told.
    const bool sent = !externalOf(*c.ZovGets1, QStringLiteral(".12")).isEmpty();
    if (!confirmed(exam, sent ? QStringLiteral("This deletion will also delete the record at the JPT.\r\n"
                                               "Respond <Yes> to continue with the deletion")
                              : QStringLiteral("This action will DELETE this record.\r\n"
                                               "Respond <Yes> to continue with the deletion"))) {
        return;
    }
    bool deleted = false;
    try {
        deleted = DeleteEntry(c.RPCBroker1, c.ZovGets1->FileNumber(), c.ZovGets1->IENS());
    } catch (const EBrokerError &) {
        deleted = false;
    } catch (const EZovError &) {
        deleted = false; // no exam named
    }
    // Leaving here keeps JPT's copy in step: no deletion message goes out while the local record
    // still exists.
    if (!deleted) {
        ShowExamMessage(exam, QStringLiteral("There was a problem deleting the record locally."),
                        TMsgKind::Error);
        return;
    }
    if (sent) {
        // The local record is already gone, so a failure here cannot undo the deletion; the user
        // is told whom to notify and the cleanup below still runs.
        if (SendDeletion(exam, exam.values.IEN, exam.values.patient.DFN)) {
            ShowExamMessage(exam, QStringLiteral("Record Deletion sent to JPT."));
        } else {
            ShowExamMessage(exam,
                            QStringLiteral("Record Deletion NOT sent to JPT.\r\n"
                                           "Please notify the JPT support desk at %1.\r\n"
                                           "Please provide last name, last 4 and date/time of visit.")
                                .arg(JptSupportPhone()),
                            TMsgKind::Error);
        }
    }
    ShowExamMessage(exam, QStringLiteral("Local record has been deleted. Returning to startup."));
    TExamValues &values = exam.values;
    values.window.VisitTabVisited = false;
    // Only after SendDeletion, which needs the DFN of the deleted exam's patient.
    if (!values.patient.startDFN.isEmpty()) {
        values.patient.DFN = values.patient.startDFN;
    }
    // Cleared before SelectExam runs, so that it does not start from the deleted exam.
    values.IEN.clear();
    for (TZovGets *gets : {c.ZovGetsR, c.ZovGetsL, c.ZovGetsRW, c.ZovGetsLW}) {
        gets->ClearControls();
    }
    exam.view.SelectExam();
}

void mRetransmitClick(const TExamSession &exam)
{
    TZovGets &gets = *exam.components.ZovGets1;
    // An empty or one-character date box counts as unsigned, and the command then ends without a
    // message.
    const bool signedExam = exam.view.boxText(QStringLiteral("ZoveDatSign")).size() > 1;
    const bool retransmitted = !externalOf(gets, QStringLiteral(".15")).isEmpty();
    // Yes to this question means stop, the reverse of the deletion's question. It is asked only
    // for a signed exam whose field .15 already has a value.
    if (!signedExam ||
        (retransmitted &&
         confirmed(exam, QStringLiteral("This record was previously re-transmited. Cancel?")))) {
        return;
    }
    if (TransmitRecord(exam, exam.values.IEN, exam.values.patient.DFN)) {
        ShowExamMessage(exam, QStringLiteral("Record re-transmitted to JPT."));
        try {
            // Reads the exam again so that the label below shows field .15 as the server now holds
            // it.
            gets.GetAndFill();
        } catch (const EBrokerError &) {
            // The label keeps its text; the transmission itself went through.
        }
        exam.view.setReTransLabel(externalOf(gets, QStringLiteral(".15")));
    } else {
        ShowExamMessage(exam, QStringLiteral("Problem encountered. Record NOT sent to JPT."),
                        TMsgKind::Error);
    }
}
