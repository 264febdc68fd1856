// TZovListBox, the data-aware single-selection list whose items are a
// lister's records.
#pragma once

#include "records/zov_control_properties.h"
#include "records/zov_list_control.h"

#include <QListWidget>

class TZovListBox : public QListWidget, public TZovListControl
{
    Q_OBJECT
    TZOV_CONTROL_PROPERTIES
    TZOV_VALIDATOR_PROPERTY
    TZOV_HELP_PROPERTY
    TZOV_LISTER_PROPERTY
    Q_PROPERTY(bool Sorted READ Sorted WRITE setSorted)

public:
    explicit TZovListBox(QWidget *parent = nullptr);

    QWidget *widget() override { return this; }
    void fillFrom(const TZovFieldObj &field) override;
    TZovRecordPtr SelectedRecord() const override;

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
    void showPage(const TZovItemList &items, bool more) override;
    void sortShownItems() override;
    TZovRecords shownRecords() const override;

private:
    void noteUserSelection() { setModified(currentRow() != m_entryRow); }

    int m_entryRow = -1;
};
