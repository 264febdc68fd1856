// One start of the exam form, or of a bare window of as many plain widgets
// (with a label for each text of the paper form, or without), to its first
// painted frame; prints when that was after the process started and its
// peak memory. "exam" is the program as a user starts it: the start-up
// chain signs on (the window answered by script, its time left out) and
// opens the exam.
//   editor_form_bench_client form|bare|labelled --started=NS
//   editor_form_bench_client exam --started=NS --access=A --verify=V S=.. P=.. IEN=..
#include "broker/windows/qt_broker_windows.h"
#include "broker/windows/signon_values.h"
#include "editor/exam/exam_boxes.h"
#include "editor/form/exam_form.h"
#include "shell/application_title.h"
#include "shell/bench/start_up_probe.h"
#include "shell/bench/timed_sign_on.h"
#include "shell/lean_style.h"
#include "shell/readable_colours.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <memory>

namespace {

// A window with the same number of line edits, combo boxes and radio groups
// on four tabs, nothing behind them; with `labels`, also a plain label for
// each text of the paper form, which the form has to show as well.
std::unique_ptr<QMainWindow> bareWindow(bool labels)
{
    auto window = std::make_unique<QMainWindow>();
    auto *tabs = new QTabWidget(window.get());
    window->setCentralWidget(tabs);
    QGridLayout *grids[4];
    for (int i = 0; i < 4; ++i) {
        auto *page = new QWidget;
        grids[i] = new QGridLayout(page);
        tabs->addTab(page, QStringLiteral("Page %1").arg(i));
    }
    for (const TBoxDef &def : ExamBoxes()) {
        QGridLayout *grid = grids[static_cast<int>(def.tab)];
        QWidget *widget = nullptr;
        switch (def.widget) {
        case TBoxWidget::Edit:
            widget = new QLineEdit;
            break;
        case TBoxWidget::LookupCombo:
        case TBoxWidget::Combo:
            widget = new QComboBox;
            break;
        case TBoxWidget::Memo:
            widget = new QPlainTextEdit;
            break;
        case TBoxWidget::CheckBox:
            widget = new QWidget;
            break;
        case TBoxWidget::RadioGroup: {
            auto *group = new QGroupBox;
            auto *layout = new QVBoxLayout(group);
            for (const std::string &item : def.items) {
                layout->addWidget(new QRadioButton(QString::fromStdString(item)));
            }
            widget = group;
            break;
        }
        }
        grid->addWidget(widget, def.row, def.column);
    }
    for (const TFormLabel &label : labels ? ExamLabels() : std::vector<TFormLabel>()) {
        grids[static_cast<int>(label.tab)]->addWidget(new QLabel(QString::fromStdString(label.text)),
                                                      label.row, label.column, 1, label.columnSpan);
    }
    return window;
}

// The arguments that are not the benchmark's own options: the mode, then
// the program's command line.
QStringList plainArguments(const QStringList &arguments)
{
    QStringList plain;
    for (const QString &argument : arguments.mid(1)) {
        if (!argument.startsWith(QStringLiteral("--"))) {
            plain << argument;
        }
    }
    return plain;
}

// The program's own start: its settings, then the window's start-up chain.
// Null (with the reason on stderr) when no exam was opened.
std::unique_ptr<QWidget> startedProgram(const QStringList &programArguments, TTimedSignOn &signOn)
{
    InstallFontSubstitutions();
    UseLeanStyle();
    UseReadableColours();
    SetApplicationTitle(TShellProgram::Editor);
    std::unique_ptr<TfAdgrmEdtPrt> form;
    try {
        form = std::make_unique<TfAdgrmEdtPrt>(programArguments);
    } catch (const TProgramEnded &ended) {
        std::fprintf(stderr, "the editor ended: %s\n", qPrintable(ended.message));
        return nullptr;
    }
    if (!form->exam().values().window.ExamOpened || !signOn.messages().isEmpty()) {
        std::fprintf(stderr, "no exam opened: %s\n", qPrintable(signOn.messages().join(u'|')));
        return nullptr;
    }
    return form;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    InstallQtBrokerWindows();
    const QStringList arguments = QApplication::arguments();
    const std::int64_t started = startedNs(arguments);
    const QStringList plain = plainArguments(arguments);
    const QString mode = plain.value(0);
    TTimedSignOn signOn(clientOption(arguments, QStringLiteral("access")),
                        clientOption(arguments, QStringLiteral("verify")));
    std::unique_ptr<QWidget> window;
    if (mode == QLatin1String("exam")) {
        window = startedProgram(plain.mid(1), signOn);
        if (!window) {
            return 1;
        }
    } else if (mode == QLatin1String("form")) {
        window = std::make_unique<TfAdgrmEdtPrt>(QStringList(), false);
    } else if (mode == QLatin1String("bare") || mode == QLatin1String("labelled")) {
        window = bareWindow(mode == QLatin1String("labelled"));
    } else {
        std::fprintf(stderr, "usage: editor_form_bench_client form|bare|labelled|exam --started=NS ...\n");
        return 2;
    }
    const TFirstFrame frame(*window);
    window->show();
    QApplication::exec();
    if (frame.at == 0) {
        return 1;
    }
    printStartUp(started, frame, signOn.upNs());
    return 0;
}
