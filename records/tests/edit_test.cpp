// TZovEdit on a real form against the reference server: focus entry and
// exit, validate and queue, refuse and restore, required values, text set by
// program.
#include "records/tests/controls_test_support.h"

#include "cmake/desktop_test.h"

#include <QMetaProperty>
#include <QTabBar>
#include <QTabWidget>

#include <functional>

namespace {

// Drives three edits by keystrokes, Tab, page clicks and program calls, then compares the calls
// the server received, the writer's queue, the dialogs shown and the enter and exit counts. With
// validate on exit, leaving a changed edit sends its text to the server: an accepted value is
// rewritten and queued in m_filer, a refused one gives way to the old text and the focus comes
// back. The offscreen tests and their desktop counterparts share the two refusal helpers. A dialog
// service installed along the way is swapped for the earlier one at the end.
class EditTest : public FormTest
{
protected:
    EditTest()
    {
        // The tests rely on this order: Tab goes from m_age to m_next. Field .08 is a coded one,
        // where "i" is accepted as the code "I" and shown as "Inserts".
        m_age = addEdit(".05");
        m_next = addEdit(".06");
        m_transducer = addEdit(".08");
        // Connected before a test adds its own handler. Qt calls slots in the order of connection,
        // so an exit is counted even when a later handler refuses it.
        m_ageCount.watch(m_age);
        m_nextCount.watch(m_next);
    }
    // A form handler on the exited signal refuses the value with its own box.
    void refuseFromAFormHandler()
    {
        auto real = std::make_unique<TRealBoxDialogs>();
        // The installed service owns the object; this plain pointer only reads its counters and
        // must not be used once the earlier service is back.
        TRealBoxDialogs *boxes = real.get();
        auto previous = installDialogService(std::move(real));
        QObject::connect(m_age, &TZovEdit::exited, m_age, [this] {
            if (m_age->text() == "999") {
                showMessage(QStringLiteral("Age out of range"), TMsgKind::Warning, TMsgButton::Ok);
                m_age->refuseAndFocusBack();
            }
        });
        showForm();
        // Without validate on exit the server is not asked about 999, so the refusal can come only
        // from the handler above.
        m_age->setZovCtrlOptions({});
        typeInto(m_age, "999");
        tab();
        (void)QTest::qWaitFor(
            [&] { return boxes->boxes > 0 && QApplication::activeModalWidget() == nullptr; });
        EXPECT_EQ(boxes->texts, QStringList{"Age out of range"});
        // Waits instead of checking at once, because the focus may come back only after further
        // events have run.
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == m_age; }, 2000));
        EXPECT_EQ(m_ageCount.exited, 1);
        // The Tab did head for m_next, but an exit that ends in a refusal must not show there as
        // an enter or an exit.
        EXPECT_EQ(m_nextCount.entered, 0);
        EXPECT_EQ(m_nextCount.exited, 0);
        // Outside an exit it is an ordinary move.
        m_next->setFocus(Qt::TabFocusReason);
        (void)QTest::qWaitFor([&] { return QApplication::focusWidget() == m_next; });
        m_age->refuseAndFocusBack();
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == m_age; }, 2000));
        installDialogService(std::move(previous));
    }

    // Choosing another tab while a refused value is being left: the page stays.
    void refuseWhileThePageIsHidden(TDialogService *boxes)
    {
        std::unique_ptr<TDialogService> previous;
        if (boxes) {
            previous = installDialogService(std::unique_ptr<TDialogService>(boxes));
        }
        auto *tabs = new QTabWidget(&m_form);
        auto *visit = new QWidget;
        auto *visitLayout = new QVBoxLayout(visit);
        auto *other = new QWidget;
        auto *otherLayout = new QVBoxLayout(other);
        tabs->addTab(visit, "Visit");
        tabs->addTab(other, "Right");
        // Adding an edit to a page's layout also makes it a child of that page, so switching pages
        // hides m_age while it has the focus. This has to be done before the form is shown.
        visitLayout->addWidget(m_age);
        otherLayout->addWidget(m_next);
        m_layout->addWidget(tabs);
        showForm();
        typeInto(m_age, "400");
        // Read after the form is shown, when the tab bar has been laid out and the rectangle
        // matches what is on screen.
        const QPoint otherTab = tabs->tabBar()->tabRect(1).center();
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, otherTab);
        (void)QTest::qWaitFor(
            [&] { return !validatedValues().isEmpty() && QApplication::activeModalWidget() == nullptr; });
        EXPECT_EQ(validatedValues(), QStringList{"400"});
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == m_age; }, 2000));
        // The click asked for page 1; the refusal must leave page 0 current, or the edit that gets
        // the focus back would be hidden.
        EXPECT_EQ(tabs->currentIndex(), 0);
        EXPECT_EQ(m_ageCount.exited, 1);
        EXPECT_EQ(m_nextCount.entered, 0);
        EXPECT_EQ(m_nextCount.exited, 0);
        // The value is now the old one: the other tab opens.
        QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, otherTab);
        (void)QTest::qWaitFor([&] { return tabs->currentIndex() == 1; });
        EXPECT_EQ(tabs->currentIndex(), 1);
        // One exit for the refused 400 and one for this click, which leaves the restored text.
        EXPECT_EQ(m_ageCount.exited, 2);
        if (previous) {
            installDialogService(std::move(previous));
        }
    }

    TZovEdit *m_age;
    TZovEdit *m_next;
    TZovEdit *m_transducer;
    THandlerCount m_ageCount;
    THandlerCount m_nextCount;
};

TEST_F(EditTest, AcceptedValueIsShownInServerFormAndQueued)
{
    showForm();
    m_age->setFocus(Qt::TabFocusReason);
    typeInto(m_age, "040");
    tab();
    EXPECT_EQ(validatedValues(), QStringList{"040"});
    // Parameter 0 of the validate call is a list; its IENS entry is the record number followed by
    // a comma.
    EXPECT_EQ(received().at(0).entry(0, "\"IENS\""), m_exam + ",");
    EXPECT_EQ(m_age->text(), "40");
    EXPECT_EQ(m_age->InternalValue(), "40");
    // m_next is not queued, as nothing was typed in it. It is also missing from the checked values
    // below, although the focus passes through it.
    EXPECT_EQ(m_filer->ChangedControls(), QList<TZovDataControl *>{m_age});
    EXPECT_EQ(QApplication::focusWidget(), m_next);
    EXPECT_EQ(m_ageCount.exited, 1);
    EXPECT_EQ(m_nextCount.entered, 1);

    // A code: the text becomes the external form, the code the internal value.
    typeInto(m_transducer, "i");
    tab();
    EXPECT_EQ(validatedValues(), (QStringList{"040", "i"}));
    EXPECT_EQ(m_transducer->text(), "Inserts");
    EXPECT_EQ(m_transducer->InternalValue(), "I");
    EXPECT_EQ(m_filer->ChangedControls(), (QList<TZovDataControl *>{m_age, m_transducer}));
    EXPECT_TRUE(m_dialogs->messages().empty());
}

TEST_F(EditTest, RefusedValueRestoresTheTextAndKeepsTheFocus)
{
    fill(m_age, "30");
    showForm();
    m_age->setFocus(Qt::TabFocusReason);
    // typeInto adds to the text that is there, so the selection is what makes 400 replace the
    // filled 30.
    m_age->selectAll();
    typeInto(m_age, "400");
    tab();
    EXPECT_EQ(validatedValues(), QStringList{"400"});
    EXPECT_EQ(m_dialogs->modalWindows(), QStringList{"FrmDisplayError"});
    EXPECT_EQ(m_age->text(), "30");
    // The restored text counts as unchanged, which is why the second Tab below leaves without
    // another call.
    EXPECT_FALSE(m_age->Modified());
    EXPECT_EQ(QApplication::focusWidget(), m_age);
    EXPECT_TRUE(m_filer->ChangedControls().isEmpty());
    // The box the user was moving to was neither entered nor left.
    EXPECT_EQ(m_nextCount.entered, 0);
    EXPECT_EQ(m_nextCount.exited, 0);
    // Leaving again without a change moves on without a check.
    tab();
    EXPECT_EQ(QApplication::focusWidget(), m_next);
    EXPECT_EQ(validatedValues().size(), 1);
    EXPECT_EQ(m_dialogs->modalWindows().size(), 1);
}

// A real box takes the focus itself: the exit must still run once, show one
// box, and give the focus back to the refused edit once the box has closed.
TEST_F(EditTest, RealBoxesTakeTheFocusWithoutASecondExit)
{
    auto real = std::make_unique<TRealBoxDialogs>();
    TRealBoxDialogs *boxes = real.get();
    auto previous = installDialogService(std::move(real));
    fill(m_age, "30");
    // 400 is a value, so it passes the required check and is refused by the server. Only the
    // emptied edit further down meets the required warning.
    m_age->setZovRequired(true);
    m_age->setZovDisplayName("Age");
    showForm();
    m_age->setFocus(Qt::TabFocusReason);
    m_age->selectAll();
    typeInto(m_age, "400");
    tab();
    (void)QTest::qWaitFor([&] { return boxes->boxes >= 1 && QApplication::activeModalWidget() == nullptr; });
    EXPECT_EQ(boxes->boxes, 1) << boxes->texts.join(", ").toStdString();
    EXPECT_EQ(boxes->focusInBox, QList<bool>{true}) << "the box had the focus";
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == m_age; }, 2000));
    EXPECT_EQ(m_age->text(), "30");
    // A refused exit still sends the exited signal, exactly once, even though the box took the
    // focus in the middle of it.
    EXPECT_EQ(m_ageCount.exited, 1);
    EXPECT_EQ(m_nextCount.entered, 0);
    EXPECT_EQ(m_nextCount.exited, 0);

    // The required-value warning: one box again, then the focus back.
    m_age->selectAll();
    QTest::keyClick(m_age, Qt::Key_Delete);
    tab();
    (void)QTest::qWaitFor([&] { return boxes->boxes >= 2 && QApplication::activeModalWidget() == nullptr; });
    EXPECT_EQ(boxes->boxes, 2);
    // value() gives an empty string when there is no second box, so a missing warning fails the
    // comparison instead of stopping the run.
    EXPECT_EQ(boxes->texts.value(1), "A value for Age is required");
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == m_age; }, 2000));
    EXPECT_EQ(m_age->text(), "30");
    EXPECT_EQ(m_ageCount.exited, 2);
    EXPECT_EQ(m_nextCount.entered, 0);
    EXPECT_EQ(validatedValues(), QStringList{"400"})
        << "a required value is refused without asking the server";
    installDialogService(std::move(previous));
}

// Both ways of removing a required value are refused: typing the deletion mark "@" and leaving the
// edit empty. The warning names the edit only when it has a display name.
TEST_F(EditTest, RequiredValueWarningsHaveACancelButtonOnly)
{
    struct Case
    {
        const char *displayName;
        const char *typed;
        const char *warning;
    };
    const Case cases[] = {
        {"Age", "@", "A value for Age is required"},
        {"", "", "A value is required"},
    };
    showForm();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed);
        m_dialogs->clear();
        // The previous round ends with the focus in m_age, so it is moved away before the edit is
        // set up again. The messages are cleared first, so a box wrongly shown by this move would
        // also be counted below.
        m_next->setFocus(Qt::TabFocusReason);
        QTest::qWait(10);
        m_age->setZovRequired(true);
        m_age->setZovDisplayName(c.displayName);
        fill(m_age, "30");
        m_age->setFocus(Qt::TabFocusReason);
        QTest::qWait(10);
        m_age->selectAll();
        QTest::keyClick(m_age, Qt::Key_Delete);
        // For the second case this types nothing, and the edit stays empty after the Delete.
        QTest::keyClicks(m_age, c.typed);
        tab();
        ASSERT_EQ(m_dialogs->messages().size(), 1u);
        EXPECT_EQ(m_dialogs->messages()[0].text, c.warning);
        EXPECT_EQ(m_dialogs->messages()[0].buttons, TMsgButtons(TMsgButton::Cancel));
        EXPECT_EQ(m_age->text(), "30");
        EXPECT_EQ(QApplication::focusWidget(), m_age);
    }
    // Covers both rounds: neither the fills nor the refused values reached the server.
    EXPECT_TRUE(received().empty());
}

TEST_F(EditTest, DeletionMarkInAnOptionalEditGoesToTheServer)
{
    fill(m_age, "30");
    showForm();
    m_age->setFocus(Qt::TabFocusReason);
    m_age->selectAll();
    typeInto(m_age, "@");
    tab();
    EXPECT_EQ(validatedValues(), QStringList{"@"});
    // The mark stays as the internal value while the visible text is emptied, so the queued edit
    // still tells a deletion from an edit never filled.
    EXPECT_EQ(m_age->InternalValue(), "@");
    EXPECT_TRUE(m_age->text().isEmpty());
    EXPECT_EQ(m_filer->ChangedControls().size(), 1);
}

TEST_F(EditTest, WithoutValidateOnExitNothingIsCalled)
{
    // Replaces the coValOnExit that addEdit sets by default.
    m_age->setZovCtrlOptions({});
    showForm();
    m_age->setFocus(Qt::TabFocusReason);
    typeInto(m_age, "40");
    tab();
    EXPECT_TRUE(received().empty());
    EXPECT_TRUE(m_filer->ChangedControls().isEmpty());
    EXPECT_EQ(m_ageCount.exited, 1); // the form's own handler still runs
}

TEST_F(EditTest, TextSetByProgramIsCheckedButAFillIsNot)
{
    TZovGets gets;
    gets.setRPCBroker(m_broker.get());
    gets.setFileNumber("509850.9");
    // A second exam, apart from m_exam, with the code E stored; the fill must show its external
    // form and keep the code.
    gets.setIENS(addExam({{".08", "E"}}));
    m_transducer->setZovGets(&gets);
    gets.GetAndFillControls();
    EXPECT_EQ(m_transducer->text(), "Earphones");
    EXPECT_EQ(m_transducer->InternalValue(), "E");
    EXPECT_TRUE(validatedValues().isEmpty()) << "a fill is not validated";

    // The form is not shown and no edit has the focus, so the check and the queueing come from
    // setText itself, not from an exit.
    m_age->setText("55");
    EXPECT_EQ(validatedValues(), QStringList{"55"});
    EXPECT_EQ(m_filer->ChangedControls(), QList<TZovDataControl *>{m_age});
}

// Asking the writer for changes, or saving, first finishes the edit that has the focus: it is
// checked, queued and reported as exited without losing the focus. The same text is not finished
// twice; a changed text is.
TEST_F(EditTest, WriterFinishesTheFocusedEditOncePerValue)
{
    showForm();
    m_age->setFocus(Qt::TabFocusReason);
    typeInto(m_age, "41");
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(m_filer->HasChanges());
    }
    EXPECT_EQ(validatedValues(), QStringList{"41"}) << "finished once for the same value";
    EXPECT_EQ(m_ageCount.exited, 1);
    EXPECT_EQ(m_filer->ChangedControls(), QList<TZovDataControl *>{m_age});

    EXPECT_TRUE(m_filer->Update());
    // Taken before storedValue, which reads through the server and would add calls of its own. The
    // two expected are the check of 41 and the filing, so Update did not check again.
    const std::vector<TReceivedCall> calls = received();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].rpc, "LMK FILER");
    // The filed entry holds file, field, record and value, parted by carets.
    EXPECT_EQ(calls[1].entry(1, "1"), "509850.9^.05^" + m_exam + ",^41");
    EXPECT_EQ(QApplication::focusWidget(), m_age);
    EXPECT_EQ(storedValue("509850.9", m_exam, ".05").second, "41");

    // Leaving the finished box neither checks nor queues it again.
    tab();
    EXPECT_EQ(validatedValues().size(), 1);
    EXPECT_TRUE(m_filer->ChangedControls().isEmpty());
    EXPECT_EQ(m_ageCount.exited, 1);
    EXPECT_EQ(QApplication::focusWidget(), m_next);

    // A value typed after a finish is finished again.
    typeInto(m_next, "1");
    EXPECT_TRUE(m_filer->HasChanges());
    typeInto(m_next, "2");
    EXPECT_TRUE(m_filer->HasChanges());
    // The second keystroke joins the first, so the finished values are 1 and then 12. Each counts
    // as one exit, though the focus never left m_next.
    EXPECT_EQ(validatedValues(), (QStringList{"41", "1", "12"}));
    EXPECT_EQ(m_nextCount.exited, 2);
}

TEST_F(EditTest, FormHandlerRefusesAndTakesTheFocusBack)
{
    refuseFromAFormHandler();
}

TEST_F(EditTest, RefusalWhileThePageIsHiddenKeepsThePage)
{
    refuseWhileThePageIsHidden(nullptr);
    EXPECT_EQ(m_dialogs->modalWindows(), QStringList{"FrmDisplayError"});
}

// The same under a window manager, where each box takes the activation.
class DesktopEditTest : public EditTest
{
};

TEST_F(DesktopEditTest, FormHandlerRefusesAndTakesTheFocusBack)
{
    TOLVANE_DESKTOP_ONLY();
    refuseFromAFormHandler();
}

TEST_F(DesktopEditTest, RefusalWhileThePageIsHiddenKeepsThePage)
{
    TOLVANE_DESKTOP_ONLY();
    // Handed over to the helper, which wraps it in a unique_ptr at once, so it is not deleted
    // here.
    auto *boxes = new TRealBoxDialogs;
    refuseWhileThePageIsHidden(boxes);
}

// The reader asks for a control's field and file whatever order linked them.
TEST_F(EditTest, LinkingInAnyOrderAsksForTheField)
{
    // Both fields are stored, because the edit is moved from .05 to .06 at the end of each round.
    const QString exam = addExam({{".05", "33"}, {".06", "A"}});
    struct Case
    {
        const char *order;
        std::function<void(TZovGets &, TZovEdit &)> link;
    };
    const Case cases[] = {
        {"file, reader, field",
         [](TZovGets &gets, TZovEdit &edit) {
             gets.setFileNumber("509850.9");
             edit.setZovGets(&gets);
             edit.setZovField(".05");
         }},
        {"field, reader, file",
         [](TZovGets &gets, TZovEdit &edit) {
             // No reader is linked yet, so the edit has to keep its field and pass it on when the
             // link is made; the file comes last of all.
             edit.setZovField(".05");
             edit.setZovGets(&gets);
             gets.setFileNumber("509850.9");
         }},
        {"reader, file, field",
         [](TZovGets &gets, TZovEdit &edit) {
             edit.setZovGets(&gets);
             gets.setFileNumber("509850.9");
             edit.setZovField(".05");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.order);
        // Declared before the edits, so it is destroyed after them and they never outlive the
        // reader they are linked to.
        TZovGets gets;
        gets.setRPCBroker(m_broker.get());
        gets.setIENS(exam);
        TZovEdit edit;
        TZovEdit sameField;
        sameField.setZovField(".05");
        c.link(gets, edit);
        sameField.setZovGets(&gets);
        // setZovFile is never called on the edit: the file number comes from the reader, even when
        // the reader gets it after the link.
        EXPECT_EQ(edit.ZovFile(), "509850.9");
        gets.GetAndFillControls();
        // Two controls ask for .05, yet it is listed once; .01 is asked for without any control.
        EXPECT_EQ(received().back().entry(0, "\"FIELDS\""), ".01;.05;");
        EXPECT_EQ(edit.text(), "33");

        // Unlinking one of two controls of a field keeps it asked for.
        sameField.setZovGets(nullptr);
        EXPECT_EQ(gets.FieldNumbers(), (QStringList{".01", ".05"}));
        // This edit was the last one using .05, so changing its field takes .05 off the list and
        // puts .06 on it.
        edit.setZovField(".06");
        EXPECT_EQ(gets.FieldNumbers(), (QStringList{".01", ".06"}));
        edit.setZovGets(nullptr);
        EXPECT_EQ(gets.FieldNumbers(), QStringList{".01"});
    }
}

TEST_F(EditTest, PublishedPropertiesWireTheEdit)
{
    auto *edit = new TZovEdit(&m_form);
    const QMetaObject *meta = edit->metaObject();
    for (const char *name : {"ZovFile", "ZovField", "ZovGets", "ZovFiler", "ZovValidator", "ZovHelp",
                             "ZovRequired", "ZovDisplayName", "ZovCtrlOptions"}) {
        EXPECT_GE(meta->indexOfProperty(name), 0) << name;
    }
    // setProperty returns true only for a declared property that accepts the value; for an unknown
    // name Qt adds a dynamic property and returns false.
    EXPECT_TRUE(edit->setProperty("ZovValidator", QVariant::fromValue(m_validator)));
    // Wrapped in TCntrlOptions so that the variant holds the flags type and not the single enum
    // value.
    EXPECT_TRUE(edit->setProperty("ZovCtrlOptions", QVariant::fromValue(TCntrlOptions(coValOnExit))));
    EXPECT_TRUE(edit->setProperty("ZovDisplayName", QString(60, QLatin1Char('x'))));
    EXPECT_EQ(edit->ZovValidator(), m_validator);
    EXPECT_TRUE(edit->ZovCtrlOptions().testFlag(coValOnExit));
    // 60 characters were set; the display name is cut to 50.
    EXPECT_EQ(edit->ZovDisplayName().size(), 50);
}

} // namespace
