/*
 * Edits a word-processing field as plain text with an optional length limit. fillFrom turns the
 * stored lines into text, one for one or as wrapped paragraphs, and wordProcessingLines splits the
 * text again at its line breaks. On leaving, ExitCheck either restores a required text that was
 * emptied or queues a change on the filer. Each change of text, by the user or by a fill, sets
 * Modified.
 */
#include "records/zov_memo.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QMimeData>

QString wrappedMemoText(const QStringList &lines)
{
    QString text;
    QString previous;
    for (const QString &line : lines) {
        if (line.isEmpty() || line == QStringLiteral(" ")) {
            // A blank line after text adds two breaks and a repeat of it only one: "a", "b", "",
            // "c" gives "a b", an empty line, then "c". An empty first line equals the initial
            // previous, so it adds one.
            text += line != previous ? QStringLiteral("\n\n") : QStringLiteral("\n");
        } else {
            const bool startsLine = text.isEmpty() || text.endsWith(QLatin1Char('\n'));
            if (!startsLine && !line.startsWith(QLatin1Char(' '))) {
                text += QLatin1Char(' ');
            }
            text += line;
        }
        previous = line;
    }
    return text;
}

TZovMemo::TZovMemo(QWidget *parent) : QPlainTextEdit(parent)
{
    // Tab moves between the boxes of a form.
    setTabChangesFocus(true);
    connect(this, &QPlainTextEdit::textChanged, this, [this] { setModified(true); });
}

void TZovMemo::fillFrom(const TZovFieldObj &field)
{
    SetIENS(field.IENS());
    clear();
    setPlainText(m_style == msByLines ? field.WPText.join(QLatin1Char('\n')) : wrappedMemoText(field.WPText));
}

bool TZovMemo::HasRequiredValue() const
{
    return !(ZovRequired() && toPlainText().isEmpty());
}

QStringList TZovMemo::wordProcessingLines() const
{
    const QString text = toPlainText();
    // Splitting an empty text would give one empty line, so that case is answered apart.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void TZovMemo::ExitCheck()
{
    const TZovFieldObj *stored = ZovGets() ? ZovGets()->GetField(ZovField()) : nullptr;
    if (stored && !stored->WPText.isEmpty() && toPlainText().isEmpty() && ZovRequired()) {
        warnCancelOnly(QStringLiteral("Text is Required"));
        setModified(false);
        fillFrom(*stored);
        // Refilling fires textChanged, which sets Modified again, so it must be reset after the
        // fill; otherwise the restored text would pass for a user's change.
        setModified(false);
        return;
    }
    if (ZovCtrlOptions().testFlag(coValOnExit) && Modified() && ZovFiler()) {
        queueOnFiler();
    }
}

int TZovMemo::room() const
{
    if (m_maxLength == 0) {
        return -1;
    }
    const QTextCursor cursor = textCursor();
    const int selected = cursor.selectionEnd() - cursor.selectionStart();
    // Selected characters will be replaced, so they do not count: limit 10, 8 characters with 3
    // selected leaves 10 - (8 - 3) = 5. A filled text beyond the limit gives 0, not a negative
    // number that would read as unlimited.
    return std::max(0, m_maxLength - (static_cast<int>(toPlainText().size()) - selected));
}

void TZovMemo::insertWithinLimit(const QString &text)
{
    const int left = room();
    textCursor().insertText(left < 0 ? text : text.left(left));
    ensureCursorVisible();
}

void TZovMemo::keyPressEvent(QKeyEvent *event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && !m_wantReturns && !(event->modifiers() & Qt::ControlModifier)) {
        // Left to the form, as for any box that does not take Enter.
        event->ignore();
        return;
    }
    if (enter && (event->modifiers() & Qt::ControlModifier)) {
        insertWithinLimit(QStringLiteral("\n"));
        return;
    }
    // Under a limit, printable keys and Enter are inserted here so that they can be cut to fit;
    // Backspace, arrows and the like still reach the base class.
    if (m_maxLength > 0 && (enter || (!event->text().isEmpty() && event->text().at(0).isPrint()))) {
        insertWithinLimit(enter ? QStringLiteral("\n") : event->text());
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void TZovMemo::insertFromMimeData(const QMimeData *source)
{
    if (m_maxLength > 0 && source->hasText()) {
        insertWithinLimit(source->text());
        return;
    }
    QPlainTextEdit::insertFromMimeData(source);
}

void TZovMemo::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    handleFocusIn(event->reason());
}

void TZovMemo::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    handleFocusOut(event->reason());
}
