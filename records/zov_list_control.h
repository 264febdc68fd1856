// TZovListControl, the list API of the data-aware controls whose items are a
// lister's records (the combo box and the list box): loading pages, the
// selected record, and a sorted control's order kept in the lister.
#pragma once

#include "records/zov_data_control.h"

class TZovListControl : public TZovDataControl
{
public:
    bool Sorted() const { return m_sorted; }
    // Sorting the items also reorders the lister's records.
    virtual void setSorted(bool value);

    bool ValidateValue() override { return validateText(ExternalValue()); }
    // A failed call is shown in the broker's error window; the items stay.
    virtual void LoadList();
    virtual void LoadMore();
    virtual TZovRecordPtr SelectedRecord() const = 0;
    // A sorted control's item order becomes the lister's record order.
    virtual void SyncRecords();

protected:
    // The lister's first or next page as the items; a failed call raises.
    void readPage(bool more);
    // The page's items in place of the shown ones, or after them.
    virtual void showPage(const TZovItemList &items, bool more) = 0;
    virtual void sortShownItems() = 0;
    // The records of the items, in item order.
    virtual TZovRecords shownRecords() const = 0;

private:
    bool m_sorted = false;
};
