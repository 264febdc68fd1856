// TZovRadioGroup, a group of radio buttons whose items stand for the
// internal codes of ZovInternalCodes.
#pragma once

#include "records/zov_control_properties.h"

#include <QGroupBox>

class QButtonGroup;
class QRadioButton;
class QVBoxLayout;

class TZovRadioGroup : public QGroupBox, public TZovDataControl
{
    Q_OBJECT
    TZOV_CONTROL_PROPERTIES
    TZOV_VALIDATOR_PROPERTY
    TZOV_HELP_PROPERTY
    Q_PROPERTY(QStringList Items READ Items WRITE setItems)
    Q_PROPERTY(int ItemIndex READ ItemIndex WRITE setItemIndex)
    Q_PROPERTY(QStringList ZovInternalCodes READ ZovInternalCodes WRITE setZovInternalCodes)

public:
    explicit TZovRadioGroup(QWidget *parent = nullptr);

    QStringList Items() const { return m_items; }
    void setItems(const QStringList &captions);
    // -1 when no button is checked.
    int ItemIndex() const;
    void setItemIndex(int index);
    QStringList ZovInternalCodes() const { return m_codes; }
    virtual void setZovInternalCodes(const QStringList &codes) { m_codes = codes; }
    QRadioButton *button(int index) const;

    QWidget *widget() override { return this; }
    void fillFrom(const TZovFieldObj &field) override;
    bool ValidateValue() override;
    bool focusForCorrection() override;

signals:
    void entered();
    void exited();
    // The user chose an item; Modified and ItemIndex already tell the new
    // state. A choice by program (setItemIndex, a fill) never emits it.
    void clicked(int index);

protected:
    void ExitCheck() override;
    void rememberFocusEntry() override { m_entryIndex = ItemIndex(); }
    void emitEntered() override { emit entered(); }
    void emitExited() override { emit exited(); }
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool ownsWidget(const QWidget *widget) const;

    QButtonGroup *m_group;
    QVBoxLayout *m_layout;
    QStringList m_items;
    QStringList m_codes;
    int m_entryIndex = -1;
};
