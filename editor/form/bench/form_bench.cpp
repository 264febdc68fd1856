// How long the exam form takes to be ready for typing against a bare window
// of as many plain widgets (with and without a label for each text of the
// paper form), and how long opening one full exam takes against
// the same server calls made alone through TRPCBroker. Not a CTest test: run
// build/editor/editor_form_bench.
#include "editor/form/exam_boxes.h"
#include "editor/form/exam_form.h"
#include "editor/tests/exam_test_support.h"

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

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

constexpr int kRuns = 21;
using Clock = std::chrono::steady_clock;

long long median(std::vector<long long> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

long long microsecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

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

template <typename Make> long long readyTime(Make make)
{
    const auto start = Clock::now();
    auto window = make();
    window->show();
    QApplication::processEvents();
    const long long elapsed = microsecondsSince(start);
    window.reset();
    QApplication::processEvents();
    return elapsed;
}

class FormBench : public ExamTest
{
};

TEST_F(FormBench, FormReadyForTypingAgainstABareWindow)
{
    std::vector<long long> form;
    std::vector<long long> bare;
    std::vector<long long> labelled;
    for (int run = 0; run < kRuns; ++run) {
        form.push_back(readyTime([] { return std::make_unique<TfAdgrmEdtPrt>(QStringList(), false); }));
        bare.push_back(readyTime([] { return bareWindow(false); }));
        labelled.push_back(readyTime([] { return bareWindow(true); }));
    }
    std::printf("boxes %zu; median of %d: form ready %lld us, bare window %lld us, ratio %.2f\n",
                ExamBoxes().size(), kRuns, median(form), median(bare),
                static_cast<double>(median(form)) / static_cast<double>(median(bare)));
    std::printf("texts %zu; bare window with a label each %lld us, ratio %.2f\n", ExamLabels().size(),
                median(labelled), static_cast<double>(median(form)) / static_cast<double>(median(labelled)));
}

TEST_F(FormBench, OpeningAFullExamAgainstTheBareCalls)
{
    openExam(FullExamValues());
    std::vector<long long> opens;
    std::vector<long long> bare;
    std::size_t roundTrips = 0;
    for (int run = 0; run < kRuns; ++run) {
        form->values.IEN = QString::number(m_exam);
        const std::size_t before = m_log->calls().size();
        const auto start = Clock::now();
        form->SelectExam();
        opens.push_back(microsecondsSince(start));
        ASSERT_TRUE(form->values.ExamOpened);
        const std::vector<TExamCall> all = m_log->calls();
        const std::vector<TExamCall> calls(all.begin() + static_cast<long>(before), all.end());
        roundTrips = calls.size();

        const auto bareStart = Clock::now();
        ReplayCalls(*form->components.RPCBroker1, calls);
        bare.push_back(microsecondsSince(bareStart));
    }
    ASSERT_TRUE(m_dialogs->messageTexts().isEmpty()) << m_dialogs->messageTexts().join('|').toStdString();
    std::printf("values %zu, round trips per open %zu; median of %d: open %lld us, same calls alone %lld us, "
                "ratio %.2f\n",
                FullExamValues().size(), roundTrips, kRuns, median(opens), median(bare),
                static_cast<double>(median(opens)) / static_cast<double>(median(bare)));
}

} // namespace
