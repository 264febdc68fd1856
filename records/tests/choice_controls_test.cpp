// Combo boxes, the lookup combo, the radio group, the memo and the data
// problem window on a real form, the choices listed by the reference server.
#include "records/tests/controls_test_support.h"

#include "cmake/desktop_test.h"

#include "records/frm_data_problem_list.h"
#include "records/zov_combo_box.h"
#include "records/zov_list_box.h"
#include "records/zov_memo.h"
#include "records/zov_radio_group.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>

namespace {

// The quotes belong to the parameter name, as they do in the "PART", "FROM" and "MAX" names used
// below.
const QString kValue = QStringLiteral("\"VALUE\"");

// Fixture for the choice controls: a lister over three locations that hands out two at a time, and
// an edit that takes the focus when a test leaves the control under test. The locations are added
// by member initializers, which run before the constructor body sets up the lister.
class ChoiceTest : public FormTest
{
protected:
    ChoiceTest()
    {
        m_lister = new TZovLister(&m_form);
        m_lister->setRPCBroker(m_broker.get());
        m_lister->setFileNumber("44");
        m_lister->setZovIndex("B^C");
        // Two per page against three locations makes the first page end at ENT CLINIC, which the
        // paging test and the item counts below rely on.
        m_lister->setNumber("2");
        m_lister->setListerOptions(loPackedResults);
        m_after = addEdit(".07", {});
    }
    // Gives a plain or lookup combo the same field, lister and filer. It returns the base type, so
    // a test that needs the lookup members keeps its own pointer.
    TZovComboBox *addCombo(TZovComboBox *combo)
    {
        combo->setZovFile("509850.9");
        combo->setZovField(".04");
        combo->SetIENS(m_exam);
        combo->setZovLister(m_lister);
        combo->setZovFiler(m_filer);
        combo->setZovCtrlOptions(coValOnExit);
        combo->setZovDisplayName("Location");
        m_layout->insertWidget(0, combo);
        return combo;
    }
    // Two locations a page: the third one is on the second.
    QString m_audiology = addEntry("44", {{".01", "AUDIOLOGY"}});
    QString m_ent = addEntry("44", {{".01", "ENT CLINIC"}});
    QString m_eye = addEntry("44", {{".01", "EYE CLINIC"}});
    TZovLister *m_lister;
    TZovEdit *m_after;
};

TEST_F(ChoiceTest, ComboBoxTakesTheMatchingItemOrWarns)
{
    // The message list grows through the whole test, so the expected sizes 1, 2 and again 2 also
    // prove that the steps in between raised no further box.
    TZovComboBox *combo = addCombo(new TZovComboBox(&m_form));
    combo->LoadList();
    fill(combo, "");
    showForm();

    combo->setFocus(Qt::TabFocusReason);
    QTest::qWait(10);
    QTest::keyClicks(combo->lineEdit(), "ENT CLINIC");
    tab();
    // The user types the name, but the value to be stored is the IEN of the matching record.
    EXPECT_EQ(combo->InternalValue(), m_ent);
    EXPECT_EQ(m_filer->ChangedControls().size(), 1);
    EXPECT_EQ(QApplication::focusWidget(), m_after);

    combo->setFocus(Qt::TabFocusReason);
    QTest::qWait(10);
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), "NOWHERE");
    tab();
    ASSERT_EQ(m_dialogs->messages().size(), 1u);
    EXPECT_EQ(m_dialogs->messages()[0].text, "Selection for Location is invalid");
    EXPECT_EQ(m_dialogs->messages()[0].buttons, TMsgButtons(TMsgButton::Cancel));
    // After the warning the rejected text is gone, the last valid choice is shown again and the
    // focus is back in the combo, so the user can correct it at once.
    EXPECT_EQ(combo->text(), combo->ExternalValue());
    EXPECT_EQ(QApplication::focusWidget(), combo);

    combo->setZovRequired(true);
    combo->lineEdit()->selectAll();
    QTest::keyClick(combo->lineEdit(), Qt::Key_Delete);
    tab();
    ASSERT_EQ(m_dialogs->messages().size(), 2u);
    EXPECT_EQ(m_dialogs->messages()[1].text, "A selection for Location is required");
    EXPECT_EQ(QApplication::focusWidget(), combo);

    // An optional box that is emptied deletes the stored value.
    combo->setZovRequired(false);
    // The first choice already marked the combo as changed. Without clearing that, the count of 1
    // at the end would hold even if emptying the box reported nothing.
    m_filer->ClearChanges();
    combo->lineEdit()->selectAll();
    QTest::keyClick(combo->lineEdit(), Qt::Key_Delete);
    tab();
    EXPECT_EQ(m_dialogs->messages().size(), 2u);
    EXPECT_TRUE(combo->InternalValue().isEmpty());
    EXPECT_EQ(m_filer->ChangedControls().size(), 1);
}

TEST_F(ChoiceTest, ComboFillSelectsTheRecordOfTheStoredIEN)
{
    TZovComboBox *combo = addCombo(new TZovComboBox(&m_form, TZovComboBox::csDropDownList));
    EXPECT_EQ(combo->Style(), TZovComboBox::csDropDownList);
    combo->LoadList();
    // The plain combo shows just the page of two; the lookup combo gets a third row for More from
    // the same lister.
    ASSERT_EQ(combo->count(), 2);
    fill(combo, m_ent);
    EXPECT_EQ(combo->currentText(), "ENT CLINIC");
    // No loaded item has this IEN, so the selection is cleared instead of staying on ENT CLINIC.
    fill(combo, "99");
    EXPECT_EQ(combo->currentIndex(), -1);
}

TEST_F(ChoiceTest, LookUpComboFindsTheTypedNameAndPagesWithMore)
{
    auto *combo = new TZovComboBoxLookUp(&m_form);
    addCombo(combo);
    showForm();
    combo->setFocus(Qt::TabFocusReason);
    QTest::qWait(10);

    // Dropping down with "?" lists from the start, with More while there is more.
    combo->setEditText("?");
    combo->showPopup();
    EXPECT_EQ(received().back().entry(0, "\"PART\""), "<absent>");
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(1), "ENT CLINIC");
    EXPECT_EQ(combo->itemText(2), TZovComboBoxLookUp::kMoreItem);
    // Choosing the More row asks the server to go on from the last name shown. The new entry takes
    // the place of that row, so the count is 3 before and after, and only the text of row 2 tells
    // the two states apart.
    combo->itemClick(2);
    EXPECT_EQ(received().back().entry(0, "\"FROM\""), "ENT CLINIC");
    EXPECT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(2), "EYE CLINIC");
    combo->hidePopup();

    // A typed name that is not an item is looked up with the finder.
    combo->setEditText("EY");
    combo->showPopup();
    EXPECT_EQ(received().back().rpc, "LMK FINDER");
    EXPECT_EQ(received().back().entry(0, kValue), "EY");
    ASSERT_EQ(combo->count(), 1);
    // A single match is selected at once, before any click on the list.
    EXPECT_EQ(combo->GetSelectedIEN(), m_eye);
    combo->hidePopup();
    combo->itemClick(0);
    tab();
    EXPECT_EQ(combo->InternalValue(), m_eye);
    EXPECT_EQ(m_filer->ChangedControls(), QList<TZovDataControl *>{combo});

    // Too many matches (ENT and EYE for one allowed): the warning, and the
    // list shows the current entry.
    combo->setZovFinderNumber("1");
    combo->setFocus(Qt::TabFocusReason);
    QTest::qWait(10);
    combo->setEditText("E");
    combo->showPopup();
    combo->hidePopup();
    ASSERT_EQ(m_dialogs->messages().size(), 1u);
    EXPECT_EQ(m_dialogs->messages()[0].text, "Too many matches found.  Please be more specific.");
    // The finder call is picked by name because it is no longer the last one: after the warning
    // the combo asks again, with a screen that lets only the stored entry through.
    const std::vector<TReceivedCall> finds = received("LMK FINDER");
    EXPECT_EQ(finds.back().entry(0, "\"MAX\""), "1");
    EXPECT_EQ(received().back().entry(0, "\"SCREEN\""), "I Y=" + m_eye);
    EXPECT_EQ(combo->currentText(), "EYE CLINIC");
}

TEST_F(ChoiceTest, RadioGroupStandsForItsCodes)
{
    auto *group = new TZovRadioGroup(&m_form);
    group->setItems({"Earphones", "Inserts"});
    group->setZovInternalCodes({"E", "I"});
    group->setZovFile("509850.9");
    group->setZovField(".08");
    group->setZovFiler(m_filer);
    group->setZovCtrlOptions(coValOnExit);
    m_layout->insertWidget(0, group);
    fill(group, "I");
    EXPECT_EQ(group->ItemIndex(), 1);
    // A stored code that is not among the internal codes leaves no button selected.
    fill(group, "X");
    EXPECT_EQ(group->ItemIndex(), -1);
    showForm();

    group->button(1)->setFocus(Qt::TabFocusReason);
    QTest::qWait(10);
    // Moving between its own buttons is not leaving the group.
    group->button(0)->setFocus(Qt::MouseFocusReason);
    group->button(0)->click();
    // The click has already moved the selection, yet the filer hears of it only when the focus
    // goes to a control outside the group.
    EXPECT_TRUE(m_filer->ChangedControls().isEmpty());
    m_after->setFocus(Qt::TabFocusReason);
    QTest::qWait(10);
    EXPECT_EQ(group->InternalValue(), "E");
    EXPECT_EQ(group->ExternalValue(), "Earphones");
    EXPECT_EQ(m_filer->ChangedControls(), QList<TZovDataControl *>{group});
}

TEST_F(ChoiceTest, MemoFillsAndKeepsRequiredText)
{
    setStoredText("509850.9", m_exam, "122", {"", "Hearing", "within limits.", "", "", "End"});
    TZovGets gets;
    gets.setRPCBroker(m_broker.get());
    gets.setFileNumber("509850.9");
    gets.setIENS(m_exam);
    auto *memo = new TZovMemo(&m_form);
    memo->setZovField("122");
    memo->setZovGets(&gets);
    memo->setZovFiler(m_filer);
    memo->setZovRequired(true);
    memo->setZovCtrlOptions(coValOnExit);
    m_layout->insertWidget(0, memo);
    gets.GetAndFillControls();
    // The six stored lines become five paragraphs: "Hearing" and "within limits." are joined by a
    // space, while the blank lines stay as they are, the leading one included.
    EXPECT_EQ(memo->toPlainText(), "\nHearing within limits.\n\n\nEnd");
    // By lines, the stored text comes through unjoined, so all six lines can be compared one to
    // one.
    memo->setZovMemoStyle(msByLines);
    gets.FillControls();
    EXPECT_EQ(memo->wordProcessingLines(), (QStringList{"", "Hearing", "within limits.", "", "", "End"}));

    showForm();
    memo->setFocus(Qt::TabFocusReason);
    QTest::qWait(10);
    memo->selectAll();
    QTest::keyClick(memo, Qt::Key_Delete);
    tab();
    ASSERT_EQ(m_dialogs->messages().size(), 1u);
    EXPECT_EQ(m_dialogs->messages()[0].text, "Text is Required");
    EXPECT_EQ(m_dialogs->messages()[0].buttons, TMsgButtons(TMsgButton::Cancel));
    // Refusing the empty text also puts the six stored lines back, so the memo does not count as
    // changed.
    EXPECT_EQ(memo->wordProcessingLines().size(), 6);
    EXPECT_TRUE(m_filer->ChangedControls().isEmpty());

    memo->setFocus(Qt::TabFocusReason);
    QTest::qWait(10);
    QTest::keyClicks(memo, "x");
    tab();
    EXPECT_EQ(m_filer->ChangedControls(), QList<TZovDataControl *>{memo});
}

// The editor files a code when the user changes it, never on loading.
TEST_F(ChoiceTest, ComboReportsOnlyTheUsersChanges)
{
    TZovComboBox *combo = addCombo(new TZovComboBox(&m_form, TZovComboBox::csDropDownList));
    // The spy is attached before the list is loaded, so a signal sent during loading, filling or
    // selecting by program would be caught.
    QSignalSpy changes(combo, &TZovComboBox::userCodeChanged);
    combo->LoadList();
    fill(combo, m_audiology);
    combo->setCurrentIndex(1);
    combo->setCurrentIndex(0);
    showForm();
    combo->setFocus(Qt::TabFocusReason);
    QTest::qWait(10);
    EXPECT_TRUE(changes.isEmpty()) << "fills and selections by program";

    QTest::keyClick(combo, Qt::Key_Down);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).at(0).toInt(), 1);
    // Choosing the item already selected is no change.
    emit combo->activated(1);
    QTest::qWait(10);
    EXPECT_EQ(changes.size(), 1);
    QTest::keyClick(combo, Qt::Key_Up);
    EXPECT_EQ(changes.size(), 2);
    EXPECT_EQ(changes.at(1).at(0).toInt(), 0);

    // The lookup combo's fill runs a finder: still no change of the user's.
    auto *lookUp = new TZovComboBoxLookUp(&m_form);
    addCombo(lookUp);
    QSignalSpy lookUpChanges(lookUp, &TZovComboBox::userCodeChanged);
    TZovFieldObj stored;
    stored.setIENS(m_exam);
    stored.Internal = m_ent;
    stored.External = "ENT CLINIC";
    lookUp->fillFrom(stored);
    EXPECT_EQ(lookUp->currentText(), "ENT CLINIC");
    EXPECT_TRUE(lookUpChanges.isEmpty());
}

TEST_F(ChoiceTest, ListBoxKeysChangeTheSelectionAsClicksDo)
{
    auto *list = new TZovListBox(&m_form);
    list->setZovFile("509850.9");
    list->setZovField(".04");
    list->SetIENS(m_exam);
    list->setZovLister(m_lister);
    list->setZovFiler(m_filer);
    list->setZovCtrlOptions(coValOnExit);
    m_layout->insertWidget(0, list);
    list->LoadList();
    fill(list, m_audiology);
    showForm();
    list->setFocus(Qt::TabFocusReason);
    QTest::qWait(10);
    // The fill selected AUDIOLOGY, the first row, so Home lands on the item that is already
    // current. Down then reaches ENT CLINIC, a real change.
    QTest::keyClick(list, Qt::Key_Home);
    EXPECT_FALSE(list->Modified()) << "the same item";
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_TRUE(list->Modified());
    tab();
    EXPECT_EQ(list->InternalValue(), m_ent);
    EXPECT_EQ(m_filer->ChangedControls(), QList<TZovDataControl *>{list});
}

TEST_F(ChoiceTest, RadioGroupSignalsTheUsersClickWithItsNewState)
{
    auto *group = new TZovRadioGroup(&m_form);
    group->setItems({"Earphones", "Inserts"});
    group->setZovInternalCodes({"E", "I"});
    m_layout->insertWidget(0, group);
    QList<std::pair<int, bool>> seen;
    QObject::connect(group, &TZovRadioGroup::clicked, [&](int index) {
        // Checked inside the handler, because a receiver must be able to read the new index while
        // the signal is being delivered, not just afterwards.
        EXPECT_EQ(index, group->ItemIndex());
        seen.append({group->ItemIndex(), group->Modified()});
    });
    fill(group, "E");
    group->setItemIndex(1);
    group->setItemIndex(0);
    showForm();
    group->button(0)->setFocus(Qt::TabFocusReason);
    QTest::qWait(10);
    EXPECT_TRUE(seen.isEmpty()) << "fills and setItemIndex";
    // On the indicator: a radio button takes clicks on it and its caption.
    const QPoint indicator(6, group->button(0)->height() / 2);
    QTest::mouseClick(group->button(1), Qt::LeftButton, {}, indicator);
    QTest::mouseClick(group->button(0), Qt::LeftButton, {}, indicator);
    // The second click returns to the filled code E, so Modified is false again: it compares with
    // the filled value and does not remember that clicks took place.
    EXPECT_EQ(seen, (QList<std::pair<int, bool>>{{1, true}, {0, false}}));
}

TEST_F(ChoiceTest, MemoLimitsTypingPastingAndEnter)
{
    auto *memo = new TZovMemo(&m_form);
    m_layout->insertWidget(0, memo);
    EXPECT_EQ(memo->MaxLength(), 0);
    EXPECT_TRUE(memo->WantReturns());
    // setProperty returns true only for a property declared with Q_PROPERTY, so this also checks
    // that the limit can be set by name.
    EXPECT_TRUE(memo->setProperty("MaxLength", 5));
    showForm();
    memo->setFocus(Qt::TabFocusReason);
    QTest::qWait(10);
    QTest::keyClicks(memo, "abc");
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClicks(memo, "defg");
    // Three letters, the break and "d" make five, so "efg" is refused.
    EXPECT_EQ(memo->toPlainText(), "abc\nd") << "a line break counts as one";
    // Typing over a selection replaces it within the limit.
    memo->selectAll();
    QTest::keyClicks(memo, "xy");
    EXPECT_EQ(memo->toPlainText(), "xy");
    QApplication::clipboard()->setText("123456789");
    memo->paste();
    // The two characters present leave room for three, so the paste is cut to "123" rather than
    // refused as a whole. With the limit at 0 below, the same paste goes in complete.
    EXPECT_EQ(memo->toPlainText(), "xy123");
    memo->setMaxLength(0);
    memo->paste();
    EXPECT_EQ(memo->toPlainText(), "xy123123456789");

    // Without returns a plain Enter is left to the form.
    memo->clear();
    memo->setWantReturns(false);
    QTest::keyClicks(memo, "a");
    QTest::keyClick(memo, Qt::Key_Return);
    QTest::keyClick(memo, Qt::Key_Enter);
    EXPECT_EQ(memo->toPlainText(), "a");
    // Ctrl+Return still gives the user a way to enter a line break when plain returns are switched
    // off.
    QTest::keyClick(memo, Qt::Key_Return, Qt::ControlModifier);
    EXPECT_EQ(memo->toPlainText(), "a\n");
}

// The writer finishes the focused lookup combo once for each typed name.
TEST_F(ChoiceTest, WriterFinishesTheLookUpComboOncePerTypedName)
{
    auto *combo = new TZovComboBoxLookUp(&m_form);
    addCombo(combo);
    showForm();
    combo->setFocus(Qt::TabFocusReason);
    QTest::qWait(10);
    QTest::keyClicks(combo->lineEdit(), "EY");
    // No tab is sent, so the combo still has the focus and the typed name must be resolved without
    // it being left. Asking a second time after the list closes must not start another search.
    EXPECT_TRUE(m_filer->HasChanges());
    combo->hidePopup();
    EXPECT_TRUE(m_filer->HasChanges());
    EXPECT_EQ(received("LMK FINDER").size(), 1u);
    EXPECT_EQ(combo->InternalValue(), m_eye);

    m_filer->ClearChanges();
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), "AUD");
    EXPECT_TRUE(m_filer->HasChanges());
    combo->hidePopup();
    // Calls add up over the test: one for "EY" and one for "AUD".
    EXPECT_EQ(received("LMK FINDER").size(), 2u);
    EXPECT_EQ(combo->InternalValue(), m_audiology);
    EXPECT_EQ(m_filer->ChangedControls(), QList<TZovDataControl *>{combo});
}

// Under a window manager: a choice from the open list and the arrow keys
// between radio buttons are the user's.
class DesktopChoiceTest : public ChoiceTest
{
};

TEST_F(DesktopChoiceTest, ChoicesFromTheListAndTheKeysAreTheUsers)
{
    TOLVANE_DESKTOP_ONLY();
    TZovComboBox *combo = addCombo(new TZovComboBox(&m_form, TZovComboBox::csDropDownList));
    QSignalSpy changes(combo, &TZovComboBox::userCodeChanged);
    combo->LoadList();
    fill(combo, m_audiology);
    auto *group = new TZovRadioGroup(&m_form);
    group->setItems({"Earphones", "Inserts"});
    m_layout->insertWidget(0, group);
    QList<int> clicks;
    QObject::connect(group, &TZovRadioGroup::clicked, [&](int index) { clicks << index; });
    showForm();

    combo->setFocus(Qt::TabFocusReason);
    combo->showPopup();
    QAbstractItemView *view = combo->view();
    // The open list is a window of its own, and a click sent before it is on screen could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(1, 0)).center());
    // The choice may arrive through the event loop some time after the click, so the test waits up
    // to two seconds; the exact count is asserted afterwards.
    EXPECT_TRUE(QTest::qWaitFor([&] { return changes.size() == 1; }, 2000));
    EXPECT_EQ(combo->currentIndex(), 1);
    ASSERT_EQ(changes.size(), 1);
    EXPECT_EQ(changes.at(0).at(0).toInt(), 1);

    group->setItemIndex(0);
    group->button(0)->setFocus(Qt::TabFocusReason);
    QTest::qWait(20);
    QTest::keyClick(group->button(0), Qt::Key_Down);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !clicks.isEmpty(); }, 2000));
    // One entry, for button 1, also shows that setItemIndex(0) above sent no signal.
    EXPECT_EQ(clicks, QList<int>{1});
    EXPECT_EQ(group->ItemIndex(), 1);
}

TEST_F(ChoiceTest, ProblemWindowListsAndFocusesRequiredControls)
{
    // This edit is given no display name, so the problem list shows its placeholder text. The
    // second one has a name but is hidden, which makes it a problem the user cannot be taken to.
    TZovEdit *age = addEdit(".05");
    age->setZovRequired(true);
    TZovEdit *hidden = addEdit(".06");
    hidden->setZovRequired(true);
    hidden->setZovDisplayName("Category");
    hidden->hide();
    m_filer->setFilerOptions(foProcessProblemList);
    showForm();
    EXPECT_TRUE(m_filer->FindProblems());
    ASSERT_EQ(m_filer->ProblemList().size(), 2);
    EXPECT_EQ(m_filer->ProblemList()[0].first, "<<<none defined>>");
    TfrmDataProblemList *window = m_filer->ProblemWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->windowTitle(), "Data Problem List");
    ASSERT_EQ(window->ProblemListBox()->count(), 2);

    emit window->ProblemListBox()->itemDoubleClicked(window->ProblemListBox()->item(0));
    (void)QTest::qWaitFor([&] { return m_form.focusWidget() == age; });
    // The form's own focusWidget is asked, since it names the control that last got the focus
    // within the form even while another window is active.
    EXPECT_EQ(m_form.focusWidget(), age);
    emit window->ProblemListBox()->itemDoubleClicked(window->ProblemListBox()->item(1));
    window->BitBtn1()->click();
    EXPECT_EQ(
        m_dialogs->messageTexts(),
        (QStringList{"Cannot set focus to Category", "Double click on item in box to correct data problem"}));

    fill(age, "40");
    fill(hidden, "A");
    EXPECT_FALSE(m_filer->FindProblems());
    // The pointer taken earlier is used again here, so the problem window must be hidden, not
    // destroyed, once the last problem is solved.
    EXPECT_FALSE(window->isVisible());
}

} // namespace
