#include "editor/form/editor_program.h"

#include "broker/windows/signon_values.h"
#include "editor/form/exam_form.h"
#include "shell/application_title.h"
#include "shell/lean_style.h"
#include "shell/readable_colours.h"
#include "shell/splash.h"

#include <QApplication>

int RunEditorProgram(int argc, char **argv)
{
    QApplication application(argc, argv);
    InstallFontSubstitutions();
    UseLeanStyle();
    UseReadableColours();
    ShowSplash(TShellProgram::Editor);
    HideSplashAfter(kSplashMilliseconds);
    SetApplicationTitle(TShellProgram::Editor);

    TfAdgrmEdtPrt window(QApplication::arguments().mid(1));
    // A start-up that closed the window ends the program; one that found no
    // exam to open (an unknown patient) leaves the window for Get New Record.
    if (!window.isVisible()) {
        return 0;
    }
    return QApplication::exec();
}
