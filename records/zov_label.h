// TZovLabel, a label that shows a field's external value.
#pragma once

#include "records/zov_control_properties.h"

#include <QLabel>

// Display-only control: the focus hooks are empty, and hasExitProcessing and focusForCorrection
// answer false.
class TZovLabel : public QLabel, public TZovDataControl
{
    Q_OBJECT
    TZOV_CONTROL_PROPERTIES
    TZOV_VALIDATOR_PROPERTY

public:
    explicit TZovLabel(QWidget *parent = nullptr) : QLabel(parent) {}

    QWidget *widget() override { return this; }
    void fillFrom(const TZovFieldObj &field) override;
    // Checks the text on show, so a later setText counts even without fillFrom.
    bool ValidateValue() override { return validateText(text()); }
    bool hasExitProcessing() const override { return false; }
    bool focusForCorrection() override { return false; }

protected:
    void rememberFocusEntry() override {}
    void emitEntered() override {}
    void emitExited() override {}
};
