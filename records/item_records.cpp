/*
 * Moves lister items into widgets and reads their records back out of the item data. List widgets
 * keep the record under kRecordRole and combo boxes under their default user data role, so an item
 * must be written and read by the pair for its widget.
 */
#include "records/item_records.h"

#include <QComboBox>
#include <QListWidget>

TZovRecordPtr recordOf(const QListWidgetItem *item)
{
    return item ? recordFromVariant(item->data(kRecordRole)) : nullptr;
}

QString recordName(const TZovRecordObj &record)
{
    const TZovFieldObj *name = record.GetField(QStringLiteral(".01"));
    return name ? name->External : QString();
}

void appendItems(QListWidget &list, const TZovItemList &items)
{
    for (const TZovListItem &entry : items) {
        auto *item = new QListWidgetItem(entry.text);
        item->setData(kRecordRole, recordVariant(entry.record));
        list.addItem(item);
    }
}

void appendItems(QComboBox &combo, const TZovItemList &items)
{
    for (const TZovListItem &entry : items) {
        combo.addItem(entry.text, recordVariant(entry.record));
    }
}

TZovRecords recordsOf(const QListWidget &list)
{
    TZovRecords records;
    for (int i = 0; i < list.count(); ++i) {
        // An item without a record is skipped, so an index into the result may differ from the
        // row.
        if (TZovRecordPtr record = recordOf(list.item(i))) {
            records.add(record);
        }
    }
    return records;
}

TZovRecords recordsOf(const QComboBox &combo)
{
    TZovRecords records;
    for (int i = 0; i < combo.count(); ++i) {
        if (TZovRecordPtr record = recordFromVariant(combo.itemData(i))) {
            records.add(record);
        }
    }
    return records;
}

void sortItems(QComboBox &combo)
{
    // Sorting the model moves a row with its data, so text and record stay paired.
    combo.model()->sort(0);
}
