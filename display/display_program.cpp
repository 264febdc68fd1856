#include "display/display_program.h"

#include "broker/windows/signon_values.h"
#include "display/audiogram_window.h"
#include "shell/application_title.h"
#include "shell/lean_style.h"
#include "shell/readable_colours.h"
#include "shell/splash.h"

#include <QApplication>

#include <iostream>
#include <optional>

namespace {

const QString kPdfOption = QStringLiteral("--pdf");

// Takes "--pdf FILE" or "--pdf=FILE" out of the arguments; the file name is
// empty when none follows.
std::optional<QString> takePdfOption(QStringList &arguments)
{
    std::optional<QString> path;
    for (qsizetype i = 0; i < arguments.size();) {
        const QString &argument = arguments.at(i);
        if (argument == kPdfOption) {
            path = i + 1 < arguments.size() ? arguments.at(i + 1) : QString();
            arguments.remove(i, std::min<qsizetype>(2, arguments.size() - i));
        } else if (argument.startsWith(kPdfOption + u'=')) {
            path = argument.mid(kPdfOption.size() + 1);
            arguments.remove(i);
        } else {
            ++i;
        }
    }
    return path;
}

} // namespace

int RunDisplayWindow(const QStringList &arguments)
{
    QStringList keys = arguments;
    const std::optional<QString> pdf = takePdfOption(keys);
    if (pdf && pdf->isEmpty()) {
        std::cerr << "The option --pdf needs the name of the PDF file to write.\n";
        return 2;
    }
    TfAudiogram window(keys);
    // Without an exam shown there is nothing to look at: a start-up that
    // stopped early ends the program instead of leaving it without a window.
    if (window.selection.IEN.isEmpty() || window.selection.dataShown < 1) {
        return 0;
    }
    if (pdf) {
        if (window.SaveExamAsPdf(*pdf)) {
            return 0;
        }
        std::cerr << "The PDF file could not be written to " << pdf->toStdString() << ".\n";
        return 1;
    }
    return QApplication::exec();
}

int RunDisplayProgram(int argc, char **argv)
{
    QApplication application(argc, argv);
    InstallFontSubstitutions();
    UseLeanStyle();
    UseReadableColours();
    ShowSplash(TShellProgram::Display);
    HideSplashAfter(kSplashMilliseconds);
    SetApplicationTitle(TShellProgram::Display);
    return RunDisplayWindow(QApplication::arguments().mid(1));
}
