#include "records/zov_list_box.h"

#include "records/item_records.h"

#include <QFocusEvent>

TZovListBox::TZovListBox(QWidget *parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::itemClicked, this, &TZovListBox::noteUserSelection);
}

void TZovListBox::sortShownItems()
{
    setSortingEnabled(true);
    sortItems();
}

TZovRecords TZovListBox::shownRecords() const
{
    return recordsOf(*this);
}

void TZovListBox::fillFrom(const TZovFieldObj &field)
{
    if (Sorted()) {
        SyncRecords();
    }
    SetIENS(field.IENS());
    const int row = listerRow(field.Internal);
    setCurrentRow(row);
    if (row < 0) {
        clearSelection();
    }
    setFilledValues(field.Internal, field.External);
}

void TZovListBox::showPage(const TZovItemList &items, bool more)
{
    if (!more) {
        clear();
    }
    appendItems(*this, items);
}

TZovRecordPtr TZovListBox::SelectedRecord() const
{
    const QListWidgetItem *item = currentItem();
    // An item can be current without being selected; that counts as no record.
    return item && item->isSelected() ? recordOf(item) : nullptr;
}

void TZovListBox::ExitCheck()
{
    if (!ZovCtrlOptions().testFlag(coValOnExit) || !Modified() || !ZovFiler()) {
        return;
    }
    if (const TZovRecordPtr record = SelectedRecord()) {
        setInternalValue(record->IEN);
        setExternalValue(recordName(*record));
    } else {
        setInternalValue(QString());
        setExternalValue(QString());
    }
    queueOnFiler();
}

void TZovListBox::keyPressEvent(QKeyEvent *event)
{
    // The base class moves the row first; a key that leaves it in place does not touch the
    // modified state.
    const int before = currentRow();
    QListWidget::keyPressEvent(event);
    if (currentRow() != before) {
        noteUserSelection();
    }
}

void TZovListBox::focusInEvent(QFocusEvent *event)
{
    QListWidget::focusInEvent(event);
    handleFocusIn(event->reason());
}

void TZovListBox::focusOutEvent(QFocusEvent *event)
{
    QListWidget::focusOutEvent(event);
    handleFocusOut(event->reason());
}
