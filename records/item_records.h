// Pick-list items that carry their record, for list widgets and combo boxes.
#pragma once

#include "records/zov_objects.h"

#include <QVariant>

class QComboBox;
class QListWidget;
class QListWidgetItem;

inline constexpr int kRecordRole = Qt::UserRole + 1;

inline QVariant recordVariant(const TZovRecordPtr &record)
{
    return QVariant::fromValue(record);
}
inline TZovRecordPtr recordFromVariant(const QVariant &value)
{
    return value.value<TZovRecordPtr>();
}

TZovRecordPtr recordOf(const QListWidgetItem *item);
// The external .01 value the record holds, or nothing.
QString recordName(const TZovRecordObj &record);
void appendItems(QListWidget &list, const TZovItemList &items);
void appendItems(QComboBox &combo, const TZovItemList &items);
// The records of the items, in item order.
TZovRecords recordsOf(const QListWidget &list);
TZovRecords recordsOf(const QComboBox &combo);
// Sorts a combo box's items by text, as a sorted box keeps them.
void sortItems(QComboBox &combo);
