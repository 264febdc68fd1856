// The entry rules as the exam form applies them: a typed value queued on the
// writer of its field for the exam's IENS and stored by the server, a refused
// one restored with its message and the focus back in its box.
#include "broker/windows/qt_dialog_service.h"
#include "cmake/desktop_test.h"
#include "editor/tests/editor_fixture.h"
#include "editor/tests/form_parts.h"

#include "editor/rules/exit_rules.h"
#include "records/zov_objects.h"

#include <QApplication>
#include <QComboBox>
#include <QMessageBox>
#include <QTabWidget>
#include <QTimer>

#include <optional>

namespace {

// The tabs by their place in the page control.
constexpr int kTone = 1;
constexpr int kSpeech = 2;
constexpr int kAcoustic = 3;

// QTest's waiting macros report to QTest, not to this runner: wait here.
template <typename Condition> bool waitFor(Condition condition)
{
    for (int i = 0; i < 200 && !condition(); ++i) {
        QTest::qWait(10);
    }
    return condition();
}

class RuleWiring : public EditorFixture
{
protected:
    std::int64_t exam = addExam({
        {"10.05", "30"},
        {"15.05", "35"},
        {"110.04", "88"},
        {"110.06", "40"},
        {"110.09", "92"},
        {"110.11", "50"},
        {"110.16", "60"},
        {"120.01", "-150"},
        {"120.03", "1.1"},
    });

    // The exam open, the visit tab visited, the form shown and active on `tab`.
    void openOn(int tab)
    {
        ASSERT_NO_FATAL_FAILURE(open(exam));
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        // Entering the claim number counts as a visit of the visit tab.
        QWidget *claim = box("eClaimNo");
        claim->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitFor([&] { return form->exam().values().window.VisitTabVisited; }));
        showTab(tab);
    }
    void showTab(int tab)
    {
        ExamPages(*form)->setCurrentIndex(tab);
        ASSERT_EQ(ExamPages(*form)->currentIndex(), tab);
    }

    QWidget *box(const char *name) const { return form->view().box(QString::fromLatin1(name)); }
    QString text(const char *name) const { return form->view().boxText(QString::fromLatin1(name)); }

    // The box takes the focus and its text is replaced by typing.
    void type(const char *name, const QString &typed)
    {
        QWidget *widget = box(name);
        ASSERT_NE(widget, nullptr) << name;
        widget->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitFor([widget] { return widget->hasFocus(); })) << name;
        QTest::keyClick(widget, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(widget, Qt::Key_Delete);
        QTest::keyClicks(widget, typed);
    }
    // The focused box's control name, for messages.
    std::string focusName() const
    {
        QWidget *focus = QApplication::focusWidget();
        for (const TBoxDef &def : ExamBoxes()) {
            if (form->view().box(QString::fromStdString(def.name)) == focus) {
                return def.name;
            }
        }
        return focus ? focus->metaObject()->className() : "nothing";
    }
    // Tab leaves the focused box, as the user does.
    void leave() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); }

    // The value last queued for `field` on `writer`, for the exam's IENS.
    std::optional<QString> queued(const char *writer, const char *field) const
    {
        std::optional<QString> value;
        for (const auto &change : form->exam().components().filer(QString::fromLatin1(writer))->Changes()) {
            if (change->FieldNumber == QLatin1String(field) && change->IENS() == form->exam().values().IENS) {
                value = change->Value;
            }
        }
        return value;
    }
    int queuedCount(const char *writer, const char *field) const
    {
        int count = 0;
        for (const auto &change : form->exam().components().filer(QString::fromLatin1(writer))->Changes()) {
            count += change->FieldNumber == QLatin1String(field) ? 1 : 0;
        }
        return count;
    }

    // What the server holds for a field of the exam (empty when nothing).
    std::string stored(const std::string &field) const
    {
        server::Statement query(
            srv->db(), "SELECT value FROM data_values WHERE file = '509850.9' AND ien = ? AND field = ?");
        query.bindAll(exam, field);
        return query.step() ? query.columnText(0) : std::string();
    }
};

struct TypedCase
{
    int tab;
    const char *control;
    const char *typed;
    const char *writer;
    const char *field;
    const char *queued;
    const char *shown;
    const char *stored;
};

// One box of every family that takes typing.
const TypedCase kTyped[] = {
    {kTone, "eR1000i", "45", "ZovFilerR", "10.05", "45", "45", "45"},
    {kTone, "eL500br", "75 nr", "ZovFilerL", "82.02", "75+", "75+", "75+"},
    {kTone, "eL750mr", "cnm", "ZovFilerL", "61.04", "CNM", "CNM", "CNM"},
    {kTone, "eRSRTf", "45", "ZovFilerR", "115.02", "45", "45", "45"},
    {kTone, "eLSRTmi", "40", "ZovFilerL", "115.07", "40", "40", "40"},
    {kSpeech, "ZoveMCLR", "60", "ZovFilerR", "1.07", "60", "60", "60"},
    {kSpeech, "eCR3", "76", "ZovFilerR", "110.14", "76", "76", "76"},
    {kSpeech, "eLL1", "50", "ZovFilerL", "111.06", "50", "50", "50"},
    {kSpeech, "eMLL1", "40", "ZovFilerL", "111.07", "40", "40", "40"},
    {kSpeech, "eListR2", "3b", "ZovFilerR", "110.29", "3B", "3B", "3B"},
    {kAcoustic, "eMEPR", "+150", "ZovFilerA", "120.01", "+150", "+150", "+150"},
    {kAcoustic, "eSTAR", ".5", "ZovFilerA", "120.02", ".5", ".5", "0.5"},
    {kAcoustic, "eVEQL", "1.2", "ZovFilerA", "121.03", "1.2", "1.2", "1.2"},
    {kAcoustic, "eIAR5R", "105+", "ZovFilerA", "120.04", "105+", "105+", "105+"},
    {kAcoustic, "eARDR5", "pos", "ZovFilerA", "120.12", "1", "positive", "1"},
    {kAcoustic, "eAHLL1", "5", "ZovFilerA", "121.15", "5", "5", "5"},
    {kAcoustic, "eWebR", "ml", "ZovFilerA", "120.2", "ML", "ML", "ML"},
    {kAcoustic, "eRinneL", "+", "ZovFilerA", "121.22", "+", "+", "+"},
    {kAcoustic, "eOtherR", "SISI 80", "ZovFilerA", "120.23", "SISI 80", "SISI 80", "SISI 80"},
};

TEST_F(RuleWiring, EveryFamilyQueuesOnTheWriterOfItsFieldAndTheServerStoresIt)
{
    ASSERT_NO_FATAL_FAILURE(openOn(kTone));
    for (const TypedCase &c : kTyped) {
        ASSERT_NO_FATAL_FAILURE(showTab(c.tab));
        ASSERT_NO_FATAL_FAILURE(type(c.control, QString::fromLatin1(c.typed)));
        leave();
        EXPECT_EQ(queued(c.writer, c.field), QString::fromLatin1(c.queued)) << c.control;
        EXPECT_EQ(queuedCount(c.writer, c.field), 1) << c.control;
        EXPECT_EQ(text(c.control), QString::fromLatin1(c.shown)) << c.control;
        EXPECT_NE(QApplication::focusWidget(), box(c.control)) << c.control << " kept the focus";
    }
    EXPECT_TRUE(dialogs->messageTexts().isEmpty()) << dialogs->messageTexts().join(" | ").toStdString();
    EXPECT_TRUE(form->view().saveEnabled());
    // The row whose score was typed has a level: PB max and rollover follow.
    EXPECT_EQ(queued("ZovFilerPB", "115.09"), QStringLiteral("92"));
    EXPECT_EQ(queued("ZovFilerPB", "115.1"), QStringLiteral("76"));
    EXPECT_EQ(queued("ZovFilerPB", "115.11"), QStringLiteral("0.17"));
    EXPECT_EQ(text("ePIR"), QStringLiteral("0.17"));
    EXPECT_EQ(text("eRSRTf2"), QStringLiteral("45")) << "the twin of the other tab";
    EXPECT_EQ(text("eLSRTmi2"), QStringLiteral("40"));

    for (const std::string &name : ExamWriters()) {
        TZovFiler *filer = form->exam().components().filer(QString::fromStdString(name));
        if (filer->HasChanges()) {
            EXPECT_TRUE(filer->Update()) << name;
        }
    }
    for (const TypedCase &c : kTyped) {
        EXPECT_EQ(stored(c.field), c.stored) << c.control;
    }
    EXPECT_EQ(stored("115.11"), "0.17");
}

TEST_F(RuleWiring, AverageOfTheEarIsRecomputedAfterAThresholdOfItsFrequencies)
{
    ASSERT_NO_FATAL_FAILURE(openOn(kTone));
    QStringList ears;
    form->view().setAveragesHook([&ears](const QString &ear, bool, bool) { ears << ear; });
    type("eL250i", QStringLiteral("20"));
    leave();
    type("eR1000r", QStringLiteral("40"));
    leave();
    type("eL1000bi", QStringLiteral("20"));
    leave();
    EXPECT_EQ(ears, QStringList{QStringLiteral("R")});
}

TEST_F(RuleWiring, RefusedValueIsRestoredWithItsMessageAndTheFocusBack)
{
    ASSERT_NO_FATAL_FAILURE(openOn(kTone));
    type("eR1000i", QStringLiteral("106"));
    leave();
    EXPECT_EQ(dialogs->messageTexts(),
              QStringList{QStringLiteral("numbers below -10 or over 105 are not allowed")});
    EXPECT_EQ(text("eR1000i"), QStringLiteral("30")) << "the stored value again";
    EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == box("eR1000i"); }));
    EXPECT_FALSE(queued("ZovFilerR", "10.05"));

    // An invalid character in a retest box restores without taking the focus back.
    dialogs->clear();
    type("eR1000r", QStringLiteral("4x"));
    leave();
    EXPECT_EQ(dialogs->messageTexts(), QStringList{QStringLiteral("Invalid Character present: X")});
    EXPECT_EQ(text("eR1000r"), QStringLiteral("35"));
    EXPECT_NE(QApplication::focusWidget(), box("eR1000r"));
    EXPECT_TRUE(nothingQueued());
}

TEST_F(RuleWiring, OnlyTheListNameAsksTheServerAndThenOnce)
{
    ASSERT_NO_FATAL_FAILURE(openOn(kTone));
    int before = routineCalls->total();
    for (const char *name : {"eR1000i", "eRmr1000", "eR1000r"}) {
        ASSERT_NO_FATAL_FAILURE(type(name, QStringLiteral("45")));
        leave();
    }
    EXPECT_EQ(routineCalls->total(), before) << "typing waited on the server";
    ASSERT_NO_FATAL_FAILURE(showTab(kSpeech));
    before = routineCalls->total();
    const int validations = routineCalls->of("LMK VALIDATOR");
    ASSERT_NO_FATAL_FAILURE(type("eListR2", QStringLiteral("3b")));
    leave();
    EXPECT_EQ(routineCalls->total(), before + 1);
    EXPECT_EQ(routineCalls->of("LMK VALIDATOR"), validations + 1);
    EXPECT_EQ(queued("ZovFilerR", "110.29"), QStringLiteral("3B"));
}

TEST_F(RuleWiring, ListNameRefusedByTheServerIsOnlyRestored)
{
    ASSERT_NO_FATAL_FAILURE(openOn(kSpeech));
    type("eListR1", QStringLiteral("0")); // passes the editor's check, not the server's
    leave();
    EXPECT_EQ(text("eListR1"), QString());
    EXPECT_FALSE(queued("ZovFilerR", "110.28"));
    EXPECT_NE(QApplication::focusWidget(), box("eListR1"));
    type("eListR1", QStringLiteral("5"));
    leave();
    EXPECT_TRUE(dialogs->messageTexts().contains(QStringLiteral("This is not in a valid list name")));
    EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == box("eListR1"); }));
}

TEST_F(RuleWiring, NoTestEntriesSwitchTheirRowAndEarOffAndShowingTheTabAgainKeepsThemOff)
{
    ASSERT_NO_FATAL_FAILURE(openOn(kTone));
    type("eR1000i", QStringLiteral("dnt"));
    leave();
    for (const char *name : {"eR1000r", "eR1000f", "eRmr1000"}) {
        EXPECT_FALSE(box(name)->isEnabled()) << name;
        EXPECT_EQ(text(name), QString()) << name;
    }
    EXPECT_EQ(queued("ZovFilerR", "15.05"), QString());
    EXPECT_TRUE(box("eR500r")->isEnabled());

    ASSERT_NO_FATAL_FAILURE(showTab(kAcoustic));
    type("eMEPR", QStringLiteral("cnt"));
    leave();
    for (const char *name : {"eVEQR", "cbTymTypR", "eCAR_BR", "eAHLR1"}) {
        EXPECT_FALSE(box(name)->isEnabled()) << name;
    }
    EXPECT_EQ(text("eVEQR"), QString());
    EXPECT_EQ(queued("ZovFilerA", "120.03"), QString());
    EXPECT_EQ(queued("ZovFilerA", "1.11"), QString());
    EXPECT_TRUE(box("eWebR")->isEnabled());
    EXPECT_TRUE(box("eVEQL")->isEnabled());
    type("eMEPR", QStringLiteral("-100"));
    leave();
    EXPECT_TRUE(box("eVEQR")->isEnabled());

    // A score of CNT in the first right row also switches its combo boxes off.
    ASSERT_NO_FATAL_FAILURE(showTab(kSpeech));
    type("eCR1", QStringLiteral("cnt"));
    leave();
    for (const char *name : {"eLR1", "eMLR1", "eListR1", "cbR1", "cbPR1"}) {
        EXPECT_FALSE(box(name)->isEnabled()) << name;
    }
}

TEST_F(RuleWiring, StoredNoTestPressureSwitchesTheEarOffWhenTheTabIsShown)
{
    setStored(exam, "121.01", "DNT");
    setStored(exam, "121.03", "2.5");
    ASSERT_NO_FATAL_FAILURE(openOn(kAcoustic));
    EXPECT_EQ(text("eMEPL"), QStringLiteral("DNT"));
    EXPECT_FALSE(box("eVEQL")->isEnabled());
    EXPECT_EQ(text("eVEQL"), QString());
    EXPECT_TRUE(box("eVEQR")->isEnabled());
}

TEST_F(RuleWiring, ComboCodeIsQueuedWhenTheSelectionChanges)
{
    ASSERT_NO_FATAL_FAILURE(openOn(kSpeech));
    auto *presentation = qobject_cast<QComboBox *>(box("cbPR1"));
    ASSERT_NE(presentation, nullptr);
    presentation->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(waitFor([&] { return presentation->hasFocus(); }));
    QTest::keyClick(presentation, Qt::Key_End); // the last item, "MLV"
    EXPECT_EQ(presentation->currentText(), QStringLiteral("MLV"));
    EXPECT_EQ(queued("ZovFilerR", "110.05"), QStringLiteral("3"));
    EXPECT_TRUE(form->view().saveEnabled());
}

// The form's table and the rules name the same hint for every box the rules
// give one.
TEST(RuleHints, TheControlTableShowsTheRulesHints)
{
    int compared = 0;
    for (const TBoxDef &def : ExamBoxes()) {
        const std::string hint = BoxHint(def.family, def.name);
        if (!hint.empty()) {
            EXPECT_EQ(def.hint, hint) << def.name;
            ++compared;
        }
    }
    // 136 pure-tone, 16 SRT, 4 comfort level and 40 word boxes, the material and presentation boxes
    EXPECT_EQ(compared, 198);
}

// On a real window system: the message box stands over the form, and after
// it the focus is back in the refused box; an empty score moves on to the
// next ear's first score.
using DesktopRuleWiring = RuleWiring;

TEST_F(DesktopRuleWiring, RefusalMessageIsOnTopAndTheFocusComesBack)
{
    TOLVANE_DESKTOP_ONLY();
    ASSERT_NO_FATAL_FAILURE(openOn(kTone));
    // Real message boxes from here on; the scripted service goes back afterwards.
    std::unique_ptr<TDialogService> scripted = installDialogService(std::make_unique<TQtDialogService>());
    QString shown;
    bool onTop = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *message = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!message || !message->isVisible() || QApplication::activeWindow() != message) {
            return;
        }
        shown = message->text();
        onTop = message->parentWidget() == form.get();
        message->accept();
    });
    poll.start(20);
    type("eR2000bi", QStringLiteral("85"));
    leave();
    poll.stop();
    installDialogService(std::move(scripted));
    EXPECT_EQ(shown, QStringLiteral("numbers below -10 or over 80 are not allowed"));
    EXPECT_TRUE(onTop);
    EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == box("eR2000bi"); }))
        << "focus on " << focusName();
    EXPECT_TRUE(waitFor([&] { return form->isActiveWindow(); }));
    EXPECT_EQ(text("eR2000bi"), QString());
}

TEST_F(DesktopRuleWiring, EmptyScoreMovesTheFocusToTheNextEar)
{
    TOLVANE_DESKTOP_ONLY();
    ASSERT_NO_FATAL_FAILURE(openOn(kSpeech));
    type("eCR2", QString()); // clears 92
    leave();
    EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == box("eCL1"); }));
    EXPECT_EQ(queued("ZovFilerR", "110.09"), QString());
    type("eCL1", QString());
    leave();
    EXPECT_TRUE(waitFor([&] { return QApplication::focusWidget() == box("ZoveMCLR"); }));
}

} // namespace
