// The link to the server lost while a control handles an event: the
// failure is shown, the typed text and every queue stay, the program goes on
// and a later Save succeeds once the link is back.
#include "records/tests/controls_test_support.h"

#include "cmake/desktop_test.h"
#include "records/zov_combo_box.h"
#include "records/zov_help.h"
#include "records/zov_list_box.h"

#include <QLineEdit>

#include <functional>

namespace {

const QString kErrorWindow = QStringLiteral("frmErrMsg");

class LinkFailureTest : public FormTest
{
protected:
    LinkFailureTest()
    {
        m_age = addEdit(".05");
        m_claim = addEdit(".14");
        m_next = addEdit(".06");
        m_claimCount.watch(m_claim);
        m_nextCount.watch(m_next);
    }

    // Age queued, a claim number typed, the link lost, Tab. `modalWindows`
    // tells what the dialog service showed.
    void typeClaimAndLoseTheLink(const std::function<void()> &loseLink)
    {
        showForm();
        typeInto(m_age, "40");
        tab();
        ASSERT_EQ(m_filer->ChangedControls(), QList<TZovDataControl *>{m_age});
        typeInto(m_claim, "C-99");
        loseLink();
        tab();
    }

    void expectTypedClaimKept()
    {
        EXPECT_EQ(m_claim->text(), "C-99");
        EXPECT_TRUE(m_claim->Modified());
        EXPECT_EQ(m_filer->ChangedControls(), QList<TZovDataControl *>{m_age}) << "the queue is kept";
        EXPECT_EQ(m_claimCount.exited, 0) << "the exit did not complete";
        EXPECT_EQ(m_nextCount.entered, 0);
        EXPECT_EQ(m_nextCount.exited, 0);
    }

    TZovEdit *m_age;
    TZovEdit *m_claim;
    TZovEdit *m_next;
    THandlerCount m_claimCount;
    THandlerCount m_nextCount;
};

TEST_F(LinkFailureTest, ServerStoppedDuringAnExitShowsOneErrorAndKeepsEverything)
{
    typeClaimAndLoseTheLink([this] { stopServer(); });
    EXPECT_EQ(m_dialogs->modalWindows(), QStringList{kErrorWindow});
    expectTypedClaimKept();
    EXPECT_EQ(QApplication::focusWidget(), m_claim);
}

TEST_F(LinkFailureTest, SaveSucceedsOnceTheLinkIsBack)
{
    typeClaimAndLoseTheLink([this] { dropLink(); });
    EXPECT_EQ(m_dialogs->modalWindows(), QStringList{kErrorWindow});
    expectTypedClaimKept();

    restoreLink();
    // Save finishes the claim box, which still has the focus, and sends both.
    EXPECT_TRUE(m_filer->Update());
    EXPECT_EQ(storedValue("509850.9", m_exam, ".05").second, "40");
    EXPECT_EQ(storedValue("509850.9", m_exam, ".14").second, "C-99");
    EXPECT_EQ(m_dialogs->modalWindows().size(), 1);
}

TEST_F(LinkFailureTest, UpdateRaisesALostLinkAndKeepsTheQueue)
{
    showForm();
    typeInto(m_age, "40");
    tab();
    typeInto(m_claim, "C-99");
    dropLink();
    // Not a control's event: the writer's caller gets the failure.
    EXPECT_THROW(m_filer->Update(), EBrokerError);
    EXPECT_EQ(m_claim->text(), "C-99");
    EXPECT_EQ(m_filer->ChangedControls(), QList<TZovDataControl *>{m_age});
    restoreLink();
    EXPECT_TRUE(m_filer->Update());
    EXPECT_EQ(storedValue("509850.9", m_exam, ".14").second, "C-99");
}

// Every handler of a control that calls the server, with the link lost:
// one error window, the program goes on, and once the link is back the
// same handler works.
TEST_F(LinkFailureTest, EveryHandlerThatCallsTheServerShowsTheFailure)
{
    addEntry("44", {{".01", "AUDIOLOGY"}});
    addEntry("44", {{".01", "ENT CLINIC"}});
    const QString eye = addEntry("44", {{".01", "EYE CLINIC"}});
    auto *lister = new TZovLister(&m_form);
    lister->setRPCBroker(m_broker.get());
    lister->setFileNumber("44");
    lister->setZovIndex("B^C");
    lister->setNumber("1");
    lister->setListerOptions(loPackedResults);
    auto *lookUp = new TZovComboBoxLookUp(&m_form);
    auto *combo = new TZovComboBox(&m_form);
    auto *list = new TZovListBox(&m_form);
    for (TZovDataControl *control : std::initializer_list<TZovDataControl *>{lookUp, combo, list}) {
        control->setZovFile("509850.9");
        control->setZovField(".04");
        control->SetIENS(m_exam);
        control->setZovLister(lister);
        control->setZovFiler(m_filer);
        control->setZovCtrlOptions(coValOnExit);
        m_layout->insertWidget(0, control->widget());
    }
    auto *help = new TZovHelp(&m_form);
    help->setRPCBroker(m_broker.get());
    m_claim->setZovHelp(help);
    m_next->setZovCtrlOptions({});
    QObject::connect(m_next, &TZovEdit::exited, [this] {
        // A form rule that calls the server as the box is left.
        TZovGets gets;
        gets.setRPCBroker(m_broker.get());
        gets.setFileNumber("509850.9");
        gets.setIENS(m_exam);
        gets.GetAndFill();
    });
    showForm();

    struct Case
    {
        const char *name;
        std::function<void()> prepare;
        std::function<void()> handle;
        std::function<void()> check;
    };
    auto focusLookUp = [&] {
        lookUp->setFocus(Qt::TabFocusReason);
        QTest::qWait(10);
    };
    const Case cases[] = {
        {"lookup fill", [] {},
         [&] {
             TZovFieldObj stored;
             stored.setIENS(m_exam);
             stored.Internal = eye;
             stored.External = "EYE CLINIC";
             lookUp->fillFrom(stored);
         },
         [&] {
             EXPECT_EQ(lookUp->InternalValue(), eye);
             EXPECT_EQ(lookUp->text(), "EYE CLINIC") << "the stored value is still shown";
         }},
        {"combo list", [] {}, [&] { combo->LoadList(); }, [] {}},
        {"list box list", [] {}, [&] { list->LoadList(); }, [] {}},
        {"field help", [] {}, [&] { m_claim->ShowFieldHelp(); }, [] {}},
        {"text set by program", [] {}, [&] { m_claim->setText("C-12"); },
         [&] { EXPECT_EQ(m_claim->text(), "C-12"); }},
        {"form's exit handler",
         [&] {
             m_next->setFocus(Qt::TabFocusReason);
             QTest::qWait(10);
         },
         [&] {
             m_age->setFocus(Qt::TabFocusReason);
             QTest::qWait(10);
         },
         [] {}},
        {"look-up on exit",
         [&] {
             focusLookUp();
             lookUp->setEditText("EY");
         },
         [&] { tab(); },
         [&] {
             EXPECT_EQ(lookUp->text(), "EY");
             EXPECT_EQ(zovControlOf(QApplication::focusWidget()), lookUp);
         }},
        {"drop-down",
         [&] {
             focusLookUp();
             lookUp->setEditText("EY");
         },
         [&] { lookUp->showPopup(); }, [&] { EXPECT_EQ(lookUp->text(), "EY"); }},
        {"More",
         [&] {
             focusLookUp();
             lookUp->setEditText("?");
             lookUp->showPopup();
             lookUp->hidePopup();
             ASSERT_EQ(lookUp->itemText(1), TZovComboBoxLookUp::kMoreItem);
         },
         [&] { lookUp->itemClick(1); },
         [&] { EXPECT_EQ(lookUp->itemText(lookUp->count() - 1), TZovComboBoxLookUp::kMoreItem); }},
    };
    // The cases with a popup come last: on the offscreen platform a popup
    // keeps the activation once closed.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        m_dialogs->clear();
        dropLink();
        c.handle();
        EXPECT_EQ(m_dialogs->modalWindows(), QStringList{kErrorWindow});
        c.check();
        lookUp->hidePopup();
        restoreLink();
        m_dialogs->clear();
        c.prepare();
        c.handle();
        lookUp->hidePopup();
        EXPECT_FALSE(m_dialogs->modalWindows().contains(kErrorWindow)) << "works again with the link back";
    }
}

// Under a window manager the real error window takes the focus; once it has
// closed the typed box has it again.
class DesktopLinkFailureTest : public LinkFailureTest
{
};

TEST_F(DesktopLinkFailureTest, ServerStoppedDuringAnExitShowsOneErrorAndKeepsEverything)
{
    TOLVANE_DESKTOP_ONLY();
    auto real = std::make_unique<TRealBoxDialogs>();
    TRealBoxDialogs *boxes = real.get();
    auto previous = installDialogService(std::move(real));
    typeClaimAndLoseTheLink([this] { stopServer(); });
    (void)QTest::qWaitFor([&] { return boxes->boxes > 0 && QApplication::activeModalWidget() == nullptr; });
    EXPECT_EQ(boxes->texts, QStringList{kErrorWindow});
    EXPECT_EQ(boxes->focusInBox, QList<bool>{true});
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == m_claim; }, 2000));
    expectTypedClaimKept();
    installDialogService(std::move(previous));
}

} // namespace
