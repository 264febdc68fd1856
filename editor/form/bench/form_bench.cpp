// How long the exam form takes from process start to its first painted frame
// against a bare window of as many plain widgets (with and without a label
// for each text of the paper form), each a process of its own
// (editor_form_bench_client) started in turn; the program as a user starts
// it, to the exam form with a full exam open, against the bare window both
// programs' figures use; and how long opening one full exam takes against the
// same server calls made alone through TRPCBroker.
// Not a CTest test: run build/editor/editor_form_bench (QT_QPA_PLATFORM as
// for any Qt program).
#include "editor/exam/exam_boxes.h"
#include "editor/form/exam_form.h"
#include "editor/tests/exam_test_support.h"
#include "shell/bench/start_up_runs.h"

#include <QCoreApplication>
#include <QDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

namespace {

// Odd, so that the median is a measured run: with 21 values, index 10 has ten values on either
// side.
constexpr int kRuns = 21;
using Clock = std::chrono::steady_clock;

// Takes the vector by value, so sorting leaves the caller's list in run order. An even count would
// give the upper of the two middle values, and an empty list makes at() throw.
long long median(std::vector<long long> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

long long microsecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
}

// Adds nothing to ExamTest; it gives these measurements a suite name of their own while the form,
// call log and dialogs come from the base fixture.
class FormBench : public ExamTest
{
};

const QString kClient = QStringLiteral("editor_form_bench_client");

// One start of the client in a mode: its "name=value" figures; empty on failure.
TFigures runClient(const QString &mode, const QStringList &more = {})
{
    return RunStartUpClient(QDir(QCoreApplication::applicationDirPath()).filePath(kClient),
                            QStringList{mode} + more);
}

TEST_F(FormBench, FormToItsFirstFrameAgainstABareWindow)
{
    const QStringList modes = {QStringLiteral("bare"), QStringLiteral("form"), QStringLiteral("labelled")};
    std::map<QString, std::vector<long long>> startUp, memory;
    for (int run = 0; run < kRuns; ++run) {
        for (const QString &mode : modes) {
            const TFigures figures = runClient(mode);
            ASSERT_FALSE(figures.empty()) << "editor_form_bench_client " << mode.toStdString() << " failed";
            startUp[mode].push_back(static_cast<long long>(figures.at(QStringLiteral("startup_ns")) / 1000));
            memory[mode].push_back(static_cast<long long>(figures.at(QStringLiteral("vmhwm_kb"))));
        }
    }
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    std::printf("platform %s; boxes %zu, texts %zu; process start to the first painted frame, min / median "
                "of %d runs\n",
                platform.isEmpty() ? "default" : platform.constData(), ExamBoxes().size(),
                ExamLabels().size(), kRuns);
    const double bare = static_cast<double>(median(startUp[QStringLiteral("bare")]));
    for (const QString &mode : modes) {
        const std::vector<long long> &times = startUp[mode];
        std::printf("  %-9s %8lld / %8lld us   ratio to bare %.2f   peak memory %6.1f MB\n", qPrintable(mode),
                    *std::min_element(times.begin(), times.end()), median(times),
                    static_cast<double>(median(times)) / bare,
                    static_cast<double>(median(memory[mode])) / 1024.0);
    }
}

// The program as a user starts it, to the first painted frame of the exam
// form with a full exam open (the sign-on window's time left out), against
// the bare window the display's figures use too.
TEST_F(FormBench, ExamFormAsStartedAgainstABareWindow)
{
    m_exam = addExam(FullExamValues());
    const QStringList arguments{QStringLiteral("--access=%1").arg(QString::fromLatin1(kAccess)),
                                QStringLiteral("--verify=%1").arg(QString::fromLatin1(kVerify)),
                                QStringLiteral("S=%1").arg(QString::fromStdString(m_server->host())),
                                QStringLiteral("P=%1").arg(m_server->port()),
                                QStringLiteral("IEN=%1").arg(m_exam)};
    std::vector<TFigures> bare, exam;
    for (int run = 0; run < kRuns; ++run) {
        bare.push_back(RunStartUpClient(QStringLiteral(TOLVANE_BENCH_BARE_WINDOW), {}));
        exam.push_back(runClient(QStringLiteral("exam"), arguments));
        ASSERT_FALSE(bare.back().empty() || exam.back().empty());
    }
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    std::printf("platform %s; process start to the first painted frame (min / median of %d runs) and peak "
                "memory (VmHWM), load average %.1f\n",
                platform.isEmpty() ? "default" : platform.constData(), kRuns, LoadAverage());
    PrintStartUpAgainst("bare Qt window", bare, bare);
    PrintStartUpAgainst("editor, exam form open", exam, bare);
}

TEST_F(FormBench, OpeningAFullExamAgainstTheBareCalls)
{
    openExam(FullExamValues());
    std::vector<long long> opens;
    std::vector<long long> bare;
    std::size_t roundTrips = 0;
    for (int run = 0; run < kRuns; ++run) {
        form->exam().values().IEN = QString::number(m_exam);
        const std::size_t before = m_log->calls().size();
        const auto start = Clock::now();
        form->view().SelectExam();
        opens.push_back(microsecondsSince(start));
        ASSERT_TRUE(form->exam().values().window.ExamOpened);
        const std::vector<TExamCall> all = m_log->calls();
        const std::vector<TExamCall> calls(all.begin() + static_cast<long>(before), all.end());
        roundTrips = calls.size();

        const auto bareStart = Clock::now();
        ReplayCalls(*form->exam().components().RPCBroker1, calls);
        bare.push_back(microsecondsSince(bareStart));
    }
    ASSERT_TRUE(m_dialogs->messageTexts().isEmpty()) << m_dialogs->messageTexts().join('|').toStdString();
    std::printf("values %zu, round trips per open %zu; median of %d: open %lld us, same calls alone %lld us, "
                "ratio %.2f\n",
                FullExamValues().size(), roundTrips, kRuns, median(opens), median(bare),
                static_cast<double>(median(opens)) / static_cast<double>(median(bare)));
}

} // namespace
