// How long a save of a full exam takes against the same server calls made
// alone through TRPCBroker, and how many round trips it takes; and sign-on,
// opening a full exam and saving it behind the delay relay at 0, 20, 50 and
// 100 ms round trip. Not a CTest test: run build/editor/editor_save_bench.
#include "editor/exam/save.h"
#include "editor/tests/exam_test_support.h"

#include "records/zov_filer.h"
#include "server/testing/delay_relay.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>

namespace {

// Queues a full exam's worth of field changes on the exam's filers, saves them with mSaveClick()
// and prints how long that took. One benchmark replays the calls each save logged straight through
// the broker, so the two times can be compared. The other opens, signs on and saves through a
// delay relay and works out times and trips from the exchanges it recorded. Both take their values
// from fullExam(), which must be queued again before every save. Timings are only printed; a test
// fails on an unexpected message or a failed step, not on a slow result.
constexpr int kRuns = 41;
// Appended to a group number to form a field: group 10 with .02 gives 10.02, and with .1 gives
// 10.1.
const char *const kAir[] = {".02", ".03", ".04", ".05", ".06", ".07", ".08", ".09", ".1", ".11"};
const char *const kBone[] = {".01", ".02", ".03", ".04", ".06", ".07", ".08"};

// The filer is a pointer to member, not a pointer to an object, so one list works for whichever
// form is open when it is queued.
struct TQueued
{
    TZovFiler *TExamComponents::*filer;
    QString field;
    QString value;
};

// Every value of a full exam, on the writer that files it.
std::vector<TQueued> fullExam()
{
    // The list comes to 198 values: 83 for each of the two ear filers, 8 averages and binaural
    // values, 22 for groups 120 and 121, and 2 single fields.
    std::vector<TQueued> all;
    const auto add = [&all](TZovFiler *TExamComponents::*filer, const QString &field, const char *value) {
        all.push_back({filer, field, QLatin1String(value)});
    };
    // Each row gives a filer, its four air and four bone groups, its word group, its first field
    // in group 115 and its field in group 1. The first row fills 115.01 to 115.04 and the second
    // 115.05 to 115.08, so they do not overlap.
    for (const auto &[filer, air, bone, words, srt, comfort] :
         {std::tuple{&TExamComponents::ZovFilerR, std::array{10, 15, 20, 51}, std::array{70, 72, 75, 91}, 110,
                     1, 7},
          std::tuple{&TExamComponents::ZovFilerL, std::array{30, 35, 40, 61}, std::array{80, 82, 85, 101},
                     111, 5, 9}}) {
        const char *levels[] = {"30", "35", "30", "50"};
        for (int g = 0; g < 4; ++g) {
            for (const char *fraction : kAir) {
                add(filer, QString::number(air[g]) + QLatin1String(fraction), levels[g]);
            }
            for (const char *fraction : kBone) {
                add(filer, QString::number(bone[g]) + QLatin1String(fraction), g == 3 ? "40" : "20");
            }
        }
        for (int i = 0; i < 4; ++i) {
            add(filer, QStringLiteral("115.%1").arg(srt + i, 2, 10, QLatin1Char('0')), i < 2 ? "30" : "50");
        }
        add(filer, QStringLiteral("1.%1").arg(comfort, 2, 10, QLatin1Char('0')), "80");
        // Fills two fields in every block of five: n = 1 gives .04 and .06, n = 2 gives .09 and
        // .11, and n = 5 gives .24 and .26.
        for (int n = 1; n <= 5; ++n) {
            add(filer, QStringLiteral("%1.%2").arg(words).arg(5 * n - 1, 2, 10, QLatin1Char('0')), "92");
            add(filer, QStringLiteral("%1.%2").arg(words).arg(5 * n + 1, 2, 10, QLatin1Char('0')), "60");
        }
    }
    add(&TExamComponents::ZovFilerPB, QStringLiteral("115.09"), "92");
    add(&TExamComponents::ZovFilerPBL, QStringLiteral("115.12"), "92");
    add(&TExamComponents::ZovFilerPTA4L, QStringLiteral("1.02"), "30");
    add(&TExamComponents::ZovFilerPTA4R, QStringLiteral("1.01"), "30");
    add(&TExamComponents::ZovFilerPTA2L, QStringLiteral("1.04"), "30");
    add(&TExamComponents::ZovFilerPTA2L, QStringLiteral("1.06"), "30");
    add(&TExamComponents::ZovFilerPTA2R, QStringLiteral("1.03"), "30");
    add(&TExamComponents::ZovFilerPTA2R, QStringLiteral("1.05"), "30");
    for (int group : {120, 121}) {
        add(&TExamComponents::ZovFilerA, QStringLiteral("%1.01").arg(group), "-50");
        add(&TExamComponents::ZovFilerA, QStringLiteral("%1.02").arg(group), "0.8");
        add(&TExamComponents::ZovFilerA, QStringLiteral("%1.03").arg(group), "1.2");
        for (int i = 4; i <= 11; ++i) {
            add(&TExamComponents::ZovFilerA,
                QStringLiteral("%1.%2").arg(group).arg(i, 2, 10, QLatin1Char('0')), "85");
        }
    }
    add(&TExamComponents::ZovFiler1, QStringLiteral(".14"), "C-99 999 999");
    add(&TExamComponents::ZovFiler1, QStringLiteral(".08"), "E");
    return all;
}

// Sorts its own copy, so the caller's samples keep their order. With 41 samples it returns index
// 20, the true middle; with an even count it returns the upper of the two middle values. An empty
// list makes at() throw.
long long median(std::vector<long long> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

class SaveBench : public ExamTest
{
};

TEST_F(SaveBench, FullExamAgainstTheBareCalls)
{
    openExam();
    const std::vector<TQueued> values = fullExam();
    using Clock = std::chrono::steady_clock;
    std::vector<long long> saves;
    std::vector<long long> bare;
    std::size_t roundTrips = 0;
    std::size_t filings = 0;
    for (int run = 0; run < kRuns; ++run) {
        // Queued before the clock starts, so filling the filers is not counted as part of the
        // save.
        for (const TQueued &q : values) {
            (form->exam().components().*q.filer)
                ->AddChange(kExamFile, form->exam().values().IENS, q.field, q.value);
        }
        // The log keeps growing over the runs; this mark cuts off what was logged before this
        // save.
        const std::size_t before = m_log->calls().size();
        const auto start = Clock::now();
        mSaveClick(session());
        saves.push_back(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count());
        const std::vector<TExamCall> all = m_log->calls();
        const std::vector<TExamCall> calls(all.begin() + static_cast<long>(before), all.end());
        ASSERT_TRUE(m_dialogs->messageTexts().isEmpty()) << m_dialogs->messageTexts().join('|').toStdString();
        // Overwritten in every run, so the printed counts are those of the last save.
        roundTrips = calls.size();
        if (run == 0) {
            std::map<std::string, int> byRoutine;
            for (const TExamCall &call : calls) {
                ++byRoutine[call.rpc];
            }
            for (const auto &[rpc, count] : byRoutine) {
                std::printf("  %s: %d\n", rpc.c_str(), count);
            }
        }
        filings = std::count_if(calls.begin(), calls.end(),
                                [](const TExamCall &c) { return c.rpc == "LMK FILER"; });

        // The same calls, alone through the broker.
        const auto bareStart = Clock::now();
        // Uses the form's own broker and the calls just logged, so what differs from the save time
        // is the work the save does around its calls.
        ReplayCalls(*form->exam().components().RPCBroker1, calls);
        bare.push_back(
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - bareStart).count());
    }
    const long long save = median(saves);
    const long long alone = median(bare);
    std::printf("values %zu, round trips per save %zu (%zu filings)\n", values.size(), roundTrips, filings);
    // A ratio of 1.00 would mean the save adds nothing to its calls; 1200 us against 1000 us
    // prints 1.20.
    std::printf("median of %d: save %lld us, same calls alone %lld us, ratio %.2f\n", kRuns, save, alone,
                static_cast<double>(save) / static_cast<double>(alone));
}

// Sign-on, open and save of a full exam, in ms, and their round trips.
struct TNetworkSteps
{
    double signOn = 0, open = 0, save = 0;
    int signOnTrips = 0, openTrips = 0, saveTrips = 0;
};

class SaveOverTheNetwork : public ExamTest
{
protected:
    // Opens an exam through a fresh relay and saves it once. When the exchanges do not have the
    // expected shape it returns early, leaving the steps not yet measured at zero.
    TNetworkSteps runOnce(int roundTripMs)
    {
        using server::testing::DelayRelay;
        using Ms = std::chrono::duration<double, std::milli>;
        form.reset();
        // Half the round trip is passed as the delay, so 50 becomes 25 ms. The division drops the
        // remainder, so round trips should be even numbers.
        DelayRelay relay(m_server->host(), m_server->port(), std::chrono::milliseconds(roundTripMs / 2));
        TNetworkSteps steps;
        openExam(FullExamValues(), relay.port());
        // A snapshot from before the save; its size is also the baseline for counting the save's
        // trips.
        const std::vector<DelayRelay::Exchange> opened = relay.exchanges();
        // The broker's own context call ends the sign-on; the program's follows, then the exam.
        std::vector<std::size_t> contexts;
        for (std::size_t i = 0; i < opened.size(); ++i) {
            if (opened[i].name == "YLQ CREATE CONTEXT") {
                contexts.push_back(i);
            }
        }
        EXPECT_EQ(contexts.size(), 2u);
        // A fatal assertion cannot be used in a function that returns a value, so the check is
        // repeated here. It also keeps the index after the second context call within the list.
        if (contexts.size() != 2 || contexts[1] + 1 >= opened.size()) {
            return steps;
        }
        steps.signOn = Ms(opened[contexts[0]].answered - opened.front().sent).count();
        // Turns an index into a count. With context calls at 4 and 5 among 12 exchanges, sign-on
        // took 5 trips and opening took 12 - 5 - 1 = 6; the second context call counts for
        // neither.
        steps.signOnTrips = int(contexts[0]) + 1;
        steps.open = Ms(opened.back().answered - opened[contexts[1] + 1].sent).count();
        steps.openTrips = int(opened.size() - contexts[1] - 1);
        for (const TQueued &q : fullExam()) {
            (form->exam().components().*q.filer)
                ->AddChange(kExamFile, form->exam().values().IENS, q.field, q.value);
        }
        const auto start = std::chrono::steady_clock::now();
        mSaveClick(session());
        steps.save = Ms(std::chrono::steady_clock::now() - start).count();
        steps.saveTrips = int(relay.exchanges().size() - opened.size());
        EXPECT_TRUE(m_dialogs->messageTexts().isEmpty()) << m_dialogs->messageTexts().join('|').toStdString();
        // The form is released while the relay its connection runs through still exists.
        form.reset();
        return steps;
    }
};

TEST_F(SaveOverTheNetwork, SignOnOpenAndSaveAtEachRoundTrip)
{
    constexpr int kNetworkRuns = 5;
    const std::vector<int> delays = {0, 20, 50, 100};
    std::map<int, std::vector<TNetworkSteps>> runs;
    // Going through all delays within each run spreads a slow spell of the machine over them
    // instead of loading it onto one.
    for (int run = 0; run < kNetworkRuns; ++run) {
        for (const int delay : delays) {
            runs[delay].push_back(runOnce(delay));
            // The checks in runOnce() do not stop the test by themselves, so it stops here before
            // averaging incomplete steps.
            ASSERT_FALSE(HasFailure());
        }
    }
    const auto minAndMedian = [](const std::vector<TNetworkSteps> &of, double TNetworkSteps::*field) {
        std::vector<double> values;
        for (const TNetworkSteps &steps : of) {
            values.push_back(steps.*field);
        }
        std::sort(values.begin(), values.end());
        // With five runs, index 2 is the median.
        return std::pair(values.front(), values[values.size() / 2]);
    };
    std::printf("over the network (the delay relay), min / median of %d runs; bound 1.2 x (trips x delay + "
                "time at 0 ms)\n",
                kNetworkRuns);
    for (const auto &[name, field, trips] :
         {std::tuple("sign-on", &TNetworkSteps::signOn, &TNetworkSteps::signOnTrips),
          std::tuple("open a full exam", &TNetworkSteps::open, &TNetworkSteps::openTrips),
          std::tuple("save a full exam", &TNetworkSteps::save, &TNetworkSteps::saveTrips)}) {
        const double atZero = minAndMedian(runs.at(0), field).second;
        std::printf("  %s, %d round trips\n", name, runs.at(0).front().*trips);
        for (const int delay : delays) {
            const auto [least, middle] = minAndMedian(runs.at(delay), field);
            // Ten trips at 20 ms with a 30 ms median at no delay give 1.2 x (200 + 30) = 276 ms.
            const double bound = 1.2 * (runs.at(delay).front().*trips * delay + atZero);
            // The verdict goes by the median, not the minimum. At 0 ms it is left blank, because
            // there the bound is just 1.2 times that same median.
            std::printf("    %4d ms: %8.1f / %8.1f ms   bound %8.1f %s\n", delay, least, middle, bound,
                        delay == 0        ? ""
                        : middle <= bound ? "within"
                                          : "OVER");
        }
    }
}

} // namespace
