#include "records/zov_filer.h"

#include "broker/rpc_broker.h"
#include "broker/utilities.h"
#include "records/frm_data_problem_list.h"
#include "records/wait_cursor.h"
#include "records/zov_data_control.h"

#include <QWidget>

namespace {

const QString kAddEntry = QStringLiteral("AddEntry");
const QString kEditEntry = QStringLiteral("EditEntry");

QString joinPieces(const QStringList &pieces)
{
    return pieces.join(QLatin1Char('^'));
}

} // namespace

TZovFiler::TZovFiler(QObject *parent) : TZovAccess(parent) {}

TZovFiler::~TZovFiler()
{
    // The window has no owner form when the writer has none.
    if (m_problemWindow && !m_problemWindow->parent()) {
        delete m_problemWindow;
    }
}

void TZovFiler::DetectMode(const QString &iens)
{
    // Add mode, once found, is not turned back by a later entry: a queue of "+1," and "12," goes
    // as ADD in either order.
    if (m_mode == kAddEntry) {
        return;
    }
    m_mode = iens.contains(QLatin1Char('?')) || iens.contains(QLatin1Char('+')) ? kAddEntry : kEditEntry;
}

void TZovFiler::AddProblem(TZovDataControl *control)
{
    const QString name = control->ZovDisplayName();
    m_problems.append({name.isEmpty() ? QStringLiteral("<<<none defined>>") : name, control});
}

void TZovFiler::ClearChanges()
{
    m_changed.clear();
    m_problems.clear();
    m_newIENs.clear();
    m_changes.clear();
}

// The value is copied now and duplicates are not looked for, so the same field added twice is sent
// twice, in that order.
void TZovFiler::AddChange(const QString &file, const QString &iens, const QString &field,
                          const QString &value)
{
    auto change = std::make_unique<TZovFDAObj>();
    change->FileNumber = file;
    change->setIENS(iens);
    change->FieldNumber = field;
    change->Value = value;
    m_changes.push_back(std::move(change));
}

void TZovFiler::RemoveChanges(const QString &iens, const QString &field)
{
    std::erase_if(m_changes, [&](const std::unique_ptr<TZovFDAObj> &change) {
        return change->IENS() == iens && change->FieldNumber == field;
    });
}

// Only the pointer is queued and the value is read in buildChanges, so a control changed twice is
// sent once, with its latest value and at its first position.
void TZovFiler::AddChangedControl(TZovDataControl *control)
{
    if (!m_changed.contains(control)) {
        m_changed.append(control);
    }
}

void TZovFiler::RemoveChangedControl(TZovDataControl *control)
{
    m_changed.removeAll(control);
}

void TZovFiler::DetachControl(TZovDataControl *control)
{
    m_attached.removeAll(control);
    // A control that goes must not be sent or listed afterwards.
    m_changed.removeAll(control);
    m_problems.removeIf([control](const TProblem &p) { return p.second == control; });
    // An open window was given the same pointers by setProblems, so it has to drop this one too.
    if (m_problemWindow) {
        m_problemWindow->forgetControl(control);
    }
}

void TZovFiler::AttachControl(TZovDataControl *control)
{
    if (!m_attached.contains(control)) {
        m_attached.append(control);
    }
}

bool TZovFiler::FindProblems()
{
    m_problems.clear();
    QList<TZovDataControl *> looked;
    for (const auto *list : {&m_changed, &m_attached}) {
        for (TZovDataControl *control : *list) {
            // A control can be both changed and attached; it is checked and listed once, with the
            // changed ones first.
            if (looked.contains(control)) {
                continue;
            }
            looked.append(control);
            if (!control->HasRequiredValue()) {
                AddProblem(control);
            }
        }
    }
    if (!m_problems.isEmpty()) {
        if (m_options.testFlag(foProcessProblemList)) {
            ShowProblems();
        }
        // The result is true whether or not the window was shown; without foProcessProblemList the
        // caller can still use ShowProblems.
        return true;
    }
    if (m_problemWindow) {
        m_problemWindow->close();
    }
    return false;
}

void TZovFiler::ShowProblems()
{
    if (m_problems.isEmpty()) {
        return;
    }
    // The QPointer turns null when the window is destroyed, so a new one is made when needed.
    if (!m_problemWindow) {
        m_problemWindow = new TfrmDataProblemList(qobject_cast<QWidget *>(parent()));
    }
    m_problemWindow->setProblems(m_problems);
    m_problemWindow->show();
    m_problemWindow->raise();
}

void TZovFiler::finishFocusedControl()
{
    auto *form = qobject_cast<QWidget *>(parent());
    if (!form) {
        return;
    }
    // The window remembers its focus widget even while it is inactive, so the control is found
    // also when another window has the activation.
    QWidget *focused = form->window()->focusWidget();
    TZovDataControl *control = focused ? zovControlOf(focused) : nullptr;
    if (control && control->hasExitProcessing()) {
        control->finishExit();
    }
}

bool TZovFiler::HasChanges()
{
    finishFocusedControl();
    return hasQueued();
}

void TZovFiler::buildChanges(TParamRecord &param)
{
    int n = 0;
    for (TZovDataControl *control : std::as_const(m_changed)) {
        ++n;
        const QString number = QString::number(n);
        if (control->isWordProcessing()) {
            // The last piece carries the entry's own number, under which the lines follow: entry 2
            // ends in LMKROOT(2) and its lines are stored as "2,1", "2,2" and so on.
            param.Mult[number] = joinPieces({control->ZovFile(), control->ZovField(), control->IENS(),
                                             QStringLiteral("LMKROOT(%1)").arg(n)});
            QStringList lines = control->wordProcessingLines();
            // An emptied text still sends one blank line, so the entry always has a line "n,1".
            if (lines.isEmpty()) {
                lines << QString();
            }
            for (int i = 0; i < lines.size(); ++i) {
                param.Mult[number + QLatin1Char(',') + QString::number(i + 1)] = lines.at(i);
            }
        } else {
            param.Mult[number] = joinPieces(
                {control->ZovFile(), control->ZovField(), control->IENS(), control->InternalValue()});
        }
        DetectMode(control->IENS());
    }
    for (const auto &change : m_changes) {
        // Skipped before n is raised, so the numbers sent have no gaps, and before DetectMode, so
        // it has no say in the mode.
        if (change->FileNumber.isEmpty()) {
            continue;
        }
        ++n;
        param.Mult[QString::number(n)] =
            joinPieces({change->FileNumber, change->FieldNumber, change->IENS(), change->Value});
        DetectMode(change->IENS());
    }
}

bool TZovFiler::Update()
{
    m_lockText.clear();
    // Finished once here; checking the queue must not run the exit again.
    finishFocusedControl();
    // An empty queue counts as success. With foNotEditable the result is true as well, but no call
    // is made and the queue stays as it is.
    if (!hasQueued() || m_options.testFlag(foNotEditable)) {
        return true;
    }
    clearErrorList();
    CheckBroker();
    TWaitCursor wait;
    m_resultLines.clear();
    m_resultKeys.clear();

    TRPCBroker &broker = *RPCBroker();
    broker.setRemoteProcedure(QStringLiteral("LMK FILER"));
    broker.setRpcVersion(QStringLiteral("1"));
    TParamRecord &changes = broker.Param()[1];
    changes.Kind = TParamType::List;
    // This also sets m_mode through DetectMode, so it must run before the mode and lock parameters
    // are filled.
    buildChanges(changes);
    TParamRecord &mode = broker.Param()[0];
    mode.Kind = TParamType::Literal;
    mode.Value = m_mode == kAddEntry    ? QStringLiteral("ADD")
                 : m_mode == kEditEntry ? QStringLiteral("EDIT")
                                        : QString();
    // The lock is asked for only when editing; in add mode the parameter goes out empty even with
    // ffLock set.
    if (m_mode == kEditEntry && m_flags.testFlag(ffLock)) {
        m_lockText = QStringLiteral("K");
    }
    TParamRecord &lock = broker.Param()[2];
    lock.Kind = TParamType::Literal;
    lock.Value = m_lockText;
    // A line "1,^45" from SpecifyIEN becomes the value 45 under the subscripts IENs and "1,", in
    // the same list as the changes.
    for (const QString &line : std::as_const(m_newIENs)) {
        changes
            .Mult[mSubscript(QStringLiteral("IENs")) + QLatin1Char(',') + mSubscript(Piece(line, "^", 1))] =
            Piece(line, "^", 2);
    }

    broker.Call();
    m_resultLines = zovreply::readDataLines(broker.Results());
    for (const QString &line : std::as_const(m_resultLines)) {
        m_resultKeys << Piece(line, "^", 1);
    }
    LoadErrorsAndHelp(broker);
    const bool accepted = ErrorList().empty();
    // An answer with errors empties the queue too, so values to be sent again must be queued anew.
    ClearChanges();
    return accepted;
}

void TZovFiler::GetNewIEN(const QString &key, QString &ien) const
{
    // Both lists share their index. The key must match the whole first piece, and the first match
    // wins: the line "+1,^45" gives 45 for "+1,".
    const qsizetype at = m_resultKeys.indexOf(key);
    ien = at < 0 ? QString() : Piece(m_resultLines.at(at), "^", 2);
}

void TZovFiler::SpecifyIEN(const QString &iens, const QString &ien)
{
    // Everything up to the first plus sign is dropped: "+1," with 45 is kept as "1,^45". An IENS
    // without a plus is kept whole.
    const qsizetype plus = iens.indexOf(QLatin1Char('+'));
    const QString sequence = plus < 0 ? iens : iens.mid(plus + 1);
    m_newIENs << sequence + QLatin1Char('^') + ien;
}

// A missing broker or an empty argument raises before anything is sent, while any answer other
// than exactly "1" comes back as false.
bool DeleteEntry(TRPCBroker *broker, const QString &fileNumber, const QString &iens)
{
    if (!broker) {
        throw ENoBrokerLink(QStringLiteral("No Broker link associated with the Deleter Call"));
    }
    if (fileNumber.isEmpty() || iens.isEmpty()) {
        throw ENullParam(QStringLiteral("\"Required Parameter\" is null"));
    }
    broker->setRemoteProcedure(QStringLiteral("LMK DELETE ENTRY"));
    TParamRecord &param = broker->Param()[0];
    param.Kind = TParamType::List;
    param.Mult[mSubscript(QStringLiteral("FILE"))] = fileNumber;
    param.Mult[mSubscript(QStringLiteral("IENS"))] = iens;
    return broker->CallToText() == QStringLiteral("1");
}
