/*
 * Saves the open exam, signs and transmits it, and recovers from a lost link. A full save finishes
 * the box being edited, files the ear writers, then the visit writer, and reloads the boxes from
 * the server; entries that the server did not name in refusing an ear writer's call go back into
 * their queues. The save steps run inside keepingQueues(), which catches broker failures and
 * offers a new sign-on. The writers' queues are the shared state: they decide what is sent and
 * whether Save is enabled after a save.
 */
#include "editor/exam/save.h"

#include "broker/dialog_service.h"
#include "broker/rpc_broker.h"
#include "editor/exam/open_findings.h"
#include "editor/exam/transmit.h"
#include "editor/rules/averages.h"
#include "records/zov_data_control.h"
#include "records/zov_filer.h"
#include "records/zov_gets.h"

#include <QSet>

#include <algorithm>
#include <array>
#include <functional>

namespace {

const QString kEditorOption = QStringLiteral("ZEHLPILU3E");
const QString kDateSigned = QStringLiteral("ZoveDatSign");

// The ear writers in the order of saving, with the report of a refusal
// (empty: the writer's own error list).
struct TEarWriter
{
    TZovFiler *TExamComponents::*filer;
    const char *report;
};
// Order matters: the two ear writers come first, because saveEarWriters() must know of their
// refusal before it reaches the writers computed from them.
constexpr std::array<TEarWriter, 9> kEarWriters = {{
    {&TExamComponents::ZovFilerR, ""},
    {&TExamComponents::ZovFilerL, ""},
    {&TExamComponents::ZovFilerPB, ""},
    {&TExamComponents::ZovFilerPBL, ""},
    {&TExamComponents::ZovFilerPTA4L, "Problem saving Left ear PTA 4 calculation!"},
    {&TExamComponents::ZovFilerPTA4R, "Problem saving Right ear PTA 4 calculation!"},
    {&TExamComponents::ZovFilerPTA2L, "Problem saving Left ear PTA 2 or 3 calculation!"},
    {&TExamComponents::ZovFilerPTA2R, "Problem saving Right ear PTA 2 or 3 calculation!"},
    {&TExamComponents::ZovFilerA, "Problem saving entries for Acoustic Immittance!"},
}};

// Queued and free of data problems, so that an update may be sent.
bool readyToUpdate(TZovFiler *filer)
{
    return filer && filer->HasChanges() && !filer->FindProblems();
}

// A writer keeps its pending work in two lists, explicit changes and changed controls, and either
// one counts.
bool holdsQueue(const TZovFiler *filer)
{
    return filer && (!filer->Changes().empty() || !filer->ChangedControls().isEmpty());
}

// Whether any writer holds a queue, without finishing the box being edited.
bool anyQueued(const TExamSession &exam)
{
    for (const TEarWriter &writer : kEarWriters) {
        if (holdsQueue(exam.components.*writer.filer)) {
            return true;
        }
    }
    return holdsQueue(exam.components.ZovFiler1);
}

bool anyEarChanges(const TExamSession &exam)
{
    for (const TEarWriter &writer : kEarWriters) {
        TZovFiler *filer = exam.components.*writer.filer;
        if (filer && filer->HasChanges()) {
            return true;
        }
    }
    return false;
}

// One explicit change of a writer's queue.
struct TQueuedChange
{
    QString file, iens, field, value;
};

// The part of a writer's queue that a refused call did not refuse: the
// server refuses the whole call, but names each field it refused.
struct TKeptQueue
{
    TZovFiler *filer = nullptr;
    std::vector<TQueuedChange> changes;
    QList<TZovDataControl *> controls;
};

// Copies the explicit changes as plain text before a call is sent, so that they can be queued
// again after Update() and the reload.
TKeptQueue queueOf(TZovFiler *filer)
{
    TKeptQueue queue{filer, {}, filer->ChangedControls()};
    for (const auto &change : filer->Changes()) {
        queue.changes.push_back({change->FileNumber, change->IENS(), change->FieldNumber, change->Value});
    }
    return queue;
}

// What a refused call leaves for the next save; nothing when the server
// named no field (the whole call was refused as such).
TKeptQueue notRefused(TKeptQueue queue, const TZovErrorList &errors)
{
    // Matching goes by field number: with changes for 1.03 and 1.05 queued and an error on 1.05,
    // the change for 1.03 is kept and the other dropped.
    QSet<QString> refused;
    for (const auto &error : errors) {
        if (error->Field.isEmpty()) {
            return {queue.filer, {}, {}};
        }
        refused.insert(error->Field);
    }
    std::erase_if(queue.changes, [&](const TQueuedChange &change) { return refused.contains(change.field); });
    queue.controls.removeIf([&](TZovDataControl *control) { return refused.contains(control->ZovField()); });
    return queue;
}

void requeue(const TKeptQueue &queue)
{
    for (const TQueuedChange &change : queue.changes) {
        queue.filer->AddChange(change.file, change.iens, change.field, change.value);
    }
    for (TZovDataControl *control : queue.controls) {
        queue.filer->AddChangedControl(control);
    }
}

// After the reload, the boxes of the kept values show them again.
void showKept(const TExamSession &exam, const TKeptQueue &queue)
{
    for (const TQueuedChange &change : queue.changes) {
        for (TZovDataControl *control : queue.filer->AttachedControls()) {
            if (control->ZovField() == change.field) {
                // The value "@" is FileMan's sign for a deletion, so its box is shown empty rather
                // than with the sign.
                exam.view.setBoxText(control->widget()->objectName(),
                                     change.value == QLatin1String("@") ? QString() : change.value);
            }
        }
    }
}

// The writers whose values are computed from an ear's entries.
bool computedFrom(const TExamSession &exam, const TZovFiler *filer, const TZovFiler *ear)
{
    // A refused right ear holds back ZovFilerPB, ZovFilerPTA4R and ZovFilerPTA2R, a left one
    // ZovFilerPBL, ZovFilerPTA4L and ZovFilerPTA2L. Any other writer passed as the ear gives
    // false.
    const TExamComponents &c = exam.components;
    if (ear == c.ZovFilerR) {
        return filer == c.ZovFilerPB || filer == c.ZovFilerPTA4R || filer == c.ZovFilerPTA2R;
    }
    return ear == c.ZovFilerL &&
           (filer == c.ZovFilerPBL || filer == c.ZovFilerPTA4L || filer == c.ZovFilerPTA2L);
}

// Each writer is sent on its own, so a refusal in one does not stop the unrelated ones. What stays
// unsent is collected in `kept` and goes back only after all tabs were fetched, since the fetch
// fills the boxes with the server's values.
void saveEarWriters(const TExamSession &exam)
{
    std::vector<TKeptQueue> kept;
    std::vector<TZovFiler *> refusedEars;
    for (const TEarWriter &writer : kEarWriters) {
        TZovFiler *filer = exam.components.*writer.filer;
        if (!readyToUpdate(filer)) {
            continue;
        }
        // No average or word score maximum is stored from entries the
        // server did not take: they wait in their queue with those entries.
        const bool waits = std::any_of(refusedEars.begin(), refusedEars.end(),
                                       [&](const TZovFiler *ear) { return computedFrom(exam, filer, ear); });
        if (waits) {
            kept.push_back(queueOf(filer));
            continue;
        }
        // Taken before Update(), because notRefused() needs the queue as it was sent.
        const TKeptQueue sent = queueOf(filer);
        if (filer->Update()) {
            continue;
        }
        if (*writer.report) {
            ShowExamMessage(exam, QString::fromLatin1(writer.report), TMsgKind::Error);
        } else {
            filer->DisplayErrors();
        }
        kept.push_back(notRefused(sent, filer->ErrorList()));
        if (filer == exam.components.ZovFilerR || filer == exam.components.ZovFilerL) {
            refusedEars.push_back(filer);
        }
    }
    exam.view.FetchAllTabs();
    for (const TKeptQueue &queue : kept) {
        requeue(queue);
        showKept(exam, queue);
    }
    // The averages of an ear with a refused entry, from what its boxes show now.
    for (const TZovFiler *ear : refusedEars) {
        // Recomputed only when an average writer of this ear is in `kept`, as when the right ear
        // was refused and ZovFilerPTA4R waited. The compute functions clear those writers first,
        // so the new averages replace the requeued ones.
        const bool averagesWait = std::any_of(kept.begin(), kept.end(), [&](const TKeptQueue &queue) {
            const TExamComponents &c = exam.components;
            const bool average = queue.filer == c.ZovFilerPTA4R || queue.filer == c.ZovFilerPTA2R ||
                                 queue.filer == c.ZovFilerPTA4L || queue.filer == c.ZovFilerPTA2L;
            return average && computedFrom(exam, queue.filer, ear);
        });
        if (averagesWait) {
            const QString side = ear == exam.components.ZovFilerR ? QStringLiteral("R") : QStringLiteral("L");
            ComputePta3AndPta2(exam, side);
            ComputePta4(exam, side);
        }
    }
}

// Takes the date signed back out of the visit writer and the box, and queues
// its removal from the record.
void withdrawDateSigned(const TExamSession &exam)
{
    // The box leaves the queue before the removal enters it; otherwise the same call could carry
    // both the date and its deletion. Nothing is sent here: saveVisitTab() calls Update()
    // afterwards.
    TZovFiler &filer = *exam.components.ZovFiler1;
    if (TZovDataControl *box = exam.view.control(kDateSigned)) {
        filer.RemoveChangedControl(box);
    }
    exam.view.setBoxText(kDateSigned, QString());
    filer.AddChange(kExamFile, exam.values.IENS, QStringLiteral(".09"), QString());
}

// Runs after the visit writer's Update(), so a newly entered date has already been filed when
// transmission starts. That is why a failed transmission needs another Update() with an empty .09,
// besides clearing the box.
void signAndTransmit(const TExamSession &exam)
{
    TZovFiler &filer = *exam.components.ZovFiler1;
    const TZovDataControl *patient = exam.view.control(QStringLiteral("ZoveDFN"));
    const QString dfn = patient ? patient->InternalValue() : exam.values.patient.DFN;
    // Unsigned means a text of at most one character, so an empty box or a single space ends the
    // step here.
    if (exam.view.boxText(kDateSigned).size() <= 1) {
        return;
    }
    if (TransmitRecord(exam, exam.values.IEN, dfn)) {
        ShowExamMessage(exam, QStringLiteral("Record sent to JPT."));
        exam.view.LockRecord();
        return;
    }
    ShowExamMessage(exam, QStringLiteral("Problem encountered. Record was NOT sent to JPT."),
                    TMsgKind::Error);
    exam.view.setBoxText(kDateSigned, QString());
    filer.AddChange(kExamFile, exam.values.IENS, QStringLiteral(".09"), QString());
    if (filer.Update()) {
        ShowExamMessage(exam, QStringLiteral("DateSigned Removed"));
    }
    filer.ClearChanges();
}

// The fetch comes first, since TakeVisitType() takes the text and index from what it brought; the
// selection then shows that index. Index 2 stands for a text outside the fixed choices, so the box
// for other text is enabled.
void reloadVisitTab(const TExamSession &exam)
{
    TZovGets &gets = *exam.components.ZovGets1;
    gets.GetAndFillControls();
    TakeVisitType(exam.values, gets);
    if (exam.values.VisitTypeIndex == 2) {
        exam.view.setOtherTextEnabled(true);
    }
    exam.view.selectVisitType(exam.values.VisitTypeIndex);
    exam.view.ShowLookupTexts();
}

// The question about open findings comes first, while the date can still leave the queue. In the
// normal course the exam is then filed, transmitted if signed, and reloaded last, so that the
// boxes also show a date removed after a failed transmission.
void saveVisitTab(const TExamSession &exam)
{
    TZovFiler &filer = *exam.components.ZovFiler1;
    AskBeforeSigning(exam);
    if (filer.Update()) {
        TZovGets &gets = *exam.components.ZovGets1;
        if (!gets.ErrorList().empty()) {
            ShowExamMessage(exam, QStringLiteral("Problem in updating First Page changes!"), TMsgKind::Error);
            gets.DisplayErrors();
            if (TZovDataControl *box = exam.view.control(kDateSigned)) {
                filer.RemoveChangedControl(box);
            }
            exam.view.setBoxText(kDateSigned, QString());
            return;
        }
        signAndTransmit(exam);
        reloadVisitTab(exam);
    } else {
        // On a refusal the date is withdrawn and the rest is sent once more together with the
        // empty .09, so the second call does not carry the signature.
        filer.DisplayErrors();
        withdrawDateSigned(exam);
        ShowExamMessage(exam, QStringLiteral("Error saving entry tab - Date Signed removed!"),
                        TMsgKind::Error);
        filer.Update();
    }
    filer.ClearChanges();
    // Keeps two boxes alike for each ear: the text of eRSRTf goes into eRSRTf2 when they differ,
    // and likewise for L.
    for (const char *ear : {"R", "L"}) {
        const QString pureTones = QStringLiteral("e%1SRTf").arg(QLatin1String(ear));
        const QString speech = pureTones + QLatin1Char('2');
        if (exam.view.boxText(speech) != exam.view.boxText(pureTones)) {
            exam.view.setBoxText(speech, exam.view.boxText(pureTones));
        }
    }
}

void saveAll(const TExamSession &exam)
{
    // Must come before the queues are tested: a value still being typed could otherwise miss this
    // save.
    exam.view.focusActiveTab();
    if (anyEarChanges(exam)) {
        saveEarWriters(exam);
    }
    exam.view.ApplyNoTestRules();
    if (readyToUpdate(exam.components.ZovFiler1)) {
        saveVisitTab(exam);
    }
}

// Runs a step that talks to the server. A broker failure leaves the writers'
// queues as they were: the user is told, and after a lost link offered to
// sign on again, in which case the step runs once more. True when the step
// ran to its end.
bool keepingQueues(const TExamSession &exam, const std::function<void()> &step)
{
    TRPCBroker *broker = exam.components.RPCBroker1;
    if (broker && !broker->Connected() && !OfferSignOnAgain(exam)) {
        return false;
    }
    // Each pass runs the step from its beginning, and this repeats for as long as the link drops
    // and the user signs on again. A step must therefore take its work from the queues and bear
    // being started anew.
    for (;;) {
        try {
            step();
            return true;
        } catch (const EBrokerError &error) {
            // With the link still up, signing on again is not the remedy offered: the error is
            // reported and the step is not repeated.
            if (broker && broker->Connected()) {
                ShowExamMessage(exam,
                                QStringLiteral("The server could not save the changes; they are kept.\r\n") +
                                    error.message(),
                                TMsgKind::Error);
                return false;
            }
            if (!OfferSignOnAgain(exam)) {
                return false;
            }
        }
    }
}

void earAverage(const TExamSession &exam, const QString &ear, TZovFiler *filer, const QString &field,
                const QString &box, const std::string &value)
{
    const QString text = QString::fromStdString(value);
    // Queued as an explicit change because setBoxText() queues nothing. For ear R, ePTA4%1 names
    // the boxes ePTA4R and ePTA4R2, and both get the text.
    filer->AddChange(kExamFile, exam.components.ZovGets1->IENS(), field, text);
    exam.view.setBoxText(box.arg(ear), text);
    exam.view.setBoxText(box.arg(ear) + QLatin1Char('2'), text);
}

// The value that enters the averages at one frequency of one ear.
std::string bestAt(const TExamSession &exam, const QString &ear, int frequency)
{
    // For R at 2000 the row is eR2000, and the boxes read are eR2000i, eR2000r and eR2000f.
    const QString row = QStringLiteral("e%1%2").arg(ear).arg(frequency);
    return BestThreshold(exam.view.boxText(row + QLatin1Char('i')).toStdString(),
                         exam.view.boxText(row + QLatin1Char('r')).toStdString(),
                         exam.view.boxText(row + QLatin1Char('f')).toStdString());
}

bool isRight(const QString &ear)
{
    return ear == QLatin1String("R");
}

} // namespace

void mSaveRClick(const TExamSession &exam)
{
    keepingQueues(exam, [&] { saveEarWriters(exam); });
}

void SaveVisitTab(const TExamSession &exam)
{
    keepingQueues(exam, [&] { saveVisitTab(exam); });
}

// True means that the step ran to its end, not that the server took every value: a refused call
// may leave entries queued, and Save is then enabled again.
bool mSaveClick(const TExamSession &exam)
{
    const bool saved = keepingQueues(exam, [&] { saveAll(exam); });
    exam.view.selectVisitType(exam.values.VisitTypeIndex);
    // Whatever a failure or a refusal left queued can still be saved.
    if (HasUnsavedChanges(exam)) {
        exam.view.EnableSave();
    } else {
        exam.view.DisableSave();
    }
    return saved;
}

bool HasUnsavedChanges(const TExamSession &exam)
{
    if (anyEarChanges(exam)) {
        return true;
    }
    TZovFiler *visit = exam.components.ZovFiler1;
    return visit && visit->HasChanges();
}

void ComputePta4(const TExamSession &exam, const QString &ear)
{
    TZovFiler *filer = isRight(ear) ? exam.components.ZovFilerPTA4R : exam.components.ZovFilerPTA4L;
    // The old average is dropped first, so repeated computing leaves one change in the queue.
    filer->ClearChanges();
    const std::string four = FourFrequencyAverage(bestAt(exam, ear, 1000), bestAt(exam, ear, 2000),
                                                  bestAt(exam, ear, 3000), bestAt(exam, ear, 4000));
    earAverage(exam, ear, filer, isRight(ear) ? QStringLiteral("1.01") : QStringLiteral("1.02"),
               QStringLiteral("ePTA4%1"), four);
}

void ComputePta3AndPta2(const TExamSession &exam, const QString &ear)
{
    TZovFiler *filer = isRight(ear) ? exam.components.ZovFilerPTA2R : exam.components.ZovFilerPTA2L;
    const std::string at500 = bestAt(exam, ear, 500);
    const std::string at1000 = bestAt(exam, ear, 1000);
    const std::string at2000 = bestAt(exam, ear, 2000);
    // One writer carries both averages, so it is cleared once before the first; clearing between
    // them would lose field 1.03 or 1.04.
    filer->ClearChanges();
    earAverage(exam, ear, filer, isRight(ear) ? QStringLiteral("1.03") : QStringLiteral("1.04"),
               QStringLiteral("ePTA3%1"), ThreeFrequencyAverage(at500, at1000, at2000));
    earAverage(exam, ear, filer, isRight(ear) ? QStringLiteral("1.05") : QStringLiteral("1.06"),
               QStringLiteral("ePTA2%1"), TwoFrequencyAverage(at500, at1000, at2000));
}

bool mExitClick(const TExamSession &exam)
{
    if (exam.view.saveEnabled() || HasUnsavedChanges(exam)) {
        // The box starts with Yes, so accepting it as it stands saves. Only the first letter
        // counts, in either case: "yes" and "Y" both save.
        QString answer = QStringLiteral("Yes");
        if (!dialogs().askText(QStringLiteral("Save All Changes"),
                               QStringLiteral("Enter <Y>es to save changes, <N>o to discard"), answer,
                               exam.view.window())) {
            return false;
        }
        const QString choice = answer.left(1).toUpper();
        TExamComponents &c = exam.components;
        if (choice == QLatin1String("Y")) {
            if (!mSaveClick(exam)) {
                return false; // the save did not reach the server: stay with the changes
            }
            c.ZovFiler1->ClearChanges();
        } else if (choice == QLatin1String("N")) {
            for (TZovFiler *filer :
                 {c.ZovFiler1, c.ZovFilerR, c.ZovFilerL, c.ZovFilerA, c.ZovFilerPB, c.ZovFilerPBL}) {
                filer->ClearChanges();
            }
        }
    }
    if (TRPCBroker *broker = exam.components.RPCBroker1) {
        broker->setConnected(false);
    }
    return true;
}

// True needs both a connected broker and the editor's context; a connection alone falls through to
// the message at the end. An exception gives the same message with its reason. The queues are read
// for the wording but not changed, so declining leaves them as they were.
bool OfferSignOnAgain(const TExamSession &exam)
{
    const QString text =
        anyQueued(exam)
            ? QStringLiteral("The connection to the server was lost. The changes not yet saved are "
                             "kept.\r\nSign on again and save them now?")
            : QStringLiteral("The connection to the server was lost.\r\nSign on again now?");
    const TMsgButton answer = dialogs().showMessage(
        {QString(), text, TMsgKind::Confirmation, TMsgButton::Yes | TMsgButton::No, TMsgButton::Yes},
        exam.view.window());
    if (answer != TMsgButton::Yes) {
        return false;
    }
    TRPCBroker *broker = exam.components.RPCBroker1;
    if (!broker) {
        return false;
    }
    try {
        broker->setConnected(true);
        if (broker->Connected() && broker->CreateContext(kEditorOption)) {
            return true;
        }
    } catch (const EBrokerError &error) {
        ShowExamMessage(
            exam, QStringLiteral("Could not sign on again; the changes are kept.\r\n") + error.message(),
            TMsgKind::Error);
        return false;
    }
    ShowExamMessage(exam, QStringLiteral("Could not sign on again; the changes are kept."), TMsgKind::Error);
    return false;
}

void WatchLink(const TExamSession &exam)
{
    TRPCBroker *broker = exam.components.RPCBroker1;
    if (!broker) {
        return;
    }
    // The session is captured by value, since the caller's may be a temporary. The copy still
    // holds references, so the values, components and view must outlive this handler.
    broker->OnKeepAliveFailure = [exam](TRPCBroker &sender, const QString &) {
        if (sender.Connected()) {
            return; // the link is still up: the next call tells
        }
        LinkLost(exam);
    };
}

// With changes queued, a new sign-on leads straight into a save. When the user declines or the
// sign-on fails, Save is enabled, and using it while the link is down makes the offer again
// through keepingQueues().
void LinkLost(const TExamSession &exam)
{
    if (!anyQueued(exam)) {
        OfferSignOnAgain(exam);
    } else if (OfferSignOnAgain(exam)) {
        mSaveClick(exam);
    } else {
        exam.view.EnableSave();
    }
}
