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

public:
    explicit TZovMemo(QWidget *parent = nullptr);

    TZovMemoStyle ZovMemoStyle() const { return m_style; }
    void setZovMemoStyle(TZovMemoStyle value) { m_style = value; }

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

private:
    TZovMemoStyle m_style = msWrapped;
};

// The memo text of word-processing lines filled as running text: an empty
// (or single-space) line is a paragraph break, other lines join with a
// space unless they start a line or begin with one.
QString wrappedMemoText(const QStringList &lines);
