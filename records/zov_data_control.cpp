#include "records/zov_data_control.h"

#include "records/records_messages.h"
#include "records/zov_filer.h"
#include "records/zov_gets.h"
#include "records/zov_help.h"
#include "records/zov_validator.h"

#include <QLabel>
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
    if (TZovHelpObj *help = GetHelpObj()) {
        help->Display();
    }
}

void TZovDataControl::finishExit()
{
    if (m_exitRunning) {
        return;
    }
    runExitProcessing();
}

void TZovDataControl::handleFocusIn(Qt::FocusReason reason)
{
    if (m_entered || (isActivationChange(reason) && g_exitDepth > 0)) {
        return;
    }
    enter();
}

void TZovDataControl::handleFocusOut(Qt::FocusReason reason)
{
    if (!m_entered || isActivationChange(reason)) {
        return;
    }
    leave();
}

void TZovDataControl::enter()
{
    m_entered = true;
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
    runExitProcessing();
}

void TZovDataControl::runExitProcessing()
{
    {
        TExitScope scope(m_exitRunning);
        if (m_help && m_help->DisplayPanel()) {
            m_help->DisplayPanel()->clear();
        }
        ExitCheck();
        emitExited();
        takeFocusBackIfRequested();
    }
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
    // The window system need not give the activation back when a box closes.
    if (!widget()->window()->isActiveWindow()) {
        widget()->window()->activateWindow();
    }
    widget()->setFocus(Qt::OtherFocusReason);
}

void TZovDataControl::runExitCheckNow()
{
    bool refocus = false;
    {
        TExitScope scope(m_exitRunning);
        ExitCheck();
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
