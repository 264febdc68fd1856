// The About box under a real window manager: the editor's stays above the
// program's other windows and opens where it was designed to; the display
// program's is an ordinary window that others may cover.
#include "shell/about_box.h"

#include "cmake/desktop_script.h"
#include "shell_test_support.h"

#include <QTest>

namespace {

using DesktopAboutBox = ShellTest;

TEST_F(DesktopAboutBox, OnlyTheEditorsStaysOnTop)
{
    TOLVANE_DESKTOP_ONLY();
    const QString program = writeFile(QStringLiteral("prog"), QByteArray("abc"));
    for (const TShellProgram which : {TShellProgram::Editor, TShellProgram::Display}) {
        const bool editor = which == TShellProgram::Editor;
        SCOPED_TRACE(editor ? "editor" : "display");
        TfrmTolvaneAbout about(which, program);
        about.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        if (editor) {
            EXPECT_EQ(about.pos(), QPoint(176, 176));
        }

        // Another window of the program comes up afterwards and is activated.
        QWidget other;
        other.setGeometry(100, 100, 900, 600);
        other.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));
        other.raise();
        other.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&other));

        QList<WId> order;
        const bool settled = QTest::qWaitFor(
            [&] {
                order = desktop::desktopState().stacking;
                return order.contains(about.winId()) && order.contains(other.winId()) &&
                       (order.indexOf(about.winId()) > order.indexOf(other.winId())) == editor;
            },
            3000);
        EXPECT_TRUE(settled) << "About at " << order.indexOf(about.winId()) << ", other window at "
                             << order.indexOf(other.winId()) << " of " << order.size();
    }
}

} // namespace
