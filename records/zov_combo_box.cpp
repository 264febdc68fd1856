/*
 * Shows a lister's records in a combo box and turns the user's choice into a value for the filer.
 * Changes of index or text pass through a rule that sets Modified, which m_settingText suspends
 * during fills. On leaving, ExitCheck matches the text to an item and either queues its IEN or
 * refuses the entry. The look-up box replaces that rule: it searches the server when the list
 * opens, on Enter or on leaving, sets Modified by comparing IENs, then runs the same exit check.
 * Its listings change the lister's partial value or screen for one call and put them back.
 */
#include "records/zov_combo_box.h"

#include "records/item_records.h"
#include "records/records_messages.h"
#include "records/zov_finder.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

namespace {

const QString kDeletionMark = QStringLiteral("@");

// Sets a flag for the length of a scope.
class TFlagScope
{
public:
    // The old value is saved so that scopes can nest: an inner scope ending inside an outer one
    // puts back true.
    explicit TFlagScope(bool &flag) : m_flag(flag), m_old(flag) { m_flag = true; }
    ~TFlagScope() { m_flag = m_old; }
    TFlagScope(const TFlagScope &) = delete;
    TFlagScope &operator=(const TFlagScope &) = delete;

private:
    bool &m_flag;
    bool m_old;
};

} // namespace

TZovComboBox::TZovComboBox(QWidget *parent, TComboStyle style) : QComboBox(parent)
{
    setEditable(style == csDropDown);
    // Enter must not add what was typed as a new item.
    setInsertPolicy(QComboBox::NoInsert);
    if (isEditable()) {
        // What the user types is no longer the selected item.
        connect(lineEdit(), &QLineEdit::textEdited, this, [this](const QString &typed) {
            // textEdited comes from typing, not from setText(). The deselection runs with the rule
            // suspended, so onTextChanged is called afterwards to judge the result.
            if (currentIndex() >= 0 && itemText(currentIndex()) != typed) {
                selectKeepingText(-1);
            }
            onTextChanged();
        });
        setCompleter(nullptr);
    }
    connect(this, &QComboBox::currentIndexChanged, this, &TZovComboBox::onTextChanged);
    connect(this, &QComboBox::editTextChanged, this, &TZovComboBox::onTextChanged);
    connect(this, &QComboBox::currentIndexChanged, this, &TZovComboBox::noteIndexChange);
    connect(this, &QComboBox::activated, this, &TZovComboBox::noteActivated);
}

// Moving from row 2 to row 5 leaves 2 as the row before and 5 as the current one. The zero timer
// drops the flag once the event loop runs again, so a change by program is not taken for part of a
// later click.
void TZovComboBox::noteIndexChange(int index)
{
    m_indexBeforeChange = m_currentIndex;
    m_currentIndex = index;
    if (!m_changeInThisEvent) {
        m_changeInThisEvent = true;
        QTimer::singleShot(0, this, [this] { m_changeInThisEvent = false; });
    }
}

void TZovComboBox::noteActivated(int index)
{
    // Qt activates also when the user picks the item already selected, and
    // a change by program is never followed by an activation.
    const bool changed = m_changeInThisEvent && index != m_indexBeforeChange;
    // Cleared at once, so one change gives at most one signal. Picking row 5 when it is already
    // selected changes no index, so the flag is down and nothing is emitted.
    m_changeInThisEvent = false;
    if (changed && itemText(index) != TZovComboBoxLookUp::kMoreItem) {
        emit userCodeChanged(index);
    }
}

void TZovComboBox::restoreTypedText(const QString &typed)
{
    TFlagScope scope(m_settingText);
    setText(typed);
}

void TZovComboBox::sortShownItems()
{
    sortItems(*this);
}

TZovRecords TZovComboBox::shownRecords() const
{
    return recordsOf(*this);
}

void TZovComboBox::setText(const QString &value)
{
    if (isEditable()) {
        setEditText(value);
    } else {
        // A text that no item has gives -1 and clears the selection. The editable case above
        // leaves the selected row alone.
        setCurrentIndex(findText(value, Qt::MatchExactly));
    }
}

void TZovComboBox::onTextChanged()
{
    if (m_settingText || !m_textChangeRule) {
        return;
    }
    // Worked out anew each time, so Modified can fall back to false. If row 2 was selected on
    // entry, typing deselects it, and -1 against 2 keeps Modified true even when the old text is
    // typed again, until the row is reselected.
    bool modified = currentIndex() != m_entryIndex;
    if (!modified && text().isEmpty()) {
        modified = true;
    }
    if (!modified && text() == kDeletionMark) {
        modified = true;
        // Without the guard, emptying the box would re-enter this method through its own signal.
        TFlagScope scope(m_settingText);
        setText(QString());
    }
    if (!modified && text() != ExternalValue()) {
        modified = true;
    }
    setModified(modified);
}

void TZovComboBox::selectKeepingText(int index)
{
    TFlagScope scope(m_settingText);
    if (!isEditable()) {
        setCurrentIndex(index);
        return;
    }
    // Qt clears the edit line when the index becomes -1, so text and caret are saved and put back.
    // For a real row they are not: the line then shows that item's text.
    const QString typed = lineEdit()->text();
    const int caret = lineEdit()->cursorPosition();
    setCurrentIndex(index);
    if (index < 0) {
        lineEdit()->setText(typed);
        lineEdit()->setCursorPosition(caret);
    }
}

void TZovComboBox::selectMatchingItem()
{
    if (currentIndex() < 0) {
        const int match = findText(text(), Qt::MatchExactly);
        if (match >= 0) {
            setCurrentIndex(match);
        }
    }
}

void TZovComboBox::putCaretAtEnd()
{
    if (isEditable()) {
        lineEdit()->end(false);
    }
}

void TZovComboBox::setItems(const TZovItemList &items)
{
    {
        // Clearing and refilling move the index and text, and the guard keeps that from setting
        // Modified.
        TFlagScope scope(m_settingText);
        clear();
        appendItems(*this, items);
        if (Sorted()) {
            sortItems(*this);
        }
    }
}

void TZovComboBox::fillFrom(const TZovFieldObj &field)
{
    // The lister's row is used below as an item index, so a sorted box must first bring the two
    // into step.
    if (Sorted()) {
        SyncRecords();
    }
    SetIENS(field.IENS());
    setCurrentIndex(listerRow(field.Internal));
    setFilledValues(field.Internal, field.External);
}

void TZovComboBox::showPage(const TZovItemList &items, bool more)
{
    if (more) {
        TFlagScope scope(m_settingText);
        appendItems(*this, items);
    } else {
        setItems(items);
    }
}

TZovRecordPtr TZovComboBox::SelectedRecord() const
{
    return currentIndex() < 0 ? nullptr : recordFromVariant(itemData(currentIndex()));
}

void TZovComboBox::refuse(const QString &warning)
{
    warnCancelOnly(warning);
    {
        TFlagScope scope(m_settingText);
        setText(ExternalValue());
    }
    // With Modified false, leaving again without a further change passes ExitCheck at its first
    // test, so the warning is not repeated.
    setModified(false);
    requestFocusBack();
}

void TZovComboBox::ExitCheck()
{
    if (!ZovCtrlOptions().testFlag(coValOnExit) || !ZovFiler() || !Modified()) {
        return;
    }
    if (currentIndex() >= 0 || !text().isEmpty()) {
        // A full item text typed by hand selects its item here. A part such as "SMI" equals no
        // item, leaves no record and is refused.
        selectMatchingItem();
        const TZovRecordPtr record = SelectedRecord();
        if (!record) {
            refuse(QStringLiteral("Selection") + forDisplayName() + QStringLiteral(" is invalid"));
            return;
        }
        setInternalValue(record->IEN);
        setExternalValue(recordName(*record));
        queueOnFiler();
        return;
    }
    // Reached with no row and no text. With no stored value there is nothing to delete, and a
    // required value may not be deleted, so both are refused.
    if (InternalValue().isEmpty() || ZovRequired()) {
        refuse(QStringLiteral("A selection") + forDisplayName() + QStringLiteral(" is required"));
        return;
    }
    // An emptied optional box deletes the stored value.
    setInternalValue(QString());
    queueOnFiler();
}

void TZovComboBox::focusInEvent(QFocusEvent *event)
{
    QComboBox::focusInEvent(event);
    handleFocusIn(event->reason());
}

void TZovComboBox::focusOutEvent(QFocusEvent *event)
{
    QComboBox::focusOutEvent(event);
    handleFocusOut(event->reason());
}

const QString TZovComboBoxLookUp::kMoreItem = QStringLiteral(" <<< More >>> ");

TZovComboBoxLookUp::TZovComboBoxLookUp(QWidget *parent) : TZovComboBox(parent, csDropDown)
{
    // Modified is set by itemClick and ExitCheck instead. The base connected noteActivated first,
    // so userCodeChanged goes out before itemClick runs.
    m_textChangeRule = false;
    connect(this, &QComboBox::activated, this, &TZovComboBoxLookUp::itemClick);
}

bool TZovComboBoxLookUp::CanLookUp() const
{
    return ZovLister() && isEditable();
}

QString TZovComboBoxLookUp::GetSelectedIEN() const
{
    const TZovRecordPtr record = SelectedRecord();
    return record ? record->IEN : QString();
}

void TZovComboBoxLookUp::HideList(bool hide)
{
    if (hide) {
        hidePopup();
    } else {
        showPopup();
    }
}

void TZovComboBoxLookUp::fillFrom(const TZovFieldObj &field)
{
    setItems({});
    if (!field.Internal.isEmpty() && ZovLister() && !field.External.isEmpty()) {
        TZovFinder finder;
        finder.copyListerShape(*ZovLister());
        finder.setZovIndex(ZovLister()->ZovIndex());
        // Several entries can share a name, so the screen narrows the search to the stored one: an
        // Internal of 5 gives "I Y=5".
        finder.setScreen(QStringLiteral("I Y=") + field.Internal);
        finder.setValue(field.External);
        TZovItemList items;
        // Without the link the stored value is still shown and kept.
        if (runServerStep([&] { finder.GetFinderList(&items); })) {
            if (!finder.ErrorList().empty()) {
                finder.DisplayErrors();
                return;
            }
            setItems(items);
        }
    }
    SetIENS(field.IENS());
    {
        TFlagScope scope(m_settingText);
        setCurrentIndex(findText(field.External, Qt::MatchExactly));
        // Index -1 has cleared the line, so the stored text is written in directly.
        if (currentIndex() < 0) {
            setEditText(field.External);
        }
    }
    setFilledValues(field.Internal, field.External);
}

void TZovComboBoxLookUp::listWithoutPartialValue(bool more)
{
    const QStringList partial = ZovLister()->PartList();
    ZovLister()->setPartList({});
    // The partial value is put back on both ways out, so a failed call does not leave the lister
    // without it.
    try {
        readPage(more);
    } catch (...) {
        ZovLister()->setPartList(partial);
        throw;
    }
    ZovLister()->setPartList(partial);
}

void TZovComboBoxLookUp::addMoreItem()
{
    if (ZovLister()->MoreAvailable()) {
        TFlagScope scope(m_settingText);
        addItem(kMoreItem);
    }
}

void TZovComboBoxLookUp::ShowCurrent()
{
    if (InternalValue().isEmpty() || !CanLookUp()) {
        return;
    }
    const QString screen = ZovLister()->Screen();
    // Narrows the listing to the stored entry. The old screen must return even after a failure, or
    // later listings would stay narrowed.
    ZovLister()->setScreen(QStringLiteral("I Y=") + InternalValue());
    try {
        listWithoutPartialValue(false);
    } catch (...) {
        ZovLister()->setScreen(screen);
        throw;
    }
    ZovLister()->setScreen(screen);
    if (count() == 1) {
        setCurrentIndex(0);
    }
}

bool TZovComboBoxLookUp::findTyped()
{
    // Read first, because emptying the items can clear the edit line. The method also returns true
    // when nothing matched, and dropDownLookUp then shows the stored entry.
    const QString typed = text();
    setItems({});
    TZovFinder finder;
    finder.copyListerSearch(*ZovLister(), m_finderIndex, m_finderNumber);
    finder.setValue(typed);
    TZovItemList items;
    finder.GetFinderList(&items);
    if (!finder.ErrorList().empty()) {
        finder.DisplayErrors();
        return false;
    }
    if (finder.TooMany()) {
        setItems({});
        showRecordsMessage(QStringLiteral("Too many matches found.  Please be more specific."),
                           TMsgKind::Warning, TMsgButton::Ok);
        ShowCurrent();
        return false;
    }
    setItems(items);
    if (!items.isEmpty()) {
        ZovLister()->Records() = finder.Records();
        setCurrentIndex(0);
    }
    return true;
}

void TZovComboBoxLookUp::dropDownLookUp()
{
    // An empty box counts as "?", which lists from the start. A first page of 20 with more to come
    // gives 21 rows, the last being the More item.
    if (text().isEmpty() && isEditable()) {
        TFlagScope scope(m_settingText);
        setEditText(QStringLiteral("?"));
    }
    if (CanLookUp() && text().contains(QLatin1Char('?'))) {
        {
            TFlagScope scope(m_settingText);
            setEditText(QString());
        }
        listWithoutPartialValue(false);
        addMoreItem();
    } else if (CanLookUp() && !text().isEmpty() && !isItemText(text())) {
        if (!findTyped()) {
            return;
        }
    }
    if (count() == 0) {
        ShowCurrent();
    } else if (count() == 1) {
        setCurrentIndex(0);
    }
}

void TZovComboBoxLookUp::showPopup()
{
    // A call that arrives during a look-up opens the list without starting another.
    if (!m_inDropDown) {
        TFlagScope scope(m_inDropDown);
        // The list opens from a click or a key: a lost link is shown, and
        // the list stays closed.
        if (!runServerStep([this] { dropDownLookUp(); })) {
            return;
        }
    }
    QComboBox::showPopup();
}

void TZovComboBoxLookUp::lookUpAndOpen()
{
    TFlagScope scope(m_inDropDown);
    dropDownLookUp();
    QComboBox::showPopup();
}

void TZovComboBoxLookUp::setModifiedFromSelection()
{
    // No selection gives an empty IEN, so a box that was empty on entry and still is stays
    // unmodified.
    setModified(GetSelectedIEN() != m_entryInternal);
}

void TZovComboBoxLookUp::itemClick(int index)
{
    if (CanLookUp() && itemText(index) == kMoreItem) {
        {
            // Removed before reading, so the new page follows the last record directly. If More
            // stood at row 20, the page's first record takes row 20, which is selected below.
            TFlagScope scope(m_settingText);
            removeItem(index);
        }
        if (!runServerStep([this] { listWithoutPartialValue(true); })) {
            // Shown; the next page can be asked for again.
            TFlagScope scope(m_settingText);
            addItem(kMoreItem);
            return;
        }
        setCurrentIndex(index);
        addMoreItem();
        TFlagScope scope(m_inDropDown);
        QComboBox::showPopup();
        return;
    }
    selectMatchingItem();
    putCaretAtEnd();
    setModifiedFromSelection();
}

void TZovComboBoxLookUp::keyReleaseEvent(QKeyEvent *event)
{
    TZovComboBox::keyReleaseEvent(event);
    const int key = event->key();
    const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
    // Enter on text that no row has starts the look-up. A single row is already selected, so the
    // list closes; with no rows the text is selected for overtyping.
    if (CanLookUp() && enter && !text().isEmpty() && !isItemText(text())) {
        showPopup();
        if (count() == 1) {
            hidePopup();
        } else if (count() == 0) {
            lineEdit()->selectAll();
        }
        return;
    }
    static constexpr int kQuietKeys[] = {Qt::Key_Up,    Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown,
                                         Qt::Key_End,   Qt::Key_Home, Qt::Key_Return, Qt::Key_Enter,
                                         Qt::Key_Space, Qt::Key_Alt,  Qt::Key_Tab,    Qt::Key_Backtab};
    if (std::find(std::begin(kQuietKeys), std::end(kQuietKeys), key) != std::end(kQuietKeys)) {
        return;
    }
    // The rows belong to the earlier text, so the list closes and the next opening looks up the
    // new text.
    if (view()->isVisible()) {
        hidePopup();
    }
    putCaretAtEnd();
}

void TZovComboBoxLookUp::ExitCheck()
{
    // A leading "?" asks for the list and is no value, so it gives way to the stored entry or to
    // an empty text.
    if (text().startsWith(QLatin1Char('?'))) {
        if (!InternalValue().isEmpty()) {
            ShowCurrent();
        } else {
            TFlagScope scope(m_settingText);
            setEditText(QString());
        }
    }
    if (CanLookUp()) {
        const QString typed = text();
        if (!typed.isEmpty() && !isItemText(typed)) {
            setItems({});
            {
                TFlagScope scope(m_settingText);
                setEditText(typed);
            }
            // A failed call raises through here, so the base check does not run and nothing is
            // queued.
            lookUpAndOpen();
            // Text without a match but with a stored value also ends here: ShowCurrent brings back
            // the stored entry, whose IEN equals the one on entry, so Modified becomes false.
            if (count() == 1) {
                hidePopup();
                putCaretAtEnd();
                setModifiedFromSelection();
            } else if (count() > 1) {
                requestFocusBack();
            } else {
                QApplication::beep();
            }
        }
    } else {
        selectMatchingItem();
        putCaretAtEnd();
        setModifiedFromSelection();
    }
    TZovComboBox::ExitCheck();
}
