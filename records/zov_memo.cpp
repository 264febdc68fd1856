#include "records/zov_memo.h"

#include <QFocusEvent>

QString wrappedMemoText(const QStringList &lines)
{
    QString text;
    QString previous;
    for (const QString &line : lines) {
        if (line.isEmpty() || line == QStringLiteral(" ")) {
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
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void TZovMemo::ExitCheck()
{
    const TZovFieldObj *stored = ZovGets() ? ZovGets()->GetField(ZovField()) : nullptr;
    if (stored && !stored->WPText.isEmpty() && toPlainText().isEmpty() && ZovRequired()) {
        warnCancelOnly(QStringLiteral("Text is Required"));
        setModified(false);
        fillFrom(*stored);
        setModified(false);
        return;
    }
    if (ZovCtrlOptions().testFlag(coValOnExit) && Modified() && ZovFiler()) {
        queueOnFiler();
    }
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
