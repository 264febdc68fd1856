// TZovListBox, the data-aware single-selection list whose items are a
// lister's records.
#pragma once

#include "records/zov_control_properties.h"

#include <QListWidget>

class TZovListBox : public QListWidget, public TZovDataControl
{
    Q_OBJECT
    TZOV_CONTROL_PROPERTIES
    TZOV_VALIDATOR_PROPERTY
    TZOV_HELP_PROPERTY
    TZOV_LISTER_PROPERTY
    Q_PROPERTY(bool Sorted READ Sorted WRITE setSorted)

public:
    explicit TZovListBox(QWidget *parent = nullptr);

    bool Sorted() const { return m_sorted; }
    virtual void setSorted(bool value);

    QWidget *widget() override { return this; }
    void fillFrom(const TZovFieldObj &field) override;
    bool ValidateValue() override { return validateText(ExternalValue()); }
    // A failed call is shown in the broker's error window; the items stay.
    virtual void LoadList();
    virtual void LoadMore();
    virtual TZovRecordPtr SelectedRecord() const;
    virtual void SyncRecords();

signals:
    void entered();
    void exited();

protected:
    void ExitCheck() override;
    void rememberFocusEntry() override { m_entryRow = currentRow(); }
    void emitEntered() override { emit entered(); }
    void emitExited() override { emit exited(); }
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    // Moving the selection with the keys changes it as a click does.
    void keyPressEvent(QKeyEvent *event) override;

private:
    void readPage(bool more);
    void noteUserSelection() { setModified(currentRow() != m_entryRow); }

    bool m_sorted = false;
    int m_entryRow = -1;
};
