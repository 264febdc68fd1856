// TZovComboBox, the data-aware combo box over a lister's records, and
// TZovComboBoxLookUp, which looks a typed name up on the server.
#pragma once

#include "records/zov_control_properties.h"
#include "records/zov_list_control.h"

#include <QComboBox>

class TZovComboBox : public QComboBox, public TZovListControl
{
    Q_OBJECT
    TZOV_CONTROL_PROPERTIES
    TZOV_VALIDATOR_PROPERTY
    TZOV_HELP_PROPERTY
    TZOV_LISTER_PROPERTY
    Q_PROPERTY(bool Sorted READ Sorted WRITE setSorted)
    Q_PROPERTY(TComboStyle Style READ Style)

public:
    // csDropDown lets the user type, csDropDownList only choose.
    enum TComboStyle
    {
        csDropDown,
        csDropDownList
    };
    Q_ENUM(TComboStyle)

    explicit TZovComboBox(QWidget *parent = nullptr, TComboStyle style = csDropDown);

    TComboStyle Style() const { return isEditable() ? csDropDown : csDropDownList; }

    QWidget *widget() override { return this; }
    void fillFrom(const TZovFieldObj &field) override;
    TZovRecordPtr SelectedRecord() const override;

    // The text shown, editable or not.
    QString text() const { return currentText(); }
    void setText(const QString &text);

signals:
    void entered();
    void exited();
    // The user chose another item; never for fills or a selection by program.
    void userCodeChanged(int index);

protected:
    void ExitCheck() override;
    void rememberFocusEntry() override { m_entryIndex = currentIndex(); }
    void emitEntered() override { emit entered(); }
    void emitExited() override { emit exited(); }
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    QString typedText() const override { return text(); }
    void restoreTypedText(const QString &typed) override;

    void showPage(const TZovItemList &items, bool more) override;
    void sortShownItems() override;
    TZovRecords shownRecords() const override;
    // Selects an item without changing the text being typed.
    void selectKeepingText(int index);
    // Selects the item whose text equals the text, when none is selected.
    void selectMatchingItem();
    void putCaretAtEnd();
    // Fills the items from records the way the fill and look-ups do.
    void setItems(const TZovItemList &items);
    // The refused text goes back to ExternalValue and the box keeps the focus.
    void refuse(const QString &warning);
    int entryIndex() const { return m_entryIndex; }
    // Guard for text set by the control itself.
    bool m_settingText = false;
    // The lookup combo sets Modified by clicks and exits only.
    bool m_textChangeRule = true;

private:
    void onTextChanged();
    void noteIndexChange(int index);
    void noteActivated(int index);

    int m_entryIndex = -1;
    // The item selected before the last change, while the event that made
    // the change is being handled: a user's choice is a change followed by
    // an activation within one event.
    int m_indexBeforeChange = -1;
    int m_currentIndex = -1;
    bool m_changeInThisEvent = false;
};

class TZovComboBoxLookUp : public TZovComboBox
{
    Q_OBJECT
    Q_PROPERTY(QString ZovFinderNumber READ ZovFinderNumber WRITE setZovFinderNumber)
    Q_PROPERTY(QString ZovFinderIndex READ ZovFinderIndex WRITE setZovFinderIndex)

public:
    static const QString kMoreItem;

    explicit TZovComboBoxLookUp(QWidget *parent = nullptr);

    QString ZovFinderNumber() const { return m_finderNumber; }
    void setZovFinderNumber(const QString &value) { m_finderNumber = value; }
    QString ZovFinderIndex() const { return m_finderIndex; }
    void setZovFinderIndex(const QString &value) { m_finderIndex = value; }

    void fillFrom(const TZovFieldObj &field) override;
    virtual void HideList(bool hide);
    virtual bool CanLookUp() const;
    virtual void ShowCurrent();
    virtual QString GetSelectedIEN() const;

    // The drop-down look-up runs before the list opens.
    void showPopup() override;
    // A choice from the list, as a click on an item.
    void itemClick(int index);

protected:
    void ExitCheck() override;
    void rememberFocusEntry() override { m_entryInternal = InternalValue(); }
    void keyReleaseEvent(QKeyEvent *event) override;

private:
    // The look-up before the list opens; a failed call raises.
    void dropDownLookUp();
    void lookUpAndOpen();
    // Runs a finder for the typed text into the items; false when it
    // reported errors or too many matches.
    bool findTyped();
    bool isItemText(const QString &text) const { return findText(text, Qt::MatchExactly) >= 0; }
    void listWithoutPartialValue(bool more);
    void addMoreItem();
    void setModifiedFromSelection();

    QString m_finderNumber{QStringLiteral("*")};
    QString m_finderIndex;
    QString m_entryInternal;
    bool m_inDropDown = false;
};
