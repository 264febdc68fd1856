#include "editor/exam/exam_context.h"
#include "editor/form/help_pages.h"
#include "editor/form/view_audiogram.h"

#include "broker/settings.h"
#include "broker/utilities.h"
#include "broker/windows/qt_dialog_service.h"
#include "broker/windows/scripted_dialogs.h"
#include "cmake/contrast.h"
#include "cmake/desktop_test.h"
#include "cmake/layout_check.h"
#include "shell/readable_colours.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <csignal>

namespace {

// Gives each test its own temporary folder and its own scripted dialogs. SetUp points the settings
// variable into that folder before the test body runs, so a setting written by one test is not
// there for the next.
class ViewHelpTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
        // folder.
        ASSERT_TRUE(m_dir.isValid());
        qputenv(kSettingsDirVariable, m_dir.filePath(QStringLiteral("settings")).toLocal8Bit());
    }
    void TearDown() override { qunsetenv(kSettingsDirVariable); }

    // A file under the temporary folder, its folders made; `executable`
    // sets the owner's execute bit.
    QString writeFile(const QString &relative, const QByteArray &bytes, bool executable)
    {
        const QString path = m_dir.filePath(relative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // Closed before the permissions are set, so the bytes are on file before a test looks the
        // program up or starts it.
        file.close();
        // The set replaces all permissions of the file. With `executable` false no execute bit
        // remains, which the look-up and start tests rely on.
        QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner;
        if (executable) {
            permissions |= QFile::ExeOwner;
        }
        file.setPermissions(permissions);
        return path;
    }

    QTemporaryDir m_dir;
    TScriptedDialogsGuard m_dialogs;
};

TExamValues examValues(const QString &DFN, const QString &IENS, const QString &port, const QString &server)
{
    TExamValues values;
    values.patient.DFN = DFN;
    values.IENS = IENS;
    values.connection.port = port;
    values.connection.server = server;
    return values;
}

TEST_F(ViewHelpTest, ArgumentsNameTheOpenExamAndTheServer)
{
    // The IENS value carries a trailing comma that the argument must not have: "245," gives
    // "IEN=245", while an empty IENS still gives "IEN=", so there are four arguments in each case.
    const struct
    {
        TExamValues values;
        QStringList arguments;
    } cases[] = {
        {examValues("17", "245,", "9200", "127.0.0.1"), {"DFN=17", "IEN=245", "P=9200", "S=127.0.0.1"}},
        // No exam open: the display program makes its own choice.
        {examValues("", "", "9200", "broker.example"), {"DFN=", "IEN=", "P=9200", "S=broker.example"}},
        // A server name is one argument, whatever it holds.
        {examValues("3", "12,", "1", "a b;touch x"), {"DFN=3", "IEN=12", "P=1", "S=a b;touch x"}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ViewAudiogramArguments(c.values), c.arguments) << c.values.IENS.toStdString();
    }
}

TEST_F(ViewHelpTest, DisplayProgramIsFoundBesideTheEditorThenInTheBuildTreeThenBySetting)
{
    // The steps build on one another and their order matters. Each one adds a candidate that ranks
    // above those already there: the bare name, then the setting, then the sibling folder, then
    // the editor's own folder.
    const QString editor = m_dir.filePath(QStringLiteral("tree/editor/ZEHLPILU3E"));
    const QString beside = m_dir.filePath(QStringLiteral("tree/editor/ZEHLPILU3"));
    const QString sibling = m_dir.filePath(QStringLiteral("tree/display/ZEHLPILU3"));
    // Nothing is created at this path, yet it is expected back unchanged: a configured path is
    // returned as it was written.
    const QString configured = QStringLiteral("/opt/site/bin/ZEHLPILU3");
    writeFile(QStringLiteral("tree/editor/ZEHLPILU3E"), "x", true);

    EXPECT_EQ(DisplayProgramPath(editor), QStringLiteral("ZEHLPILU3")) << "nothing found: the search path";
    WriteRegData(TRegRoot::Machine, kEditorSettingsKey, QStringLiteral("DisplayProgram"), configured);
    EXPECT_EQ(DisplayProgramPath(editor), configured);
    writeFile(QStringLiteral("tree/display/ZEHLPILU3"), "x", true);
    EXPECT_EQ(DisplayProgramPath(editor), sibling);
    writeFile(QStringLiteral("tree/editor/ZEHLPILU3"), "x", false);
    EXPECT_EQ(DisplayProgramPath(editor), sibling) << "a file that cannot run does not count";
    // Writes the same file again, now with the execute bit. That bit is the only difference from
    // the step before, and it moves the result from the sibling to this file.
    writeFile(QStringLiteral("tree/editor/ZEHLPILU3"), "x", true);
    EXPECT_EQ(DisplayProgramPath(editor), beside);
}

TEST_F(ViewHelpTest, ProgramThatCannotStartShowsTheMessage)
{
    const QString missing = m_dir.filePath(QStringLiteral("nowhere/ZEHLPILU3"));
    const QString notRunnable = writeFile(QStringLiteral("plain/ZEHLPILU3"), "#!/bin/sh\n", false);
    for (const QString &program : {missing, notRunnable}) {
        // Cleared on each pass, so that the count of one message below belongs to this program
        // alone.
        m_dialogs->clear();
        EXPECT_FALSE(StartAudiogram(program, {QStringLiteral("DFN=1")})) << program.toStdString();
        ASSERT_EQ(m_dialogs->messages().size(), 1u);
        const TMessage &message = m_dialogs->messages().front();
        // The text is compared whole, including the blank at its end.
        EXPECT_EQ(message.text, QStringLiteral("Failed to execute Audiogram "));
        EXPECT_EQ(message.kind, TMsgKind::Error);
        EXPECT_EQ(message.buttons, TMsgButtons(TMsgButton::Ok));
    }
}

// The started programs are a shell script and the display program, read
// through /proc.
#ifdef Q_OS_LINUX
// The program gets each argument as it is: no shell reads the server name.
// The bare name, the last resort of the look-up, is found on the PATH.
TEST_F(ViewHelpTest, ArgumentsReachTheProgramWithoutAShell)
{
    const QString received = m_dir.filePath(QStringLiteral("received"));
    const QString injected = m_dir.filePath(QStringLiteral("injected"));
    // The script writes its arguments one per line to a side file and then renames it. The rename
    // makes `received` appear complete, so waiting for the file to exist is enough and
    // half-written output is never read.
    const QString program = writeFile(QStringLiteral("bin/ZEHLPILU3"),
                                      "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$0.part\" && mv \"$0.part\" \"" +
                                          received.toLocal8Bit() + "\"\n",
                                      true);
    // If a shell read this value, either the part after the semicolon or the `$(...)` would create
    // the file `injected`. That file's absence is checked at the end.
    const TExamValues values =
        examValues("42", "245,", "9200", "host;touch " + injected + ";$(touch " + injected + ")");

    const QByteArray path = qgetenv("PATH");
    // The script's folder goes first on the PATH, so the bare name finds it before any installed
    // program. The old PATH is put back before the first assertion, so a failure cannot leave it
    // changed.
    qputenv("PATH", QFileInfo(program).absolutePath().toLocal8Bit() + ':' + path);
    const bool started = StartAudiogram(DisplayProgramName(), ViewAudiogramArguments(values));
    qputenv("PATH", path);
    ASSERT_TRUE(started);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(received); }, 10000));
    QFile file(received);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // Splitting at line ends is exact here because no argument is empty or holds a line break; the
    // skipped empty part is the one after the last line end.
    const QStringList lines = QString::fromLocal8Bit(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    EXPECT_EQ(lines, ViewAudiogramArguments(values));
    EXPECT_EQ(lines.value(1), QStringLiteral("IEN=245"));
    EXPECT_FALSE(QFile::exists(injected));
    EXPECT_TRUE(m_dialogs->messages().empty());
}

#ifdef TOLVANE_DISPLAY_PROGRAM
// Returns an empty array when the entry cannot be opened, which processEnded takes to mean that
// the process is gone.
QByteArray procFile(qint64 pid, const char *name)
{
    QFile file(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(name)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Gone, or a zombie waiting for whoever adopted it.
bool processEnded(qint64 pid)
{
    const QByteArray stat = procFile(pid, "stat");
    // The state letter follows the program name, which stands in parentheses and may itself hold
    // blanks or parentheses, hence the search for the last one. In "812 (ZEHLPILU3) Z 1" the last
    // parenthesis is at index 14, and index 16 holds the "Z" of a zombie.
    return stat.isEmpty() || stat.mid(stat.lastIndexOf(')') + 2, 1) == "Z";
}

// Ends the process started by a test, also when an assertion leaves early.
struct TStartedProcess
{
    // Zero means that nothing was started, and end() then has nothing to do.
    qint64 pid = 0;
    ~TStartedProcess() { end(); }
    bool end()
    {
        // The test for pid <= 0 must come before kill(), which takes zero and negative numbers as
        // process groups and would signal far more than one process.
        if (pid <= 0 || processEnded(pid)) {
            return true;
        }
        // Asks the process to end first and forces it only after five seconds, so the call can
        // take about ten seconds before it gives up and returns false.
        for (int signal : {SIGTERM, SIGKILL}) {
            ::kill(static_cast<pid_t>(pid), signal);
            if (QTest::qWaitFor([this] { return processEnded(pid); }, 5000)) {
                return true;
            }
        }
        return false;
    }
};

// The editor in this build tree finds the display program of the same tree
// and starts it on the exam. The server is unreachable: past its splash the
// display program would wait at its own failure message; it is ended here.
TEST_F(ViewHelpTest, RealDisplayProgramStartsOnTheExam)
{
    const QString display = QFileInfo(QStringLiteral(TOLVANE_DISPLAY_PROGRAM)).canonicalFilePath();
    const QString found = DisplayProgramPath(QCoreApplication::applicationFilePath());
    ASSERT_EQ(QFileInfo(found).canonicalFilePath(), display);

    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const QString port = QString::number(closed.serverPort());
    closed.close();

    TExamValues values = examValues("7", "245,", port, "127.0.0.1");
    values.IEN = QStringLiteral("1");
    TStartedProcess started;
    ASSERT_TRUE(ViewAudiogram(values, nullptr, &started.pid));
    const qint64 pid = started.pid;
    ASSERT_GT(pid, 0);
    EXPECT_EQ(values.IEN, QStringLiteral("245"));

    const QByteArray expected =
        found.toLocal8Bit() + '\0' +
        QStringLiteral("DFN=7|IEN=245|P=%1|S=127.0.0.1").arg(port).toLocal8Bit().replace('|', '\0') + '\0';
    // The command line is the new program's once it has replaced the fork.
    const QString exe = QStringLiteral("/proc/%1/exe").arg(pid);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QFileInfo(exe).canonicalFilePath() == display; }, 5000));
    // The executable is switched a moment before the argument area is set.
    EXPECT_TRUE(QTest::qWaitFor([&] { return procFile(pid, "cmdline") == expected; }, 5000))
        << procFile(pid, "cmdline").replace('\0', ' ').toStdString();
    // Started, it waits in its event loop (its first message) instead of ending.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return processEnded(pid) || procFile(pid, "status").contains("State:\tS"); }, 5000));
    EXPECT_FALSE(processEnded(pid)) << "the display program stopped at once";

    EXPECT_TRUE(started.end());
    EXPECT_TRUE(m_dialogs->messages().empty());
}
#endif
#endif

// What one page's help window must look like. Without a `place` the position is not checked.
struct HelpCase
{
    TExamPage page;
    const char *window;
    const char *caption;
    const char *memo;
    std::optional<QPoint> place;
    bool fixedSize;
    const char *phrase; // something only this page says
};

const HelpCase kHelpCases[] = {
    {TExamPage::Visit, "fHelp1", "Visit Entry Tab Help", "memoHelp1", QPoint(132, 132), false,
     "up to 26 characters"},
    {TExamPage::Tone, "fHelp2", "Pure Tone  Help", "memoHelp2", QPoint(198, 198), true, "-10 to 105 dB HL"},
    {TExamPage::Speech, "fHelp3", "Speech Audiometry Help", "memoHelp3", std::nullopt, true, "(1A to 4F)"},
    {TExamPage::Acoustic, "fHelp4", "Acoustic Immittance Help", "memoHelp4", QPoint(154, 154), false,
     "R, L or ML"},
};

TEST_F(ViewHelpTest, EachPageGetsItsOwnHelpWindow)
{
    QWidget owner;
    for (const HelpCase &c : kHelpCases) {
        SCOPED_TRACE(c.caption);
        m_dialogs->clear();
        bool seen = false;
        // The checks run inside the callback because the window exists only while it is shown.
        // `seen` proves that the callback ran; without it a window that never came up would skip
        // these checks unnoticed.
        m_dialogs->onModal([&](QDialog &dialog) {
            seen = true;
            EXPECT_EQ(dialog.parentWidget(), &owner);
            EXPECT_EQ(dialog.windowTitle(), QString::fromLatin1(c.caption));
            EXPECT_TRUE(dialog.windowFlags() & Qt::WindowStaysOnTopHint);
            EXPECT_EQ(dialog.size(), QSize(774, 471));
            // Qt fixes a window's size by making its minimum and maximum equal, so the comparison
            // tells a fixed window from a resizable one.
            EXPECT_EQ(dialog.minimumSize() == dialog.maximumSize(), c.fixedSize);
            if (c.place) {
                EXPECT_EQ(dialog.pos(), *c.place);
            }
            auto *memo = dialog.findChild<QPlainTextEdit *>(QString::fromLatin1(c.memo));
            EXPECT_NE(memo, nullptr);
            // An ASSERT cannot be used in a callback that returns a value, so a missing memo is
            // guarded by hand before it is used.
            if (memo) {
                EXPECT_TRUE(memo->isReadOnly());
                EXPECT_TRUE(dialog.rect().contains(memo->geometry())) << "the memo reaches outside";
                EXPECT_TRUE(memo->toPlainText().contains(QString::fromUtf8(c.phrase)));
                // Looks for the other pages' phrases as well, which would reveal a window that
                // holds the text of the wrong page.
                for (const HelpCase &other : kHelpCases) {
                    if (other.page != c.page) {
                        EXPECT_FALSE(memo->toPlainText().contains(QString::fromUtf8(other.phrase)))
                            << "text of " << other.caption;
                    }
                }
            }
            return int(QDialog::Rejected);
        });
        ShowPageHelp(static_cast<int>(c.page), &owner);
        EXPECT_TRUE(seen);
        EXPECT_EQ(m_dialogs->modalWindows(), QStringList{QString::fromLatin1(c.window)});
    }
    // No window left behind: each is freed when it closes.
    EXPECT_TRUE(owner.findChildren<TfHelp *>().isEmpty());
}

TEST_F(ViewHelpTest, PageOutsideTheFourShowsNothing)
{
    for (int page : {-1, 4, 99}) {
        ShowPageHelp(page, nullptr);
    }
    EXPECT_TRUE(m_dialogs->modalWindows().isEmpty());
}

TEST_F(ViewHelpTest, SpeechHelpNamesTheSiteAddressOfTheSpeechMaterials)
{
    // The text without the setting must be read first, since the setting stays in force for the
    // rest of the test once written.
    const QString without = PageHelpText(TExamPage::Speech);
    EXPECT_FALSE(without.contains(QStringLiteral("%1")));
    EXPECT_TRUE(without.contains(QStringLiteral("intranet")));

    WriteRegData(TRegRoot::Machine, kEditorSettingsKey, QStringLiteral("SpeechMaterialsAddress"),
                 QStringLiteral("https://intranet.example/audiology/speech"));
    EXPECT_TRUE(PageHelpText(TExamPage::Speech)
                    .contains(QStringLiteral("https://intranet.example/audiology/speech")));
}

// A fixture of its own puts the desktop test in a separate suite, which a gtest filter can select
// or leave out.
class DesktopViewHelp : public ViewHelpTest
{
};

// On a real desktop: the help window comes up over its owner where it was
// designed to stand, takes the keyboard, and Escape closes it again.
TEST_F(DesktopViewHelp, HelpWindowIsModalOverItsOwner)
{
    TOLVANE_DESKTOP_ONLY();
    // Swaps the scripted dialogs for the real ones; the service held in `previous` goes back once
    // the window has closed.
    auto previous = installDialogService(std::make_unique<TQtDialogService>());
    QWidget owner;
    owner.resize(400, 300);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));

    QString title;
    QPoint place;
    bool ownerBlocked = false;
    // ShowPageHelp does not return until the window closes, so the code that watches and closes it
    // is queued beforehand and runs in the window's own event loop.
    QTimer::singleShot(0, [&] {
        QTimer *poll = new QTimer(&owner);
        // `poll` is captured by value because it is local to the outer callback, which has
        // returned by the first tick. The variables captured by reference live in the test body.
        QObject::connect(poll, &QTimer::timeout, [&, poll] {
            auto *help = qobject_cast<TfHelp *>(QApplication::activeModalWidget());
            // Tries again every 50 ms until the help window is both modal and active; only then
            // are the position and focus read and the key sent.
            if (!help || !help->isActiveWindow()) {
                return;
            }
            poll->stop();
            title = help->windowTitle();
            place = help->pos();
            ownerBlocked = !owner.isActiveWindow();
            QTest::keyClick(help, Qt::Key_Escape);
        });
        poll->start(50);
        // Never hang the run when the window does not come up as expected.
        QTimer::singleShot(10000, &owner, [] {
            if (QWidget *modal = QApplication::activeModalWidget()) {
                modal->close();
            }
        });
    });
    ShowPageHelp(static_cast<int>(TExamPage::Acoustic), &owner);
    installDialogService(std::move(previous));

    EXPECT_EQ(title, QStringLiteral("Acoustic Immittance Help"));
    EXPECT_EQ(place, QPoint(154, 154));
    EXPECT_TRUE(ownerBlocked);
    EXPECT_TRUE(owner.findChildren<TfHelp *>().isEmpty());
}

} // namespace

namespace {

// Each page's help window at the design font and at 16 points (and, run
// again by CTest, at 150 % and 200 % scale), in the programs' own colours:
// texts whole, no control over another, every text at 4.5:1.
class PageHelpLargeText : public testing::TestWithParam<int>
{
};

TEST_P(PageHelpLargeText, EachHelpWindowShowsItsTextWhole)
{
    const layout::TextSizeScope size(GetParam());
    UseReadableColours();
    for (TExamPage page : {TExamPage::Visit, TExamPage::Tone, TExamPage::Speech, TExamPage::Acoustic}) {
        TfHelp help(page);
        help.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&help));
        const QStringList faults = layout::Faults(help);
        EXPECT_TRUE(faults.isEmpty())
            << help.windowTitle().toStdString() << ": " << faults.join(u';').toStdString();
        const QStringList dim = contrast::TextFaults(help);
        EXPECT_TRUE(dim.isEmpty()) << help.windowTitle().toStdString() << ": "
                                   << dim.join(u';').toStdString();
    }
}

// Named for the scaled runs of the layout checks.
INSTANTIATE_TEST_SUITE_P(LayoutCheckDesignAnd16Points, PageHelpLargeText, testing::Values(0, 16));

} // namespace
