/*
 * Keeps list rows, the lister's records and the control's field value in step. LoadList and
 * LoadMore fetch pages, user clicks and key moves update the modified state, and ExitCheck turns a
 * changed selection into the values queued on the filer.
 */
#include "records/zov_list_box.h"

#include "records/item_records.h"

#include <QFocusEvent>

TZovListBox::TZovListBox(QWidget *parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::itemClicked, this, &TZovListBox::noteUserSelection);
}

void TZovListBox::setSorted(bool value)
{
    m_sorted = value;
    if (value) {
        setSortingEnabled(true);
        sortItems();
        // Runs after sorting and with m_sorted already set: it does nothing while the flag is off,
        // and the records must take the new row order.
        SyncRecords();
    }
}

void TZovListBox::fillFrom(const TZovFieldObj &field)
{
    if (m_sorted) {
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

void TZovListBox::readPage(bool more)
{
    TZovItemList items;
    // The page is read before clear(), so a failed read leaves the old items.
    if (!readListerPage(more, items)) {
        return;
    }
    if (!more) {
        clear();
    }
    appendItems(*this, items);
}

void TZovListBox::LoadList()
{
    runServerStep([this] { readPage(false); });
}

void TZovListBox::LoadMore()
{
    runServerStep([this] { readPage(true); });
}

TZovRecordPtr TZovListBox::SelectedRecord() const
{
    const QListWidgetItem *item = currentItem();
    // An item can be current without being selected; that counts as no record.
    return item && item->isSelected() ? recordOf(item) : nullptr;
}

void TZovListBox::SyncRecords()
{
    if (m_sorted && ZovLister()) {
        ZovLister()->Records() = recordsOf(*this);
    }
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
