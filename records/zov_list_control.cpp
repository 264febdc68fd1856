#include "records/zov_list_control.h"

void TZovListControl::setSorted(bool value)
{
    m_sorted = value;
    if (value) {
        sortShownItems();
        SyncRecords();
    }
}

void TZovListControl::LoadList()
{
    runServerStep([this] { readPage(false); });
}

void TZovListControl::LoadMore()
{
    runServerStep([this] { readPage(true); });
}

void TZovListControl::SyncRecords()
{
    if (m_sorted && ZovLister()) {
        ZovLister()->Records() = shownRecords();
    }
}

void TZovListControl::readPage(bool more)
{
    TZovItemList items;
    if (readListerPage(more, items)) {
        showPage(items, more);
    }
}
