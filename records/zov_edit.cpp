/*
 * Checks a line edit's text when it is left or set by program, then either queues it on the writer
 * or puts the old text back. ExitCheck works against m_entryText, taken on focus entry, and asks
 * the server through ValidateValue. Two flags tell onTextChanged where a change came from, so
 * fills and restores start no check.
 */
#include "records/zov_edit.h"

#include "records/zov_objects.h"

#include <QFocusEvent>

namespace {

const QString kDeletionMark = QStringLiteral("@");

} // namespace

TZovEdit::TZovEdit(QWidget *parent) : QLineEdit(parent)
{
    // textEdited comes before textChanged for what the user typed, so a
    // change without it is a text set by program.
    connect(this, &QLineEdit::textEdited, this, [this] { m_userEdit = true; });
    connect(this, &QLineEdit::textChanged, this, &TZovEdit::onTextChanged);
}

void TZovEdit::fillFrom(const TZovFieldObj &field)
{
    SetIENS(field.IENS());
    m_filling = true;
    setText(field.External);
    m_filling = false;
    // text() can be shorter than External, since setText cuts to the edit's maximum length.
    setFilledValues(field.Internal, text());
}

bool TZovEdit::ValidateValue()
{
    return validateText(text());
}

void TZovEdit::restoreTypedText(const QString &typed)
{
    if (text() == typed) {
        return;
    }
    // Without the flag, a restore outside an exit would run ExitCheck again.
    m_filling = true;
    setText(typed);
    m_filling = false;
}

void TZovEdit::onTextChanged(const QString &value)
{
    const bool byProgram = !m_userEdit;
    m_userEdit = false;
    setModified(value != m_entryText);
    // A reader's fill is the stored value, not an entry to check and queue.
    if (byProgram && !m_filling && !isExitRunning()) {
        runExitCheckNow();
    }
}

void TZovEdit::ExitCheck()
{
    if (!ZovCtrlOptions().testFlag(coValOnExit) || !Modified() || !ZovValidator() || !ZovFiler()) {
        return;
    }
    const QString value = text();
    // The deletion mark counts as empty here. An edit that was already empty on entry goes on to
    // the validator instead.
    if ((value.isEmpty() || value == kDeletionMark) && ZovRequired() && !m_entryText.isEmpty()) {
        warnCancelOnly(QStringLiteral("A value") + forDisplayName() + QStringLiteral(" is required"));
        refuse();
        return;
    }
    if (ValidateValue()) {
        setText(ExternalValue());
        queueOnFiler();
        return;
    }
    if (!ZovValidator()->ErrorList().empty()) {
        ZovValidator()->DisplayErrors();
    }
    refuse();
}

void TZovEdit::refuse()
{
    setText(m_entryText);
    // setText signals nothing when the entry text is already shown, so the flag is cleared
    // explicitly.
    setModified(false);
    requestFocusBack();
}

void TZovEdit::focusInEvent(QFocusEvent *event)
{
    QLineEdit::focusInEvent(event);
    handleFocusIn(event->reason());
}

void TZovEdit::focusOutEvent(QFocusEvent *event)
{
    QLineEdit::focusOutEvent(event);
    handleFocusOut(event->reason());
}
