// TZovEdit, the data-aware line edit: validates and queues its value as it
// is left, and after a text set by program.
#pragma once

#include "records/zov_control_properties.h"

#include <QLineEdit>

class TZovEdit : public QLineEdit, public TZovDataControl
{
    Q_OBJECT
    TZOV_CONTROL_PROPERTIES
    TZOV_VALIDATOR_PROPERTY
    TZOV_HELP_PROPERTY

public:
    explicit TZovEdit(QWidget *parent = nullptr);

    using TZovDataControl::Modified;
    using TZovDataControl::setModified;

    QWidget *widget() override { return this; }
    void fillFrom(const TZovFieldObj &field) override;
    bool ValidateValue() override;
    // The text the edit had when it took the focus.
    QString focusEntryText() const { return m_entryText; }

signals:
    // The form's own handlers.
    void entered();
    void exited();

protected:
    void ExitCheck() override;
    void rememberFocusEntry() override { m_entryText = text(); }
    QString typedText() const override { return text(); }
    void restoreTypedText(const QString &typed) override;
    void emitEntered() override { emit entered(); }
    void emitExited() override { emit exited(); }
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void onTextChanged(const QString &text);
    void refuse();

    QString m_entryText;
    bool m_userEdit = false;
    bool m_filling = false;
};
