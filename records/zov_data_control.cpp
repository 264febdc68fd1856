#include "records/zov_data_control.h"

#include "records/records_messages.h"
#include "records/zov_filer.h"
#include "records/zov_gets.h"
#include "records/zov_help.h"
#include "records/zov_validator.h"

#include "broker/windows/err_msg.h"

#include <QLabel>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>
#include <QWidget>

namespace {

// Focus changes that are not a move between controls: the window losing or
// regaining activation (also to the message box an exit shows), a popup.
bool isActivationChange(Qt::FocusReason reason)
{
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason ||
           reason == Qt::MenuBarFocusReason;
}

// Exit processing in progress anywhere; while it runs, activation changes
// (its message boxes) are nobody's entry.
int g_exitDepth = 0;

// A refused control whose page was hidden by the move away: until it has
// its page and the focus back, no control is entered or left.
const TZovDataControl *g_pendingFocusBack = nullptr;

class TExitScope
{
public:
    explicit TExitScope(bool &running) : m_running(running)
    {
        m_running = true;
        ++g_exitDepth;
    }
    ~TExitScope()
    {
        --g_exitDepth;
        m_running = false;
    }
    TExitScope(const TExitScope &) = delete;
    TExitScope &operator=(const TExitScope &) = delete;

private:
    bool &m_running;
};

} // namespace

TZovDataControl::~TZovDataControl()
{
    if (g_pendingFocusBack == this) {
        g_pendingFocusBack = nullptr;
    }
    if (m_gets) {
        m_gets->RemoveControl(this, m_zovField);
    }
    if (m_filer) {
        m_filer->DetachControl(this);
    }
}

void TZovDataControl::setZovGets(TZovGets *gets)
{
    if (m_gets == gets) {
        return;
    }
    if (m_gets) {
        m_gets->RemoveControl(this, m_zovField);
    }
    m_gets = gets;
    if (gets) {
        m_zovFile = gets->FileNumber();
        gets->AddControl(this, m_zovField);
    }
}

void TZovDataControl::setZovField(const QString &value)
{
    if (m_gets && value != m_zovField) {
        m_gets->RemoveControl(this, m_zovField);
        m_zovField = value;
        m_gets->AddControl(this, m_zovField);
        return;
    }
    m_zovField = value;
}

void TZovDataControl::setZovFiler(TZovFiler *filer)
{
    if (m_filer == filer) {
        return;
    }
    if (m_filer) {
        m_filer->DetachControl(this);
    }
    m_filer = filer;
    if (filer) {
        filer->AttachControl(this);
    }
}

void TZovDataControl::SetIENS(const QString &iens)
{
    m_iens = normalizeIENS(iens);
}

void TZovDataControl::setFieldHelp(std::unique_ptr<TZovHelpObj> help)
{
    m_fieldHelp = std::move(help);
}

bool TZovDataControl::HasRequiredValue() const
{
    return !(m_required && m_internal.isEmpty());
}

bool TZovDataControl::focusForCorrection()
{
    QWidget *w = widget();
    if (!w->isVisible() || !w->isEnabled() || w->focusPolicy() == Qt::NoFocus) {
        return false;
    }
    w->window()->activateWindow();
    w->setFocus(Qt::OtherFocusReason);
    return true;
}

TZovHelpObj *TZovDataControl::GetHelpObj()
{
    if (!m_fieldHelp && m_help) {
        m_help->setFileNumber(m_zovFile);
        m_help->setFieldNumber(m_zovField);
        m_fieldHelp = m_help->GetHelp();
    }
    return m_fieldHelp.get();
}

void TZovDataControl::ShowFieldHelp()
{
    TZovHelpObj *help = nullptr;
    // The help is fetched from a key or menu handler: a lost link is shown.
    runServerStep([this, &help] { help = GetHelpObj(); });
    if (help) {
        help->Display();
    }
}

void TZovDataControl::finishExit()
{
    if (m_exitRunning || isFinished()) {
        return;
    }
    if (runExitProcessing(false)) {
        // Dealt with: the same value is not checked or queued again.
        m_finished = true;
        m_finishedText = typedText();
        rememberFocusEntry();
        m_modified = false;
    }
}

bool TZovDataControl::isFinished() const
{
    // The lookup combo marks itself modified only as it is left: its text
    // tells whether the user typed anything since.
    return m_finished && !m_modified && typedText() == m_finishedText;
}

void TZovDataControl::refuseAndFocusBack()
{
    if (m_exitRunning) {
        m_focusBack = true;
        return;
    }
    showOwnPages();
    takeFocus();
}

bool TZovDataControl::runServerStep(const std::function<void()> &step)
{
    const QString typed = typedText();
    if (RunGuarded(step)) {
        return true;
    }
    restoreTypedText(typed);
    return false;
}

void TZovDataControl::handleFocusIn(Qt::FocusReason reason)
{
    if (m_entered || g_pendingFocusBack || (isActivationChange(reason) && g_exitDepth > 0)) {
        return;
    }
    enter();
}

void TZovDataControl::handleFocusOut(Qt::FocusReason reason)
{
    if (!m_entered || g_pendingFocusBack || isActivationChange(reason)) {
        return;
    }
    leave();
}

void TZovDataControl::enter()
{
    m_entered = true;
    m_finished = false;
    rememberFocusEntry();
    m_modified = false;
    if (m_fieldHelp && m_help) {
        m_help->ShowFirstLine(m_fieldHelp.get());
    }
    emitEntered();
}

void TZovDataControl::leave()
{
    m_entered = false;
    const bool finished = isFinished();
    m_finished = false;
    if (finished) {
        // The writer has already finished this value.
        if (m_help && m_help->DisplayPanel()) {
            m_help->DisplayPanel()->clear();
        }
        return;
    }
    runExitProcessing(true);
}

bool TZovDataControl::runExitProcessing(bool guarded)
{
    TExitScope scope(m_exitRunning);
    if (m_help && m_help->DisplayPanel()) {
        m_help->DisplayPanel()->clear();
    }
    if (!guarded) {
        try {
            ExitCheck();
            emitExited();
        } catch (...) {
            m_focusBack = false;
            throw;
        }
        takeFocusBackIfRequested();
        return true;
    }
    if (!runServerStep([this] { ExitCheck(); })) {
        // The exit did not complete: the box keeps the typed value and the focus.
        m_focusBack = true;
        takeFocusBackIfRequested();
        return false;
    }
    RunGuarded([this] { emitExited(); });
    takeFocusBackIfRequested();
    return true;
}

void TZovDataControl::takeFocusBackIfRequested()
{
    if (!m_focusBack) {
        return;
    }
    m_focusBack = false;
    // Still inside the exit: the control the user moved to is neither
    // entered nor left, and this one stays entered with its entry state.
    m_entered = true;
    takeFocus();
    if (widget()->isVisible() || g_pendingFocusBack) {
        return;
    }
    // Its page is being hidden (another tab was chosen): once that switch
    // is over, this page comes back with the focus.
    g_pendingFocusBack = this;
    QTimer::singleShot(0, widget(), [this] {
        showOwnPages();
        takeFocus();
        g_pendingFocusBack = nullptr;
    });
}

void TZovDataControl::takeFocus()
{
    // The window system need not give the activation back when a box closes.
    if (!widget()->window()->isActiveWindow()) {
        widget()->window()->activateWindow();
    }
    widget()->setFocus(Qt::OtherFocusReason);
}

void TZovDataControl::showOwnPages()
{
    QWidget *child = widget();
    for (QWidget *parent = child->parentWidget(); parent && !child->isWindow();
         child = parent, parent = parent->parentWidget()) {
        auto *stack = qobject_cast<QStackedWidget *>(parent);
        if (!stack || stack->currentWidget() == child) {
            continue;
        }
        // A tab widget's own stack follows its tab bar.
        if (auto *tabs = qobject_cast<QTabWidget *>(stack->parentWidget())) {
            tabs->setCurrentWidget(child);
        } else {
            stack->setCurrentWidget(child);
        }
    }
}

void TZovDataControl::runExitCheckNow()
{
    bool refocus = false;
    {
        TExitScope scope(m_exitRunning);
        runServerStep([this] { ExitCheck(); });
        refocus = m_focusBack;
        m_focusBack = false;
    }
    // Outside a focus change the move back is an ordinary one.
    if (refocus && !widget()->hasFocus()) {
        widget()->setFocus(Qt::OtherFocusReason);
    }
}

bool TZovDataControl::validateText(const QString &value)
{
    if (!m_validator) {
        return false;
    }
    m_validator->SetValues(m_zovFile, m_iens, m_zovField, value);
    if (!m_validator->Validate()) {
        return false;
    }
    m_internal = m_validator->ResultList().value(0);
    m_external = m_validator->ResultList().value(1);
    return true;
}

void TZovDataControl::warnCancelOnly(const QString &text)
{
    showRecordsMessage(text, TMsgKind::Warning, TMsgButton::Cancel);
}

QString TZovDataControl::forDisplayName() const
{
    return m_displayName.isEmpty() ? QString() : QStringLiteral(" for ") + m_displayName;
}

void TZovDataControl::setFilledValues(const QString &internal, const QString &external)
{
    m_internal = internal;
    m_filledInternal = internal;
    m_external = external;
    m_filledExternal = external;
}

void TZovDataControl::queueOnFiler()
{
    if (m_filer) {
        m_filer->AddChangedControl(this);
    }
}

bool TZovDataControl::readListerPage(bool more, TZovItemList &items)
{
    if (!m_lister) {
        return false;
    }
    if (more) {
        m_lister->GetMore(&items);
    } else {
        m_lister->GetList(&items);
    }
    return true;
}

int TZovDataControl::listerRow(const QString &ien) const
{
    return m_lister ? m_lister->Records().indexOf(ien) : -1;
}

TZovDataControl *zovControlOf(QWidget *widget)
{
    // A radio button or a combo box's edit belongs to the control around it.
    for (int depth = 0; widget && depth < 3; ++depth, widget = widget->parentWidget()) {
        if (auto *control = dynamic_cast<TZovDataControl *>(widget)) {
            return control;
        }
    }
    return nullptr;
}
