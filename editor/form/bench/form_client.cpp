// One start of the exam form, or of a bare window of as many plain widgets
// (with a label for each text of the paper form, or without), to its first
// painted frame; prints when that was after the process started and its
// peak memory.
//   editor_form_bench_client form|bare|labelled --started=NS
#include "display/bench/bench_probe.h"
#include "editor/exam/exam_boxes.h"
#include "editor/form/exam_form.h"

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
#include <QTimer>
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

// Notes the first paint of the window; the frame is on its way to the screen
// once the event loop comes back after it.
class TFirstFrame : public QObject
{
public:
    std::int64_t at = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            QTimer::singleShot(0, qApp, [this] {
                at = monotonicNs();
                QCoreApplication::quit();
            });
        }
        return false;
    }

private:
    bool m_painted = false;
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const QStringList arguments = QApplication::arguments();
    const std::int64_t started = startedNs(arguments);
    const QString mode = arguments.value(1);
    std::unique_ptr<QWidget> window;
    if (mode == QLatin1String("form")) {
        window = std::make_unique<TfAdgrmEdtPrt>(QStringList(), false);
    } else if (mode == QLatin1String("bare") || mode == QLatin1String("labelled")) {
        window = bareWindow(mode == QLatin1String("labelled"));
    } else {
        std::fprintf(stderr, "usage: editor_form_bench_client form|bare|labelled --started=NS\n");
        return 2;
    }
    TFirstFrame frame;
    window->installEventFilter(&frame);
    window->show();
    QApplication::exec();
    if (frame.at == 0) {
        return 1;
    }
    std::printf("startup_ns=%lld\nvmhwm_kb=%ld\n", static_cast<long long>(frame.at - started),
                peakResidentKb());
    return 0;
}
