#include "display/display_program.h"

#include "broker/windows/signon_values.h"
#include "display/audiogram_window.h"
#include "shell/splash.h"

#include <QApplication>

int RunDisplayProgram(int argc, char **argv)
{
    QApplication application(argc, argv);
    InstallFontSubstitutions();
    ShowSplash(TShellProgram::Display);
    HideSplashAfter(kSplashMilliseconds);
    QApplication::setApplicationDisplayName(QStringLiteral("PILU3 Audiogram Display"));

    TfAudiogram window(QApplication::arguments().mid(1));
    // Without an exam shown there is nothing to look at: a start-up that
    // stopped early ends the program instead of leaving it without a window.
    if (window.IEN.isEmpty() || window.dataShown < 1) {
        return 0;
    }
    return QApplication::exec();
}
