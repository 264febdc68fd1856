// TZovMemo, the data-aware memo of a word-processing field.
#pragma once

#include "records/zov_control_properties.h"

#include <QPlainTextEdit>

class TZovMemo : public QPlainTextEdit, public TZovDataControl
{
    Q_OBJECT
    TZOV_CONTROL_PROPERTIES
    TZOV_HELP_PROPERTY
    Q_PROPERTY(Zov::TZovMemoStyle ZovMemoStyle READ ZovMemoStyle WRITE setZovMemoStyle)
    Q_PROPERTY(int MaxLength READ MaxLength WRITE setMaxLength)
    Q_PROPERTY(bool WantReturns READ WantReturns WRITE setWantReturns)

public:
    explicit TZovMemo(QWidget *parent = nullptr);

    TZovMemoStyle ZovMemoStyle() const { return m_style; }
    void setZovMemoStyle(TZovMemoStyle value) { m_style = value; }
    // Most characters the user can type or paste (a line break counts as
    // one); 0 for no limit. A text already longer, as filled, stays whole.
    int MaxLength() const { return m_maxLength; }
    void setMaxLength(int value) { m_maxLength = std::max(0, value); }
    // False: a plain Enter goes to the form instead of starting a line
    // (Ctrl+Enter still starts one).
    bool WantReturns() const { return m_wantReturns; }
    void setWantReturns(bool value) { m_wantReturns = value; }

    QWidget *widget() override { return this; }
    void fillFrom(const TZovFieldObj &field) override;
    bool HasRequiredValue() const override;
    bool isWordProcessing() const override { return true; }
    // The memo's lines; none when it is empty.
    QStringList wordProcessingLines() const override;

signals:
    void entered();
    void exited();

protected:
    void ExitCheck() override;
    void rememberFocusEntry() override {}
    void emitEntered() override { emit entered(); }
    void emitExited() override { emit exited(); }
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    // Characters that may still be added in place of the selection; -1 for
    // no limit.
    int room() const;
    // Inserts what fits of `text` at the cursor.
    void insertWithinLimit(const QString &text);

    TZovMemoStyle m_style = msWrapped;
    int m_maxLength = 0;
    bool m_wantReturns = true;
};

// The memo text of word-processing lines filled as running text: an empty
// (or single-space) line is a paragraph break, other lines join with a
// space unless they start a line or begin with one.
QString wrappedMemoText(const QStringList &lines);
