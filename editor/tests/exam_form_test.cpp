// The exam form on a real exam of the reference server: what loading shows
// and queues, the states of a signed and an unsigned exam, tab gating and the
// visit tab's rules.
#include "cmake/layout_check.h"
#include "editor/tests/editor_fixture.h"
#include "editor/tests/form_parts.h"

#include "cmake/desktop_test.h"

#include "broker/rpc_broker.h"
#include "broker/windows/qt_dialog_service.h"
#include "records/zov_combo_box.h"
#include "records/zov_edit.h"
#include "records/zov_memo.h"
#include "records/zov_radio_group.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPrinterInfo>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>

namespace {

// Base of the tests below. Its two exams are member initializers, so each test gets new ones
// before its body runs, and a value that one test stores on an exam does not reach the next. The
// helpers act as a user would: focus() brings a box's tab to the front, type() fills a box and
// leaves it, and queued() reads what the form would send to the server.
class ExamForm : public EditorFixture
{
protected:
    // Field numbers and stored values, chosen so that one exam covers several kinds of box: plain
    // numbers, a "30+", the words DNT, CNM and CNT, codes that a combo shows as text, and a
    // comment. The right ear's 115.01 is DNT while the left ear's 115.05 is 25, which the test of
    // the eight boxes relies on. No .09 is given, so the exam is unsigned.
    std::int64_t unsignedExam = addExam({
        {".05", "60"},         {".07", "Audiological Assessment"},
        {".08", "I"},          {".14", "C-12 345 678"},
        {"10.02", "15"},       {"10.05", "30+"},
        {"30.07", "DNT"},      {"61.07", "CNM"},
        {"70.04", "25"},       {"115.01", "DNT"},
        {"115.05", "25"},      {"1.01", "46"},
        {"110.03", "3"},       {"110.05", "3"},
        {"110.04", "88"},      {"110.06", "40"},
        {"111.09", "CNT"},     {"120.16", "2"},
        {"121.16", "3"},       {"120.01", "-150"},
        {"121.23", "SISI 80"}, {"122", "Patient could not sit for the whole test."},
    });
    // The .09 date is what makes this exam signed. Its comment starts with the rating phrase, so
    // it also counts as a rated exam when the search lists it.
    std::int64_t signedExam = addExam({{".07", "C&&P"},
                                       {".09", "AUG 04, 2005"},
                                       {"10.02", "20"},
                                       {"122", "NOT ADEQUATE FOR RATING PURPOSES.\nSecond line."}});

    QString text(const char *name) const { return form->view().boxText(QString::fromLatin1(name)); }
    bool enabled(const char *name) const { return form->view().box(QString::fromLatin1(name))->isEnabled(); }

    // Opens the exam in a shown, active window.
    void openShown(std::int64_t ien)
    {
        // An ASSERT that fails in a helper returns from that helper alone. The wrapper makes the
        // caller stop too, so that no test goes on with a form that did not open.
        ASSERT_NO_FATAL_FAILURE(open(ien));
        form->show();
        // Qt gives keyboard focus only within the active window, so the focus checks and typed
        // keys of the tests need the activation to have happened before they start.
        form->activateWindow();
        QApplication::setActiveWindow(form.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        // Messages shown while opening are dropped here, so a test can compare the whole message
        // list with just the one it provokes.
        dialogs->clear();
    }

    // Gives a box the focus on its tab.
    void focus(const char *name)
    {
        QWidget *widget = form->view().box(QString::fromLatin1(name));
        // A box on a hidden page cannot take the focus, so the page holding it comes to the front
        // first. The form may refuse the page change until VisitTabVisited is set, which is why
        // tests that go to other tabs set it beforehand.
        for (int page = 0; page < ExamPages(*form)->count(); ++page) {
            if (ExamPages(*form)->widget(page)->isAncestorOf(widget)) {
                ExamPages(*form)->setCurrentIndex(page);
            }
        }
        // A compound box such as a radio group or a lookup combo may hand the focus to a child, so
        // focus on a descendant counts as well.
        const auto focused = [widget] {
            QWidget *now = QApplication::focusWidget();
            return now && (now == widget || widget->isAncestorOf(now));
        };
        // Up to three tries, each followed by a short run of the event loop, because changing the
        // page or closing a popup can move the focus after it was set.
        for (int attempt = 0; attempt < 3 && !focused(); ++attempt) {
            // A closed popup need not give the activation back.
            if (QApplication::activeWindow() != form.get()) {
                QApplication::setActiveWindow(form.get());
            }
            if (auto *group = qobject_cast<TZovRadioGroup *>(widget)) {
                // The focus goes to a button within the group. It is set without a click, so the
                // choice is not changed by focusing.
                group->button(0)->setFocus(Qt::TabFocusReason);
            } else {
                widget->setFocus(Qt::TabFocusReason);
            }
            QTest::qWait(5);
        }
        // The message names the widget that holds the focus instead and says whether a popup is
        // open, the two things needed to understand a failure here.
        ASSERT_TRUE(focused()) << name << " focus: "
                               << (QApplication::focusWidget()
                                       ? QApplication::focusWidget()->objectName().toStdString()
                                       : std::string("none"))
                               << " popup: " << (QApplication::activePopupWidget() != nullptr);
    }

    // Types into a box and leaves it with Tab.
    void type(const char *name, const QString &typed)
    {
        ASSERT_NO_FATAL_FAILURE(focus(name));
        auto *edit = form->view().edit(QString::fromLatin1(name));
        // Selecting everything makes the typed text replace the old value: typing 106 over 15
        // gives 106, not 15106.
        edit->selectAll();
        QTest::keyClicks(edit, typed);
        // The boxes are checked on leaving them, so without the Tab nothing would be refused,
        // converted or queued.
        QTest::keyClick(edit, Qt::Key_Tab);
        QTest::qWait(5);
    }

    // The values queued on a writer, as "field=value".
    QStringList queued(const char *writer) const
    {
        QStringList list;
        // A change that clears a field has an empty value and reads as "15.03=", so a cleared
        // field can be told from one that was not queued at all.
        for (const auto &change : form->exam().components().filer(QString::fromLatin1(writer))->Changes()) {
            list << change->FieldNumber + u'=' + change->Value;
        }
        return list;
    }
};

TEST_F(ExamForm, OpeningShowsTheStoredValuesAndQueuesNothing)
{
    // Stored before the exam is opened, since the form reads its values while opening.
    setStored(unsignedExam, "1.11", "9"); // a code of no type
    ASSERT_NO_FATAL_FAILURE(open(unsignedExam));
    EXPECT_EQ(form->windowTitle(),
              QStringLiteral("Audiogram Edit for SMITH,JOHN A(3456) as seen on AUG 03, 2005"));
    EXPECT_EQ(text("ZoveDFN"), QStringLiteral("SMITH,JOHN A"));
    EXPECT_EQ(text("ZoveAge"), QStringLiteral("60"));
    for (const char *fixed : {"ZoveDate", "ZoveDFN", "ZoveAge"}) {
        EXPECT_FALSE(enabled(fixed)) << fixed << " is shown, never typed into";
    }
    EXPECT_EQ(text("eClaimNo"), QStringLiteral("C-12 345 678"));
    EXPECT_EQ(text("ZovcbLkupAud"), QStringLiteral("AUDIOLOGIST,ANNA"));
    EXPECT_EQ(text("ZovcbLkUpLoc"), QStringLiteral("AUDIOLOGY CLINIC"));
    // The stored .08 of "I" selects the second item; item indexes count from 0.
    EXPECT_EQ(form->view().radio(QStringLiteral("rgTransTyp"))->ItemIndex(), 1);
    // A stored "Audiological Assessment" reads as the evaluation.
    EXPECT_EQ(form->view().radio(QStringLiteral("rgTypeVis"))->ItemIndex(), 1);
    // The free text box is open only while the last type of visit is chosen, and the stored type
    // matched a listed one.
    EXPECT_FALSE(enabled("eZovOther"));
    EXPECT_EQ(text("eR250i"), QStringLiteral("15"));
    EXPECT_EQ(text("eR1000i"), QStringLiteral("30+"));
    EXPECT_EQ(text("eL2000i"), QStringLiteral("DNT"));
    EXPECT_EQ(text("eL2000mr"), QStringLiteral("CNM"));
    EXPECT_EQ(text("eR1000bi"), QStringLiteral("25"));
    // The average is stored once, in 1.01, and shown in two boxes, so both must be filled from the
    // same field.
    EXPECT_EQ(text("ePTA4R"), QStringLiteral("46"));
    EXPECT_EQ(text("ePTA4R2"), QStringLiteral("46"));
    EXPECT_EQ(text("eLSRTi"), QStringLiteral("25"));
    EXPECT_EQ(text("eLSRTi2"), QStringLiteral("25"));
    EXPECT_EQ(text("eCR1"), QStringLiteral("88"));
    EXPECT_EQ(text("eCL2"), QStringLiteral("CNT"));
    EXPECT_EQ(text("cbR1"), QStringLiteral("CNC-25"));
    EXPECT_EQ(text("cbPR1"), QStringLiteral("MLV"));
    EXPECT_EQ(text("cbRitc"), QStringLiteral("FAIR"));
    EXPECT_EQ(text("cbLitc"), QStringLiteral("POOR"));
    EXPECT_EQ(form->view().combo(QStringLiteral("cbTymTypR"))->currentIndex(), -1)
        << "not one of the six types";
    EXPECT_TRUE(form->view().memo()->toPlainText().startsWith(QStringLiteral("Patient could not sit")));
    EXPECT_TRUE(RatingBox(*form)->isEnabled());
    EXPECT_EQ(text("eMEPR"), QStringLiteral("-150"));
    EXPECT_EQ(text("eOtherL"), QStringLiteral("SISI 80"));
    // Save stays off until an entry is accepted; a load that enabled it would make closing an
    // untouched exam ask about changes.
    EXPECT_FALSE(form->view().saveEnabled());
    EXPECT_TRUE(nothingQueued());
    EXPECT_TRUE(dialogs->messageTexts().contains(QStringLiteral(
                    "Do you want to add a NEW audiogram?\r\nRespond <Yes> to CREATE a NEW audiogram or "
                    "\r\n<No> to VIEW or DELETE "
                    "a SIGNED audiogram and\r\n<No> to VIEW, DELETE or EDIT an UNSIGNED one.")) == false)
        << "started with IEN= the question is not asked";
}

TEST_F(ExamForm, UnsignedExamWithNoTestSrtDisablesTheEightBoxesOfThatEarOnly)
{
    // The state comes from the stored values alone: nothing is typed, so the rule must be applied
    // during loading and not just when a box is left.
    ASSERT_NO_FATAL_FAILURE(open(unsignedExam));
    for (const char *name :
         {"eRSRTi", "eRSRTi2", "eRSRTf", "eRSRTf2", "eRSRTmi", "eRSRTmi2", "eRSRTmf", "eRSRTmf2"}) {
        EXPECT_FALSE(enabled(name)) << name;
    }
    // The left ear holds 25, a number, so its boxes stay open. This catches a rule applied to both
    // ears at once.
    for (const char *name :
         {"eLSRTi", "eLSRTi2", "eLSRTf", "eLSRTf2", "eLSRTmi", "eLSRTmi2", "eLSRTmf", "eLSRTmf2"}) {
        EXPECT_TRUE(enabled(name)) << name;
    }
    EXPECT_TRUE(MenuCommand(*form, QStringLiteral("mSave"))->isVisible());
    EXPECT_FALSE(MenuCommand(*form, QStringLiteral("mRetransmit"))->isVisible());
    // The two hint commands take turns: the one that turns hints off is offered while they are on,
    // which the tooltip check below confirms.
    EXPECT_TRUE(MenuCommand(*form, QStringLiteral("mNoHint"))->isVisible());
    EXPECT_FALSE(MenuCommand(*form, QStringLiteral("mYesHint"))->isVisible());
    EXPECT_FALSE(enabled("ePTA4R")) << "computed boxes stay disabled";
    EXPECT_FALSE(form->view().box(QStringLiteral("eR250i"))->toolTip().isEmpty());
}

TEST_F(ExamForm, SignedExamLocksEveryEntryBoxAndShowsTheRetransmission)
{
    // The stored date counts its years from 1700: 3050901.1200 is year 305 + 1700 = 2005, month
    // 09, day 01, at 12:00, which the label must show as SEP 01, 2005@12:00.
    setStored(signedExam, ".15", "3050901.1200");
    ASSERT_NO_FATAL_FAILURE(open(signedExam));
    // Going through the table of boxes means that a box added to it is covered here without a
    // change to the test.
    for (const TBoxDef &def : ExamBoxes()) {
        // The fixed boxes are left out because they are disabled on unsigned exams too, so they
        // say nothing about signing.
        if (def.group != TBoxGroup::VisitFixed) {
            EXPECT_FALSE(form->view().box(QString::fromStdString(def.name))->isEnabled()) << def.name;
        }
    }
    EXPECT_TRUE(form->view().memo()->isReadOnly());
    EXPECT_FALSE(MenuCommand(*form, QStringLiteral("mSave"))->isVisible());
    EXPECT_FALSE(MenuCommand(*form, QStringLiteral("mNoHint"))->isVisible());
    EXPECT_FALSE(MenuCommand(*form, QStringLiteral("mYesHint"))->isVisible());
    EXPECT_TRUE(MenuCommand(*form, QStringLiteral("mRetransmit"))->isVisible());
    EXPECT_EQ(ReTransmittedLabel(*form)->text(), QStringLiteral("ReTransmitted SEP 01, 2005@12:00"));
    EXPECT_TRUE(form->view().box(QStringLiteral("eR250i"))->toolTip().isEmpty()) << "hints are off";
    // In a Qt caption a doubled ampersand shows as a single one. The stored value keeps both, so
    // matching it with the item works on the raw caption text.
    EXPECT_EQ(form->view().radio(QStringLiteral("rgTypeVis"))->ItemIndex(), 0) << "C&&P is the first item";
    EXPECT_TRUE(nothingQueued());
}

// Choosing a type while the exam is still loading must have no effect on the queue or on the free
// text box. The same kind of choice made afterwards queues the item's text under .07.
TEST_F(ExamForm, TypeOfVisitQueuesItsTextOnlyOnceTheExamIsOpen)
{
    ASSERT_NO_FATAL_FAILURE(openShown(unsignedExam));
    TZovRadioGroup *visitType = form->view().radio(QStringLiteral("rgTypeVis"));
    // The flag is lowered by hand to get the state that exists during opening, and raised again
    // before the real clicks.
    form->exam().values().window.ExamOpened = false; // as while the exam is being opened
    visitType->button(2)->click();
    EXPECT_TRUE(queued("ZovFiler1").isEmpty());
    EXPECT_FALSE(enabled("eZovOther"));
    form->exam().values().window.ExamOpened = true;

    ASSERT_NO_FATAL_FAILURE(focus("rgTypeVis"));
    // A radio button takes clicks on its circle and caption, at its left.
    const auto click = [visitType](int item) {
        QRadioButton *button = visitType->button(item);
        // The click lands 8 pixels from the left edge at half height. The centre of a wide button
        // could lie outside the part that reacts.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    };
    click(0);
    // value(0) gives an empty string for an empty list, so a missing change fails the comparison
    // and does not crash the test.
    EXPECT_EQ(queued("ZovFiler1").value(0), QStringLiteral(".07=C&&P"));
    EXPECT_FALSE(enabled("eZovOther"));
    EXPECT_TRUE(form->view().saveEnabled());

    click(2);
    EXPECT_TRUE(enabled("eZovOther"));
    // Choosing the last item opens the free text box and also moves the focus into it, so the user
    // can type at once.
    EXPECT_EQ(QApplication::focusWidget(), form->view().box(QStringLiteral("eZovOther")));
    // Drops what the two clicks queued, so that the emptiness check below is about the refused
    // text alone.
    form->exam().components().ZovFiler1->ClearChanges();
    const QString longest(26, u'x');
    // 26 characters are the limit, so 26 x and one y make 27, the smallest length that must be
    // refused. The box is then emptied and nothing is queued; the same text without the y passes.
    ASSERT_NO_FATAL_FAILURE(type("eZovOther", longest + u'y'));
    EXPECT_EQ(dialogs->messageTexts(), QStringList{QStringLiteral("Length cannot exceed 26 characters")});
    EXPECT_EQ(text("eZovOther"), QString());
    EXPECT_TRUE(queued("ZovFiler1").isEmpty());
    ASSERT_NO_FATAL_FAILURE(type("eZovOther", longest));
    EXPECT_EQ(queued("ZovFiler1"), QStringList{QStringLiteral(".07=") + longest});
}

// The boxes that the records controls check themselves: the form's handlers
// enable Save and queue the lookup's entry after the check.
TEST_F(ExamForm, CheckedVisitBoxesRegisterWithTheVisitWriter)
{
    // Added before the form opens. The new user's number is what the lookup has to queue under
    // .03, not the name that is shown.
    const std::int64_t henry = srv->addUser("HEARING,HENRY", "HENRY01", "HENRY01!", {"ZEHLPILU3E"}, {"600"});
    ASSERT_NO_FATAL_FAILURE(openShown(unsignedExam));
    TZovFiler &visit = *form->exam().components().ZovFiler1;

    ASSERT_NO_FATAL_FAILURE(focus("ZovcbLkupAud"));
    auto *audiologist = form->view().lookupCombo(QStringLiteral("ZovcbLkupAud"));
    // Keys go to the combo's line edit, the part that takes text. Four letters are enough, since
    // the lookup completes them to the full name on exit.
    audiologist->lineEdit()->selectAll();
    QTest::keyClicks(audiologist->lineEdit(), QStringLiteral("HEAR"));
    QTest::keyClick(audiologist->lineEdit(), Qt::Key_Tab);
    QTest::qWait(5);
    EXPECT_EQ(text("ZovcbLkupAud"), QStringLiteral("HEARING,HENRY"));
    EXPECT_TRUE(queued("ZovFiler1").contains(QStringLiteral(".03=%1").arg(henry)))
        << queued("ZovFiler1").join(' ').toStdString() << dialogs->messageTexts().join('|').toStdString();
    // The writer keeps the controls that changed as well as the queued values, and the tests check
    // both records.
    EXPECT_TRUE(visit.ChangedControls().contains(audiologist));
    EXPECT_TRUE(form->view().saveEnabled());

    // The lookup has already enabled Save. Turning it off again shows that the date box enables it
    // by itself.
    form->view().DisableSave();
    // The date is rewritten on exit: 8/4/2005, month first, becomes AUG 04, 2005.
    ASSERT_NO_FATAL_FAILURE(type("ZoveDatSign", QStringLiteral("8/4/2005")));
    EXPECT_EQ(text("ZoveDatSign"), QStringLiteral("AUG 04, 2005"));
    EXPECT_TRUE(visit.ChangedControls().contains(form->view().control(QStringLiteral("ZoveDatSign"))));
    EXPECT_TRUE(form->view().saveEnabled());

    // A refused date signed is not registered and keeps the focus.
    visit.ClearChanges();
    dialogs->clear();
    ASSERT_NO_FATAL_FAILURE(type("ZoveDatSign", QStringLiteral("not a date")));
    // The refusal may come as a window or as a message. The check fails only when there is
    // neither.
    EXPECT_FALSE(dialogs->modalWindows().isEmpty() && dialogs->messageTexts().isEmpty())
        << "the refusal is shown";
    // The box goes back to the last accepted date, not to an empty text.
    EXPECT_EQ(text("ZoveDatSign"), QStringLiteral("AUG 04, 2005"));
    EXPECT_FALSE(visit.ChangedControls().contains(form->view().control(QStringLiteral("ZoveDatSign"))));
    EXPECT_EQ(QApplication::focusWidget(), form->view().box(QStringLiteral("ZoveDatSign")));
}

// Closing the window with something to save asks first; a cancel keeps it.
TEST_F(ExamForm, ClosingWithQueuedChangesAsksAndACancelKeepsTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(openShown(unsignedExam));
    // eR750i is on another tab, which opens only after the visit tab has been visited.
    form->exam().values().window.VisitTabVisited = true;
    ASSERT_NO_FATAL_FAILURE(type("eR750i", QStringLiteral("40")));
    ASSERT_TRUE(form->view().saveEnabled());
    // The answer is scripted before the command runs, because the prompt is shown and answered
    // inside trigger().
    dialogs->answerText(false);
    MenuCommand(*form, QStringLiteral("mExit"))->trigger();
    EXPECT_EQ(dialogs->prompts(),
              QStringList{QStringLiteral("Enter <Y>es to save changes, <N>o to discard")});
    EXPECT_TRUE(form->isVisible());
    // The question has to come before anything is torn down: after a cancel the connection is
    // still up and the typed value still waits to be saved.
    EXPECT_TRUE(form->exam().components().RPCBroker1->Connected());
    EXPECT_FALSE(queued("ZovFilerR").isEmpty());
}

TEST_F(ExamForm, RatingBoxInsertsThePhraseOnceAsTheFirstCommentLine)
{
    ASSERT_NO_FATAL_FAILURE(openShown(unsignedExam));
    ASSERT_NO_FATAL_FAILURE(focus("ZovMemo1"));
    // The phrase goes in as a line of its own before the existing text, so the old comment must
    // follow right after the line break.
    QTest::mouseClick(RatingBox(*form), Qt::LeftButton);
    EXPECT_TRUE(form->view().memo()->toPlainText().startsWith(
        QStringLiteral("NOT ADEQUATE FOR RATING PURPOSES.\nPatient could not sit")));
    // Once the phrase is in, the box is disabled, which keeps a second click from inserting it
    // again.
    EXPECT_FALSE(RatingBox(*form)->isEnabled());
    EXPECT_TRUE(form->exam().components().ZovFiler1->ChangedControls().contains(form->view().memo()));
    EXPECT_TRUE(form->view().saveEnabled());
    EXPECT_EQ(QApplication::focusWidget(), form->view().memo());

    // A comment that already starts with the phrase opens with the box checked and disabled.
    const std::int64_t rated = addExam({{"122", "NOT ADEQUATE FOR RATING PURPOSES.\nSecond line."}});
    // The first form is destroyed before another one is opened on the newly added exam.
    form.reset();
    ASSERT_NO_FATAL_FAILURE(openShown(rated));
    EXPECT_TRUE(RatingBox(*form)->isChecked());
    EXPECT_FALSE(RatingBox(*form)->isEnabled());
}

// Each exam Get New Record opens shows its own comments' rating, not the
// rating of the exam open before it.
TEST_F(ExamForm, RatingBoxShowsTheCommentsOfTheExamGetNewRecordOpens)
{
    const std::int64_t rated = addExam({{"122", "NOT ADEQUATE FOR RATING PURPOSES.\nSecond line."}});
    bool unratedOpened = false;
    // How many rows there are is known only once the search has been answered. The bound starts at
    // 1 so that the first pass runs, and AnswerFind gets its address to set it.
    int listed = 1;
    for (int row = 0; row < listed; ++row) {
        form.reset();
        ASSERT_NO_FATAL_FAILURE(openShown(rated));
        ASSERT_TRUE(RatingBox(*form)->isChecked());
        // The answers are consumed in the order in which the form asks, so they must be scripted
        // in that order and before the command is triggered.
        dialogs->answerMessage(TMsgButton::No); // the same patient
        dialogs->answerMessage(TMsgButton::No); // not a new exam
        AnswerFind(*dialogs, row, &listed);
        MenuCommand(*form, QStringLiteral("mNew"))->trigger();
        const bool ratedNow = form->view().memo()->toPlainText().startsWith(
            QStringLiteral("NOT ADEQUATE FOR RATING PURPOSES."));
        EXPECT_EQ(RatingBox(*form)->isChecked(), ratedNow) << "row " << row;
        // If each row held a rated exam, a box that simply stayed checked would pass. One exam
        // without the phrase is therefore required.
        unratedOpened = unratedOpened || !ratedNow;
    }
    EXPECT_TRUE(unratedOpened) << "no exam without the phrase was listed";
}

TEST_F(ExamForm, OtherTabsWaitUntilTheVisitTabHasBeenVisited)
{
    ASSERT_NO_FATAL_FAILURE(openShown(unsignedExam));
    // With the focus still in a box of the visit tab, the tab would count as visited and the
    // refusal could not be seen.
    QApplication::focusWidget()->clearFocus(); // the focus outside the visit tab
    ExamPages(*form)->setCurrentIndex(2);
    // The page change is undone at once: index 2 was asked for and 0 is in front again.
    EXPECT_EQ(ExamPages(*form)->currentIndex(), 0);
    EXPECT_FALSE(form->exam().values().window.VisitTabVisited);
    EXPECT_EQ(QApplication::focusWidget(), form->view().tab(TExamTab::Visit))
        << "the visit tab has the focus";
    // Entering the claim number visits the tab.
    ASSERT_NO_FATAL_FAILURE(focus("eClaimNo"));
    EXPECT_TRUE(form->exam().values().window.VisitTabVisited);
    // The same kind of request now succeeds, and the first box of the new tab takes the focus.
    ExamPages(*form)->setCurrentIndex(1);
    EXPECT_EQ(ExamPages(*form)->currentIndex(), 1);
    EXPECT_EQ(QApplication::focusWidget(), form->view().box(QStringLiteral("eR250i")));
}

// Each family's outcome reaches the form: texts, row states, queues, the
// refusal's restore and focus, the averages, the server's check.
TEST_F(ExamForm, BoxExitsApplyTheirRulesOutcomes)
{
    // One form is used for the whole test, so the steps build on each other: queues and row states
    // from earlier entries are still there in later ones.
    ASSERT_NO_FATAL_FAILURE(openShown(unsignedExam));
    form->exam().values().window.VisitTabVisited = true;

    // DNT in the first box of a frequency closes the other boxes of that frequency and clears
    // their fields, hence the queued empty 15.03. The lower case entry also shows that the text is
    // raised to capitals.
    ASSERT_NO_FATAL_FAILURE(type("eR500i", QStringLiteral("dnt")));
    EXPECT_EQ(text("eR500i"), QStringLiteral("DNT"));
    for (const char *name : {"eR500r", "eR500f", "eRmr500"}) {
        EXPECT_FALSE(enabled(name)) << name;
    }
    EXPECT_TRUE(queued("ZovFilerR").contains(QStringLiteral("10.03=DNT")));
    EXPECT_TRUE(queued("ZovFilerR").contains(QStringLiteral("15.03=")));
    EXPECT_TRUE(form->view().saveEnabled());

    // 105 is the highest number allowed, so 106 is the first one refused. The message list holds
    // just this text, which also proves that the DNT entry raised no message.
    ASSERT_NO_FATAL_FAILURE(type("eR250i", QStringLiteral("106")));
    EXPECT_EQ(dialogs->messageTexts(),
              QStringList{QStringLiteral("numbers below -10 or over 105 are not allowed")});
    EXPECT_EQ(text("eR250i"), QStringLiteral("15")) << "the stored value is shown again";
    EXPECT_EQ(QApplication::focusWidget(), form->view().box(QStringLiteral("eR250i")));

    // The average takes the four boxes: (20 + 25 + 30 + 40) / 4 = 28.75, rounded to 29. The stored
    // 30+ at 1000 has been replaced by 20, so the plus in the result comes from the 40+ alone.
    for (const auto &[name, value] :
         {std::pair{"eR1000i", "20"}, {"eR2000i", "25"}, {"eR3000i", "30"}, {"eR4000i", "40+"}}) {
        ASSERT_NO_FATAL_FAILURE(type(name, QString::fromLatin1(value)));
    }
    EXPECT_EQ(text("ePTA4R"), QStringLiteral("29+"));
    EXPECT_EQ(text("ePTA4R2"), QStringLiteral("29+"));
    // The average has a writer of its own and is not queued with the right ear's other values.
    EXPECT_TRUE(queued("ZovFilerPTA4R").contains(QStringLiteral("1.01=29+")));

    // CNT closes the rest of the second row. The first row stays open, so its list name can still
    // be typed next, and 3b is stored as 3B.
    ASSERT_NO_FATAL_FAILURE(type("eCR2", QStringLiteral("cnt")));
    for (const char *name : {"eLR2", "eMLR2", "eListR2"}) {
        EXPECT_FALSE(enabled(name)) << name;
    }
    ASSERT_NO_FATAL_FAILURE(type("eListR1", QStringLiteral("3b")));
    EXPECT_EQ(text("eListR1"), QStringLiteral("3B"));
    EXPECT_TRUE(queued("ZovFilerR").contains(QStringLiteral("110.28=3B")))
        << queued("ZovFilerR").join(' ').toStdString();

    QComboBox *consistency = form->view().combo(QStringLiteral("cbLitc"));
    consistency->setCurrentIndex(0);
    // Qt sends activated() for a choice made by the user, not for setCurrentIndex(), so the signal
    // the form listens to is sent by hand. Item 0 is queued as code 1.
    emit consistency->activated(0);
    EXPECT_TRUE(queued("ZovFilerL").contains(QStringLiteral("121.16=1")));
}

// A link lost under a command or a tab shown is reported; nothing escapes
// the event loop and the window stays.
TEST_F(ExamForm, LostLinkWhileATabLoadsIsShownAndTheWindowStays)
{
    ASSERT_NO_FATAL_FAILURE(openShown(unsignedExam));
    form->exam().values().window.VisitTabVisited = true;
    // Restarting the server drops the connection the form is holding, so the next read of the tab
    // has to fail.
    srv->restart();
    EXPECT_NO_THROW(ExamPages(*form)->setCurrentIndex(3)); // the acoustic tab reads its reader the first time
    EXPECT_TRUE(dialogs->modalWindows().contains(QStringLiteral("frmErrMsg")))
        << dialogs->modalWindows().join(' ').toStdString();
    // The flag must stay false after a failed read; a true one would mark the tab as loaded
    // although its values never arrived.
    EXPECT_FALSE(form->exam().values().window.AcousticLoaded);
    EXPECT_TRUE(form->isVisible());
}

// The tab command is a toggle, so two triggers go from top to bottom and back.
TEST_F(ExamForm, FlipTabsAndPrintTheTabInFront)
{
    ASSERT_NO_FATAL_FAILURE(openShown(unsignedExam));
    MenuCommand(*form, QStringLiteral("mTabLoc"))->trigger();
    EXPECT_EQ(ExamPages(*form)->tabPosition(), QTabWidget::South);
    MenuCommand(*form, QStringLiteral("mTabLoc"))->trigger();
    EXPECT_EQ(ExamPages(*form)->tabPosition(), QTabWidget::North);

    if (!QPrinterInfo::availablePrinters().isEmpty()) {
        // The skip comes after the checks of the tab position, so those run on a machine with a
        // printer as well.
        GTEST_SKIP() << "a printer is set up: the print dialog would be asked";
    }
    QTemporaryDir folder;
    const QString pdf = folder.filePath(QStringLiteral("exam.pdf"));
    // Without a printer the form asks for a file name. The scripted answer puts the file into the
    // temporary folder, which is removed when the test ends.
    dialogs->answerText(true, pdf);
    MenuCommand(*form, QStringLiteral("mPrint"))->trigger();
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << dialogs->messageTexts().join(" | ").toStdString();
    // A PDF file starts with the bytes %PDF, so the first five bytes are enough to tell that a
    // document was written.
    EXPECT_TRUE(file.read(5).startsWith("%PDF"));
}

TEST_F(ExamForm, SignedExamWithoutRetransmissionShowsNoLabel)
{
    // The exam is signed but has no .15, the field that feeds the label.
    ASSERT_NO_FATAL_FAILURE(open(signedExam));
    EXPECT_TRUE(ReTransmittedLabel(*form)->text().isEmpty());
}

} // namespace

namespace {

// Each tab shown at the design font and at 16 points: every box lies inside
// its sheet, none covers another. With TOLVANE_SCREENSHOTS set, each tab is
// also saved there as a picture to look at.
class ExamFormLayout : public ExamForm, public testing::WithParamInterface<int>
{
};

TEST_P(ExamFormLayout, EveryBoxIsShownWithoutOverlap)
{
    // The font belongs to the whole application and would carry over into later tests, so it is
    // kept here to be put back at the end.
    const QFont original = QApplication::font();
    QFont font = original;
    if (GetParam() > 0) {
        font.setPointSize(GetParam());
    }
    // Set before the form is created, so that the form is built and laid out with this font from
    // the start.
    QApplication::setFont(font);
    ASSERT_NO_FATAL_FAILURE(open(unsignedExam));
    form->exam().values().window.VisitTabVisited = true;
    form->resize(900, 700);
    const QString folder = qEnvironmentVariable("TOLVANE_SCREENSHOTS");
    for (int page = 0; page < 4; ++page) {
        ExamPages(*form)->setCurrentIndex(page);
        // Lets the page just shown finish its layout. Positions read earlier could be those from
        // before the resize.
        QApplication::processEvents();
        QWidget *sheet = form->view().tab(static_cast<TExamTab>(page));
        // Each box is compared with those already placed on the sheet, so every pair is looked at
        // once.
        std::vector<std::pair<std::string, QRect>> placed;
        for (const TBoxDef &def : ExamBoxes()) {
            if (form->view().tab(def.tab) != sheet) {
                continue;
            }
            QWidget *widget = form->view().box(QString::fromStdString(def.name));
            // A box may sit inside a nested container, where its own position is relative to that
            // parent. Mapping to the sheet makes all the rectangles comparable.
            const QRect rect(widget->mapTo(sheet, QPoint(0, 0)), widget->size());
            EXPECT_TRUE(sheet->rect().contains(rect)) << def.name;
            EXPECT_GT(rect.width(), 0) << def.name;
            for (const auto &[other, otherRect] : placed) {
                EXPECT_FALSE(rect.intersects(otherRect)) << def.name << " covers " << other;
            }
            placed.emplace_back(def.name, rect);
        }
        // Every text on the sheet whole, no control over another.
        const QStringList faults =
            layout::Faults(*sheet, [](const QWidget &w) { return w.inherits("TFormTexts"); });
        EXPECT_TRUE(faults.isEmpty())
            << "tab " << page << ": " << faults.join(QStringLiteral("; ")).toStdString();
        if (!folder.isEmpty()) {
            // The name holds the page and the parameter: page 2 at 16 points gives tab2-16pt.png,
            // and the design font's pictures end in -0pt.png.
            form->grab().save(QStringLiteral("%1/tab%2-%3pt.png").arg(folder).arg(page).arg(GetParam()));
        }
    }
    QApplication::setFont(original);
}

// 0 stands for the design font, which leaves the point size alone; 16 is set as it is.
INSTANTIATE_TEST_SUITE_P(DesignAnd16Points, ExamFormLayout, testing::Values(0, 16));

} // namespace

namespace {

// The focus chain of each sheet is the table's order: the rows of the paper form.
TEST_F(ExamForm, TabOrderFollowsTheRowsOfTheForm)
{
    ASSERT_NO_FATAL_FAILURE(open(unsignedExam));
    std::vector<std::string> expected;
    for (const TBoxDef &def : ExamBoxes()) {
        expected.push_back(def.name);
    }
    // The other type of visit stands beside its group, but after DATE SIGNED in the order.
    std::erase(expected, "eZovOther");
    // The insertion needs ZoveDatSign to be in the table, as it steps one place past the entry
    // that was found.
    expected.insert(std::find(expected.begin(), expected.end(), "ZoveDatSign") + 1, "eZovOther");
    std::vector<std::string> chain;
    QWidget *first = form->view().box(QString::fromStdString(expected.front()));
    QWidget *w = first;
    // Qt's focus chain is a ring through all widgets of the window, disabled ones included, so the
    // walk ends when it is back at the first box. Labels and inner widgets are passed over because
    // they match no box.
    do {
        for (const TBoxDef &def : ExamBoxes()) {
            QWidget *box = form->view().box(QString::fromStdString(def.name));
            // In a radio group the focus goes to the buttons, so a button stands for its group.
            const bool isBox = w == box || (qobject_cast<TZovRadioGroup *>(box) && box->isAncestorOf(w));
            // A group and its buttons follow each other in the chain. Comparing with the last name
            // collects them into one entry, while a box visited again later would still show up as
            // a second entry.
            if (isBox && (chain.empty() || chain.back() != def.name)) {
                chain.push_back(def.name);
            }
        }
        w = w->nextInFocusChain();
    } while (w != first);
    EXPECT_EQ(chain, expected);
}

TEST_F(ExamForm, ArrowKeysMoveBetweenTheBoxesInTabOrder)
{
    ASSERT_NO_FATAL_FAILURE(openShown(unsignedExam));
    form->exam().values().window.VisitTabVisited = true;
    ASSERT_NO_FATAL_FAILURE(focus("eR250i"));
    // The key is sent to whatever holds the focus, so each step starts where the one before really
    // ended.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), form->view().box(QStringLiteral("eR500i")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), form->view().box(QStringLiteral("eR750i")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    EXPECT_EQ(QApplication::focusWidget(), form->view().box(QStringLiteral("eR500i")));
    // The rows follow the paper form: after 8000 Hz the next row begins.
    ASSERT_NO_FATAL_FAILURE(focus("eR8000i"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    EXPECT_EQ(QApplication::focusWidget(), form->view().box(QStringLiteral("eR250r")));
    // Tab must lead to the same neighbour as the right arrow does, from eR250r to eR500r.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), form->view().box(QStringLiteral("eR500r")));
    EXPECT_EQ(text("eR250r"), QString()) << "the arrow moved, it typed nothing";
}

} // namespace

namespace {

// On a real desktop: a refused entry's message box is a real window; once it
// is closed the focus is back in the refused box and the box the user moved
// to was never entered.
class DesktopExamForm : public ExamForm
{
};

TEST_F(DesktopExamForm, RefusedEntryTakesTheFocusBackAfterTheRealMessageBox)
{
    TOLVANE_DESKTOP_ONLY();
    ASSERT_NO_FATAL_FAILURE(openShown(unsignedExam));
    form->exam().values().window.VisitTabVisited = true;
    // The real service replaces the scripted one for this test. The call returns the old one,
    // which is held here so that it can be put back.
    std::unique_ptr<TDialogService> scripted = installDialogService(std::make_unique<TQtDialogService>());
    int entered = 0;
    // Counts how often the next box is entered. Tab leads there from eR250i, and a refusal has to
    // stop the move before that happens.
    QObject::connect(form->view().edit(QStringLiteral("eR500i")), &TZovEdit::entered,
                     [&entered] { ++entered; });
    QString shown;
    QTimer closer;
    // A real message box runs its own event loop inside the key click, so the test cannot continue
    // until the box is closed. The timer keeps firing in that loop, reads the text and accepts the
    // box.
    QObject::connect(&closer, &QTimer::timeout, [&shown] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            shown = box->text();
            box->accept();
        }
    });
    // Must be running before the Tab is sent, or nothing would close the message box.
    closer.start(50);
    ASSERT_NO_FATAL_FAILURE(focus("eR250i"));
    form->view().edit(QStringLiteral("eR250i"))->selectAll();
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("x5"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 5000);
    // Answered, the box goes and the focus comes back: waited for, not timed.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return QApplication::activeModalWidget() == nullptr &&
                   QApplication::focusWidget() == form->view().box(QStringLiteral("eR250i"));
        },
        5000));
    closer.stop();
    installDialogService(std::move(scripted));
    EXPECT_EQ(shown, QStringLiteral("Illegal Character X"));
    EXPECT_EQ(text("eR250i"), QStringLiteral("15"));
    EXPECT_EQ(QApplication::focusWidget(), form->view().box(QStringLiteral("eR250i")));
    EXPECT_EQ(entered, 0);
    // The refused text leaves no trace: the stored 15 is shown again and no change waits on the
    // writer.
    EXPECT_TRUE(queued("ZovFilerR").isEmpty());
}

} // namespace
