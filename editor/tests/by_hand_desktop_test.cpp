// The exam form driven as an audiologist drives it, on a real desktop (xcb,
// Xvfb, openbox): clicks and keys through the X server, nothing set on the
// form by the test after it opened, and the values read back from the
// reference server's store.
#include "editor/exam/save.h"
#include "editor/tests/exam_test_support.h"
#include "editor/tests/form_parts.h"

#include "broker/windows/qt_dialog_service.h"
#include "cmake/desktop_script.h"
#include "editor/form/checks_panel.h"
#include "records/testing/dialog_answers.h"
#include "records/zov_edit.h"
#include "records/zov_radio_group.h"

#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <map>

namespace {

using namespace desktop;

constexpr int kWaitMs = 5000;

class DesktopByHand : public ExamTest
{
protected:
    // The exam opened and shown as the program opens it: the visit tab not yet visited.
    void openByHand(const std::vector<std::pair<std::string, std::string>> &values = {})
    {
        m_exam = addExam(values);
        signOnThroughTheWindow();
        form = std::make_unique<TfAdgrmEdtPrt>(
            QStringList{QStringLiteral("S=%1").arg(QString::fromStdString(m_server->host())),
                        QStringLiteral("P=%1").arg(m_server->port()), QStringLiteral("IEN=%1").arg(m_exam)});
        ASSERT_TRUE(form->exam().values().window.ExamOpened)
            << m_dialogs->messageTexts().join(" | ").toStdString();
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        const InFront seen = waitUntilInFront(*form);
        ASSERT_TRUE(seen.ok()) << seen.describe().toStdString();
        m_dialogs->clear();
    }

    QWidget *box(const char *name) const { return form->view().box(QString::fromLatin1(name)); }

    // A click on the widget; a radio item is clicked on its round mark.
    void clickInto(QWidget &widget)
    {
        if (qobject_cast<QRadioButton *>(&widget)) {
            click(widget, QPoint(8, widget.height() / 2));
        } else {
            click(widget);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return inside(QApplication::focusWidget(), &widget); }, kWaitMs))
            << widget.objectName().toStdString();
    }

    static bool inside(const QWidget *focused, const QWidget *widget)
    {
        return focused && (focused == widget || widget->isAncestorOf(focused));
    }

    // A click into the box, the text typed, Tab.
    void typeInto(const char *name, const QString &text)
    {
        QWidget *widget = box(name);
        ASSERT_NE(widget, nullptr) << name;
        ASSERT_NO_FATAL_FAILURE(clickInto(*widget));
        pressKeys({QStringLiteral("ctrl+a")});
        typeText(text);
        pressKeys({QStringLiteral("Tab")});
        ASSERT_TRUE(QTest::qWaitFor([&] { return !inside(QApplication::focusWidget(), widget); }, kWaitMs))
            << name;
    }

    // The visit tab visited as a user visits it: a click into one of its boxes.
    void visitTheVisitTab() { ASSERT_NO_FATAL_FAILURE(clickInto(*box("eClaimNo"))); }

    void showTab(const QString &keys, int index)
    {
        pressKeys({keys});
        ASSERT_TRUE(QTest::qWaitFor([&] { return ExamPages(*form)->currentIndex() == index; }, kWaitMs));
    }

    // File / Save through the menu; done when a filing reached the server or
    // Save went off.
    void saveByMenu()
    {
        const std::size_t before = m_log->calls("LMK FILER").size();
        pressKeys({QStringLiteral("alt+f"), QStringLiteral("s")});
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return m_log->calls("LMK FILER").size() > before &&
                       QApplication::activePopupWidget() == nullptr;
            },
            kWaitMs));
    }

    QRadioButton *visitTypeItem(int index) const
    {
        const auto items = form->view().radio(QStringLiteral("rgTypeVis"))->findChildren<QRadioButton *>();
        return index < items.size() ? items.at(index) : nullptr;
    }
};

// A box clicked on a tab that the focus has not yet entered keeps the focus:
// what is typed lands there, and the page's first box keeps its value.
TEST_F(DesktopByHand, AClickedBoxOnAFreshTabTakesWhatIsTyped)
{
    TOLVANE_DESKTOP_ONLY();
    TOLVANE_SKIP_WITHOUT_XDOTOOL();
    struct Typed
    {
        const char *box;
        const char *text;
        const char *field;
    };
    struct Case
    {
        const char *tabKeys;
        int tab;
        Typed afterKeys;           // the tab shown with its keys from the visit tab
        Typed afterClick;          // the tab clicked while the findings list has the focus
        const char *firstBoxField; // the field of the box the tab's enter handler focuses
        const char *firstBoxStored;
    };
    const Case cases[] = {
        {"alt+t", 1, {"eR4000i", "50", "10.09"}, {"eR3000i", "45", "10.08"}, "10.02", "DNT"},
        {"alt+a", 2, {"eLR1", "40", "110.06"}, {"eLR2", "50", "110.11"}, "1.07", "70"},
        {"alt+i", 3, {"eSTAR", "1.1", "120.02"}, {"eSTAL", "1.2", "121.02"}, "120.01", "-150"},
    };
    ASSERT_NO_FATAL_FAILURE(openByHand({{"10.02", "DNT"}, {"1.07", "70"}, {"120.01", "-150"}}));
    ASSERT_NO_FATAL_FAILURE(visitTheVisitTab());
    auto *findings = ExamChecksPanel(*form)->findChild<QListWidget *>();
    ASSERT_NE(findings, nullptr);
    QTabBar *tabs = ExamPages(*form)->tabBar();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.afterKeys.box);
        ASSERT_NO_FATAL_FAILURE(showTab(QLatin1String(c.tabKeys), c.tab));
        ASSERT_NO_FATAL_FAILURE(typeInto(c.afterKeys.box, QLatin1String(c.afterKeys.text)));
        ASSERT_NO_FATAL_FAILURE(showTab(QStringLiteral("alt+e"), 0));
        ASSERT_NO_FATAL_FAILURE(clickInto(*findings));
        click(*tabs, tabs->tabRect(c.tab).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return ExamPages(*form)->currentIndex() == c.tab; }, kWaitMs));
        ASSERT_NO_FATAL_FAILURE(typeInto(c.afterClick.box, QLatin1String(c.afterClick.text)));
        ASSERT_NO_FATAL_FAILURE(saveByMenu());
        for (const Typed &typed : {c.afterKeys, c.afterClick}) {
            EXPECT_EQ(stored(typed.field), typed.text) << typed.box;
        }
        EXPECT_EQ(stored(c.firstBoxField), c.firstBoxStored);
        ASSERT_NO_FATAL_FAILURE(showTab(QStringLiteral("alt+e"), 0));
    }
}

// Whatever the sequence of choices, the type of visit stored is the one shown.
TEST_F(DesktopByHand, TheTypeOfVisitStoredIsTheOneShown)
{
    TOLVANE_DESKTOP_ONLY();
    TOLVANE_SKIP_WITHOUT_XDOTOOL();
    ASSERT_NO_FATAL_FAILURE(openByHand({{".07", "Audiological Evaluation"}}));
    ASSERT_NO_FATAL_FAILURE(visitTheVisitTab());

    // C&P, then the stored type again: nothing of C&P is saved.
    ASSERT_NO_FATAL_FAILURE(clickInto(*visitTypeItem(0)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return visitTypeItem(0)->isChecked(); }, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(clickInto(*visitTypeItem(1)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return visitTypeItem(1)->isChecked(); }, kWaitMs));
    ASSERT_NO_FATAL_FAILURE(typeInto("eClaimNo", QStringLiteral("C-12 345 678")));
    ASSERT_NO_FATAL_FAILURE(saveByMenu());
    EXPECT_EQ(stored(".14"), "C-12 345 678");
    EXPECT_EQ(stored(".07"), "Audiological Evaluation");
    EXPECT_EQ(form->view().radio(QStringLiteral("rgTypeVis"))->ItemIndex(), 1);

    // Another type typed, then C&P chosen: C&P is stored and shown.
    click(*visitTypeItem(2), QPoint(8, visitTypeItem(2)->height() / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == box("eZovOther"); }, kWaitMs));
    typeText(QStringLiteral("HEARING AID CHECK"));
    ASSERT_NO_FATAL_FAILURE(clickInto(*visitTypeItem(0)));
    ASSERT_NO_FATAL_FAILURE(saveByMenu());
    EXPECT_EQ(stored(".07"), "C&&P");
    EXPECT_EQ(form->view().radio(QStringLiteral("rgTypeVis"))->ItemIndex(), 0);
    EXPECT_TRUE(form->view().boxText(QStringLiteral("eZovOther")).isEmpty());
}

// One entry the server refuses loses nothing else of its writer's: the other
// entries stay in their boxes and are saved by the next Save, and no average
// is stored from values that are not on file.
TEST_F(DesktopByHand, ARefusedEntryKeepsTheOthersOfItsSave)
{
    TOLVANE_DESKTOP_ONLY();
    TOLVANE_SKIP_WITHOUT_XDOTOOL();
    ASSERT_NO_FATAL_FAILURE(openByHand({{"10.05", "20"}, {"10.07", "25"}}));
    ASSERT_NO_FATAL_FAILURE(visitTheVisitTab());
    ASSERT_NO_FATAL_FAILURE(showTab(QStringLiteral("alt+t"), 1));
    ASSERT_NO_FATAL_FAILURE(typeInto("eR3000i", QStringLiteral("-0")));
    ASSERT_NO_FATAL_FAILURE(typeInto("eR6000i", QStringLiteral("+5")));
    // Refused at once: the box keeps the focus, and the user leaves it empty.
    QWidget *at8000 = box("eR8000i");
    ASSERT_NO_FATAL_FAILURE(clickInto(*at8000));
    typeText(QStringLiteral("5+5"));
    pressKeys({QStringLiteral("Tab")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_dialogs->messageTexts().isEmpty(); }, kWaitMs));
    EXPECT_EQ(form->view().boxText(QStringLiteral("eR8000i")), QString());
    EXPECT_EQ(QApplication::focusWidget(), at8000);
    ASSERT_NO_FATAL_FAILURE(typeInto("eR4000r", QStringLiteral("+5")));
    ASSERT_NO_FATAL_FAILURE(saveByMenu());

    // Whatever the rules let through, the server filed; none is lost.
    EXPECT_EQ(stored("10.08"), "0");
    EXPECT_EQ(stored("10.1"), "5+");
    EXPECT_EQ(stored("15.09"), "5+");
    EXPECT_EQ(form->view().boxText(QStringLiteral("eR3000i")), QStringLiteral("0"));
    EXPECT_EQ(form->view().boxText(QStringLiteral("eR4000r")), QStringLiteral("5+"));
    // A "+" that is not once at the end is refused where it is typed.
    EXPECT_EQ(stored("10.11"), "");
    // The average stored is the one of the values on file.
    EXPECT_EQ(stored("1.01"), "12+") << "(20 + 25 + 0 + 5) / 4 = 12.5, with the no-response 4000 retest";
}

// A list name typed while the link is down is not shown as if it would be saved.
TEST_F(DesktopByHand, AListNameUncheckedForALostLinkIsNotShown)
{
    TOLVANE_DESKTOP_ONLY();
    TOLVANE_SKIP_WITHOUT_XDOTOOL();
    ASSERT_NO_FATAL_FAILURE(openByHand());
    ASSERT_NO_FATAL_FAILURE(visitTheVisitTab());
    ASSERT_NO_FATAL_FAILURE(showTab(QStringLiteral("alt+a"), 2));
    m_server->server().stop();
    ASSERT_NO_FATAL_FAILURE(typeInto("eListR1", QStringLiteral("2a")));
    EXPECT_EQ(form->view().boxText(QStringLiteral("eListR1")), QString()) << "the stored value, not 2A";
    EXPECT_FALSE(HasUnsavedChanges(session()));
}

// Before the visit tab is visited, a click on another tab brings it back;
// after a click into one of its boxes, the other tab opens.
TEST_F(DesktopByHand, AnotherTabWaitsForAVisitOfTheVisitTab)
{
    TOLVANE_DESKTOP_ONLY();
    TOLVANE_SKIP_WITHOUT_XDOTOOL();
    ASSERT_NO_FATAL_FAILURE(openByHand());
    // The keys of another tab at once, from the box the program put the focus in.
    ASSERT_TRUE(inside(QApplication::focusWidget(), form->view().tab(TExamTab::Visit)));
    pressKeys({QStringLiteral("alt+a")});
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QApplication::focusWidget() == form->view().tab(TExamTab::Visit); }, kWaitMs))
        << "the visit tab takes the focus back";
    EXPECT_EQ(ExamPages(*form)->currentIndex(), 0);
    EXPECT_FALSE(form->exam().values().window.VisitTabVisited);
    QTabBar *tabs = ExamPages(*form)->tabBar();
    click(*tabs, tabs->tabRect(1).center());
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QApplication::focusWidget() == form->view().tab(TExamTab::Visit); }, kWaitMs))
        << "the visit tab takes the focus back";
    EXPECT_EQ(ExamPages(*form)->currentIndex(), 0);

    ASSERT_NO_FATAL_FAILURE(visitTheVisitTab());
    click(*tabs, tabs->tabRect(1).center());
    EXPECT_TRUE(QTest::qWaitFor([&] { return ExamPages(*form)->currentIndex() == 1; }, kWaitMs));
}

// TYPE OF VISIT stands twice in the visit tab's order: its group after the
// transducer, its other text after DATE SIGNED.
TEST_F(DesktopByHand, TheOtherTypeOfVisitFollowsTheDateSigned)
{
    TOLVANE_DESKTOP_ONLY();
    TOLVANE_SKIP_WITHOUT_XDOTOOL();
    ASSERT_NO_FATAL_FAILURE(openByHand({{".07", "HEARING AID CHECK"}}));
    ASSERT_NO_FATAL_FAILURE(clickInto(*box("ZoveDatSign")));
    pressKeys({QStringLiteral("Tab")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == box("eZovOther"); }, kWaitMs))
        << (QApplication::focusWidget() ? QApplication::focusWidget()->objectName().toStdString() : "none");
    ASSERT_NO_FATAL_FAILURE(clickInto(*box("eClaimNo")));
    pressKeys({QStringLiteral("shift+Tab")});
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return inside(QApplication::focusWidget(), box("rgTypeVis")); }, kWaitMs));
}

} // namespace

namespace {

// After a re-transmitted exam is deleted, the exam opened next shows no
// re-transmission of its own.
TEST_F(DesktopByHand, TheExamOpenedAfterADeletionShowsOnlyItsOwnLabels)
{
    TOLVANE_DESKTOP_ONLY();
    TOLVANE_SKIP_WITHOUT_XDOTOOL();
    ASSERT_NO_FATAL_FAILURE(
        openByHand({{".09", "AUG 04, 2005"}, {".12", "AUG 04, 2005"}, {".15", "AUG 05, 2005"}}));
    ASSERT_TRUE(ReTransmittedLabel(*form)->text().startsWith(QStringLiteral("ReTransmitted ")));
    const std::int64_t deleted = m_exam;
    const std::int64_t other = addExam({{".01", "SEP 01, 2005@09:00"}});
    // The deletion asked, its messages seen, then the next exam: not a new one, the other from the list.
    m_dialogs->answerMessage(TMsgButton::Yes);
    for (int i = 0; i < 3; ++i) {
        m_dialogs->answerMessage(TMsgButton::Ok);
    }
    m_dialogs->answerMessage(TMsgButton::No);
    AnswerFind(*m_dialogs, 0);

    pressKeys({QStringLiteral("alt+f"), QStringLiteral("o")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->exam().values().IEN == QString::number(other); }, kWaitMs))
        << m_dialogs->messageTexts().join(" | ").toStdString();
    EXPECT_NE(form->exam().values().IEN, QString::number(deleted));
    EXPECT_EQ(ReTransmittedLabel(*form)->text(), QString());
    EXPECT_EQ(form->view().boxText(QStringLiteral("ZoveDatSign")), QString());
}

} // namespace

#ifdef TOLVANE_EDITOR_PROGRAM
namespace {

// The visible windows of a process, by the window manager's names.
QStringList windowsOf(qint64 pid)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"),
                 {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                  QString::number(pid), QStringLiteral("--name"), QStringLiteral(".")});
    search.waitForFinished(3000);
    QStringList names;
    for (const QByteArray &id : search.readAllStandardOutput().split('\n')) {
        if (id.isEmpty()) {
            continue;
        }
        QProcess name;
        name.start(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), QString::fromLatin1(id)});
        name.waitForFinished(3000);
        names << QString::fromLocal8Bit(name.readAllStandardOutput()).trimmed();
    }
    return names;
}

// Waits for a visible window of the process whose name starts so.
bool waitForWindow(qint64 pid, const QString &start)
{
    return QTest::qWaitFor(
        [&] {
            const QStringList names = windowsOf(pid);
            return std::any_of(names.cbegin(), names.cend(),
                               [&](const QString &name) { return name.startsWith(start); });
        },
        20000);
}

// Started for an unknown patient, the program shows the error and then its
// window, without an exam, instead of ending.
TEST_F(DesktopByHand, AnUnknownPatientLeavesTheProgramRunningWithoutAnExam)
{
    TOLVANE_DESKTOP_ONLY();
    TOLVANE_SKIP_WITHOUT_XDOTOOL();
    QProcess editor;
    editor.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    editor.setProcessEnvironment(environment);
    editor.start(QStringLiteral(TOLVANE_EDITOR_PROGRAM),
                 {QStringLiteral("S=%1").arg(QString::fromStdString(m_server->host())),
                  QStringLiteral("P=%1").arg(m_server->port()), QStringLiteral("DFN=99")});
    ASSERT_TRUE(editor.waitForStarted(5000));
    const qint64 pid = editor.processId();
    const auto ended = qScopeGuard([&] {
        if (editor.state() != QProcess::NotRunning) {
            editor.kill();
            editor.waitForFinished(5000);
        }
    });

    ASSERT_TRUE(waitForWindow(pid, QStringLiteral("TOLVANE Sign-on")))
        << windowsOf(pid).join(", ").toStdString();
    fillIn({QLatin1String(kAccess), QLatin1String(kVerify)})();
    // "Do you want to add a NEW audiogram?": No. Then the server's error on the patient: OK.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !windowsOf(pid).contains(QStringLiteral("TOLVANE Sign-on")) && !windowsOf(pid).isEmpty();
        },
        20000));
    pressKeys({QStringLiteral("alt+n")});
    ASSERT_TRUE(waitForWindow(pid, QStringLiteral("Error # 320"))) << windowsOf(pid).join(", ").toStdString();
    pressKeys({QStringLiteral("Return")});

    EXPECT_TRUE(waitForWindow(pid, QStringLiteral("Audiometric Exam Edit (ZEHL")))
        << "windows: " << windowsOf(pid).join(", ").toStdString() << "; exit code " << editor.exitCode();
    EXPECT_EQ(editor.state(), QProcess::Running);
}

} // namespace
#endif

namespace {

// The relative luminance of a colour, as contrast ratios are measured.
double luminance(QColor colour)
{
    auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

// The contrast of a box's text with its background, from the X server's
// picture of the screen: the most common colour is the background, the
// darkest the text.
double shownContrast(QWidget &box)
{
    const QPoint at = box.mapToGlobal(QPoint(3, 3));
    const QImage shown =
        box.screen()->grabWindow(0, at.x(), at.y(), box.width() - 6, box.height() - 6).toImage();
    std::map<QRgb, int> counts;
    double darkest = 1.0;
    for (int y = 0; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) {
            const QRgb pixel = shown.pixel(x, y);
            ++counts[pixel];
            darkest = std::min(darkest, luminance(QColor(pixel)));
        }
    }
    const auto background = std::max_element(
        counts.begin(), counts.end(), [](const auto &a, const auto &b) { return a.second < b.second; });
    return background == counts.end() ? 0.0
                                      : (luminance(QColor(background->first)) + 0.05) / (darkest + 0.05);
}

// A signed exam's values are disabled and still legible (4.5:1 at least).
TEST_F(DesktopByHand, TheValuesOfASignedExamAreLegible)
{
    TOLVANE_DESKTOP_ONLY();
    TOLVANE_SKIP_WITHOUT_XDOTOOL();
    ASSERT_NO_FATAL_FAILURE(openByHand({{".09", "AUG 04, 2005"}, {".14", "C-88 888 888"}, {"10.05", "88"}}));
    for (const auto &[tab, name] : {std::pair{0, "eClaimNo"}, std::pair{1, "eR1000i"}}) {
        QTabBar *tabs = ExamPages(*form)->tabBar();
        click(*tabs, tabs->tabRect(tab).center());
        QWidget *shown = box(name);
        ASSERT_TRUE(QTest::qWaitFor([&] { return shown->isVisible(); }, kWaitMs)) << name;
        EXPECT_FALSE(shown->isEnabled()) << name;
        EXPECT_TRUE(QTest::qWaitFor([&] { return shownContrast(*shown) >= 4.5; }, 2000))
            << name << ": contrast " << shownContrast(*shown);
    }
}

// At the default size on this screen, every box of every page is shown
// whole with the checks panel below, and the window lies on the screen.
TEST_F(DesktopByHand, EveryRowOfEveryPageIsShownAtTheDefaultSize)
{
    TOLVANE_DESKTOP_ONLY();
    TOLVANE_SKIP_WITHOUT_XDOTOOL();
    ASSERT_NO_FATAL_FAILURE(openByHand());
    ASSERT_TRUE(ExamChecksPanel(*form)->isVisible());
    EXPECT_TRUE(form->screen()->availableGeometry().contains(form->frameGeometry()))
        << "frame " << form->frameGeometry().width() << "x" << form->frameGeometry().height();
    ASSERT_NO_FATAL_FAILURE(visitTheVisitTab());
    QTabBar *tabs = ExamPages(*form)->tabBar();
    for (int page = 0; page < ExamPages(*form)->count(); ++page) {
        click(*tabs, tabs->tabRect(page).center());
        ASSERT_TRUE(QTest::qWaitFor([&] { return ExamPages(*form)->currentIndex() == page; }, kWaitMs));
        QWidget *sheet = form->view().tab(static_cast<TExamTab>(page));
        for (const TBoxDef &def : ExamBoxes()) {
            QWidget *widget = form->view().box(QString::fromStdString(def.name));
            if (!sheet->isAncestorOf(widget) || widget->isHidden()) {
                continue;
            }
            EXPECT_EQ(widget->visibleRegion().boundingRect(), widget->rect())
                << def.name << " on page " << page << " is cut off";
        }
    }
}

// The help text fills its window, inside a margin.
TEST_F(DesktopByHand, TheHelpTextFillsItsWindow)
{
    TOLVANE_DESKTOP_ONLY();
    TOLVANE_SKIP_WITHOUT_XDOTOOL();
    ASSERT_NO_FATAL_FAILURE(openByHand());
    std::unique_ptr<TDialogService> scripted = installDialogService(std::make_unique<TQtDialogService>());
    const auto restore = qScopeGuard([&] { installDialogService(std::move(scripted)); });
    for (const auto &[tabKeys, window] : {std::pair{"alt+e", "fHelp1"}, std::pair{"alt+t", "fHelp2"}}) {
        if (QLatin1String(tabKeys) != QLatin1String("alt+e")) {
            ASSERT_NO_FATAL_FAILURE(visitTheVisitTab());
        }
        pressKeys({QLatin1String(tabKeys)});
        QSize client;
        QRect text;
        playAfterKeys({QStringLiteral("alt+h"), QStringLiteral("h")},
                      {desktop::window(QLatin1String(window), QLatin1String(window), [&] {
                          QWidget *help = QApplication::activeModalWidget();
                          client = help->size();
                          text = help->findChild<QPlainTextEdit *>()->geometry();
                          pressKeys({QStringLiteral("Escape")});
                      })});
        EXPECT_EQ(client, QSize(774, 471)) << window;
        EXPECT_GE(text.width(), client.width() - 32) << window;
        EXPECT_GE(text.height(), client.height() - 32) << window;
    }
}

} // namespace

namespace {

// The X id of a visible window whose name starts so, 0 when there is none.
QString visibleWindow(const QString &start)
{
    QProcess search;
    search.start(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--name"), QLatin1Char('^') + start});
    search.waitForFinished(3000);
    return QString::fromLatin1(search.readAllStandardOutput().split('\n').value(0));
}

QString xdotoolOutput(const QStringList &arguments)
{
    QProcess run;
    run.start(QStringLiteral("xdotool"), arguments);
    run.waitForFinished(3000);
    return QString::fromLocal8Bit(run.readAllStandardOutput());
}

// The display program started by View Audiogram opens wholly on the screen.
TEST_F(DesktopByHand, TheDisplayOpensWhollyOnTheScreen)
{
    TOLVANE_DESKTOP_ONLY();
    TOLVANE_SKIP_WITHOUT_XDOTOOL();
    ASSERT_NO_FATAL_FAILURE(openByHand({{"10.05", "20"}}));
    pressKeys({QStringLiteral("alt+f"), QStringLiteral("v")});
    QString signOn;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !(signOn = visibleWindow(QStringLiteral("TOLVANE Sign-on"))).isEmpty(); }, 20000))
        << m_dialogs->messageTexts().join(" | ").toStdString();
    xdotoolOutput({QStringLiteral("windowactivate"), QStringLiteral("--sync"), signOn});
    fillIn({QLatin1String(kAccess), QLatin1String(kVerify)})();
    QString display;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !(display = visibleWindow(QStringLiteral("Audiogram Display"))).isEmpty(); }, 20000))
        << xdotoolOutput({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                          QStringLiteral("."), QStringLiteral("getwindowname"), QStringLiteral("%@")})
               .toStdString();
    const qint64 pid = xdotoolOutput({QStringLiteral("getwindowpid"), display}).trimmed().toLongLong();
    const auto ended = qScopeGuard([pid] {
        if (pid > 0) {
            QProcess::execute(QStringLiteral("kill"), {QString::number(pid)});
        }
    });
    // The window manager's geometry of the display's window.
    const QStringList shell =
        xdotoolOutput({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), display}).split('\n');
    auto value = [&](const QString &key) {
        for (const QString &line : shell) {
            if (line.startsWith(key + QLatin1Char('='))) {
                return line.mid(key.size() + 1).toInt();
            }
        }
        return -1;
    };
    const QRect placed(value(QStringLiteral("X")), value(QStringLiteral("Y")), value(QStringLiteral("WIDTH")),
                       value(QStringLiteral("HEIGHT")));
    EXPECT_TRUE(form->screen()->geometry().contains(placed))
        << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
}

} // namespace
