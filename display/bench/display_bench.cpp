// The display program's start-up, exam and memory figures against a bare Qt
// window, in one run:
//   - process start to the first painted chart (the splash wait and the
//     sign-on window taken out) against process start to the first paint of
//     a bare window;
//   - one exam fetched, parsed and plotted (Refresh), and painted;
//   - the peak resident memory (VmHWM) of both.
//   - over a network of 0, 20, 50 and 100 ms round trip (the delay relay in
//     front of the server): sign-on and start to the chart, each with the
//     round trips it took and the bound 1.2 x (round trips x delay + its time
//     at 0 ms).
// The reference server with the demo data runs in this process; the clients
// (display_bench_client beside this program, and the shared bare window) are started
// in turn within each run, and the minimum and median are reported.
//
//   display_bench [--runs N] [--refreshes N] [--round-trips 0,20,50,100|none]
//   (QT_QPA_PLATFORM as for any Qt program)
#include "server/core/code_hash.h"
#include "server/data/data_routines.h"
#include "server/data/dictionary.h"
#include "server/data/seed.h"
#include "server/data/store.h"
#include "server/testing/delay_relay.h"
#include "server/testing/test_server.h"
#include "shell/bench/start_up_runs.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <QRegularExpression>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

namespace {

using TFigures = std::map<QString, double>;

// The demo codes of one user from the file the seed writes.
std::pair<QString, QString> demoCodes(const QString &path, const QString &user)
{
    // Scans the file as ini-style text: a "[user]" header opens the wanted section and the access
    // and verify lines inside it fill the pair. A file that cannot be opened, or a user without a
    // section, gives two empty strings.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return {};
    }
    std::pair<QString, QString> codes;
    bool inSection = false;
    for (const QString &raw : QString::fromUtf8(file.readAll()).split(u'\n')) {
        const QString line = raw.trimmed();
        if (line.startsWith(u'[')) {
            // Each header sets the flag anew, so the next user's header closes the section and
            // codes of other users are not picked up.
            inSection = line == u'[' + user + u']';
        } else if (inSection && line.startsWith(QStringLiteral("access="))) {
            // The 7 is the length of "access=" (and of "verify="). Everything after it is kept, so
            // a code may itself contain an equals sign.
            codes.first = line.mid(7);
        } else if (inSection && line.startsWith(QStringLiteral("verify="))) {
            codes.second = line.mid(7);
        }
    }
    return codes;
}

// The richest demo exam: the one with the most stored values.
std::pair<std::int64_t, std::int64_t> richestExam(server::Connection *db)
{
    using namespace server::data;
    Store store(db);
    const FileDef &exams = *findFile("509850.9");
    std::int64_t best = 0;
    std::size_t most = 0;
    // Walks the exams through their "B" index and counts the stored values of each. The strict
    // comparison below keeps the first exam met on a tie: counts 12, 30, 30 pick the second exam.
    for (const IndexEntry &entry : store.walk(IndexWalk::over(&exams, findIndex(exams, "B")))) {
        const std::size_t count = store.values(exams, entry.ien).size();
        if (count > most) {
            most = count;
            best = entry.ien;
        }
    }
    // The patient is read from the exam's own record, so the returned pair (patient, exam) belongs
    // together. std::stoll throws if the text does not start with a number.
    const std::string patient = store.value(exams, best, *findField(exams, ".02"));
    return {std::stoll(patient), best};
}

// The round trips of the network runs, in milliseconds ("none": no network runs).
std::vector<int> roundTripsOption(const QStringList &arguments)
{
    const int at = int(arguments.indexOf(QStringLiteral("--round-trips")));
    std::vector<int> delays;
    for (const QString &text :
         (at >= 0 && at + 1 < arguments.size() ? arguments[at + 1] : QStringLiteral("0,20,50,100"))
             .split(u',')) {
        bool number = false;
        const int delay = text.toInt(&number);
        if (number) {
            delays.push_back(std::max(0, delay));
        }
    }
    return delays;
}

// One start of the display behind the relay: sign-on and start to the chart,
// in ms, and the round trips each took.
struct TNetworkRun
{
    double signOnMs = 0;
    int signOnTrips = 0;
    double chartMs = 0;
    int chartTrips = 0;
};

std::optional<TNetworkRun> runOverNetwork(const QString &client, QStringList arguments, int serverPort,
                                          int roundTripMs)
{
    using server::testing::DelayRelay;
    DelayRelay relay("127.0.0.1", serverPort, std::chrono::milliseconds(roundTripMs / 2));
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^P=.*")),
                               QStringLiteral("P=%1").arg(relay.port()));
    arguments.replaceInStrings(QRegularExpression(QStringLiteral("^--refreshes=.*")),
                               QStringLiteral("--refreshes=1"));
    const TFigures figures = RunStartUpClient(client, arguments);
    if (figures.empty()) {
        return std::nullopt;
    }
    const std::vector<DelayRelay::Exchange> exchanges = relay.exchanges();
    // Sign-on ends with the broker's own context call, the first one.
    const auto context = std::find_if(exchanges.begin(), exchanges.end(), [](const DelayRelay::Exchange &e) {
        return e.name == "YLQ CREATE CONTEXT";
    });
    if (exchanges.empty() || context == exchanges.end()) {
        return std::nullopt;
    }
    TNetworkRun run;
    run.signOnMs =
        std::chrono::duration<double, std::milli>(context->answered - exchanges.front().sent).count();
    run.signOnTrips = int(context - exchanges.begin()) + 1;
    run.chartMs = figures.at(QStringLiteral("to_chart_ns")) / 1e6;
    const std::chrono::steady_clock::time_point painted{
        std::chrono::nanoseconds(std::int64_t(figures.at(QStringLiteral("first_paint_at_ns"))))};
    run.chartTrips = int(std::count_if(exchanges.begin(), exchanges.end(),
                                       [&](const DelayRelay::Exchange &e) { return e.sent <= painted; }));
    return run;
}

void printNetwork(const std::vector<int> &delays, const std::map<int, std::vector<TNetworkRun>> &runs)
{
    const auto column = [](const std::vector<TNetworkRun> &of, double TNetworkRun::*field) {
        std::vector<double> values;
        for (const TNetworkRun &run : of) {
            values.push_back(run.*field);
        }
        std::sort(values.begin(), values.end());
        return std::pair(values.front(), values[values.size() / 2]);
    };
    std::printf("over the network (the delay relay), min / median of the runs\n");
    std::printf("  round trip   sign-on                         start to chart\n");
    const auto atZero = runs.find(0);
    for (const int delay : delays) {
        const std::vector<TNetworkRun> &of = runs.at(delay);
        const auto [signOnMin, signOn] = column(of, &TNetworkRun::signOnMs);
        const auto [chartMin, chart] = column(of, &TNetworkRun::chartMs);
        std::printf("  %4d ms   %7.1f / %7.1f ms, %2d trips", delay, signOnMin, signOn,
                    of.front().signOnTrips);
        if (atZero != runs.end() && delay > 0) {
            const double bound = 1.2 * (of.front().signOnTrips * delay +
                                        column(atZero->second, &TNetworkRun::signOnMs).second);
            std::printf(" (bound %6.1f %s)", bound, signOn <= bound ? "within" : "OVER");
        } else {
            std::printf("                 ");
        }
        std::printf("   %7.1f / %7.1f ms, %2d trips", chartMin, chart, of.front().chartTrips);
        if (atZero != runs.end() && delay > 0) {
            const double bound =
                1.2 * (of.front().chartTrips * delay + column(atZero->second, &TNetworkRun::chartMs).second);
            std::printf(" (bound %6.1f %s)", bound, chart <= bound ? "within" : "OVER");
        }
        std::printf("\n");
    }
}

// Reads the argument that follows the name. The fallback applies when the name is absent or stands
// last; a value that is not a number, zero or negative becomes 1.
int intOption(const QStringList &arguments, const QString &name, int fallback)
{
    const int at = int(arguments.indexOf(name));
    return at >= 0 && at + 1 < arguments.size() ? std::max(1, arguments[at + 1].toInt()) : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    const int runs = intOption(arguments, QStringLiteral("--runs"), 9);
    const int refreshes = intOption(arguments, QStringLiteral("--refreshes"), 200);
    const QDir here(QCoreApplication::applicationDirPath());
    const QString bare = QStringLiteral(TOLVANE_BENCH_BARE_WINDOW);
    const QString client = here.filePath(QStringLiteral("display_bench_client"));

    // The clients' settings stay in a folder of this run.
    QTemporaryDir settings;
    qputenv("TOLVANE_SETTINGS_DIR", settings.path().toLocal8Bit());

    server::testing::TestServer srv(
        server::testing::TestServer::Setup{server::dataRoutines(), {{"data", server::dataSchema()}}, {}});
    const QString codesFile = QString::fromStdString(srv.databasePath()) + QStringLiteral("-demo-codes.ini");
    {
        const server::CodeHasher hasher(server::HashCost::Test,
                                        server::loadOrCreateSecret(srv.folder() + "/secret"));
        std::ostringstream report;
        server::data::seedDemo(srv.db(), hasher, codesFile.toStdString(), report);
    }
    const auto [access, verify] = demoCodes(codesFile, QStringLiteral("VIEWER,VICTOR"));
    const auto [patient, exam] = richestExam(srv.db());
    const QStringList clientArguments{QStringLiteral("--access=") + access,
                                      QStringLiteral("--verify=") + verify,
                                      QStringLiteral("--refreshes=%1").arg(refreshes),
                                      QStringLiteral("S=127.0.0.1"),
                                      QStringLiteral("P=%1").arg(srv.port()),
                                      QStringLiteral("DFN=%1").arg(patient),
                                      QStringLiteral("IEN=%1").arg(exam)};

    const std::vector<int> delays = roundTripsOption(arguments);
    std::vector<TFigures> bareRuns, displayRuns;
    std::map<int, std::vector<TNetworkRun>> networkRuns;
    for (int run = 0; run < runs; ++run) {
        const TFigures b = RunStartUpClient(bare, {});
        const TFigures d = RunStartUpClient(client, clientArguments);
        if (b.empty() || d.empty()) {
            return 1;
        }
        bareRuns.push_back(b);
        displayRuns.push_back(d);
        for (const int delay : delays) {
            const std::optional<TNetworkRun> over =
                runOverNetwork(client, clientArguments, srv.port(), delay);
            if (!over) {
                std::fprintf(stderr, "the display over a %d ms round trip failed\n", delay);
                return 1;
            }
            networkRuns[delay].push_back(*over);
        }
    }

    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    std::printf("platform %s, %d runs of each program, %d refreshes of exam %lld (%g result lines)\n\n",
                platform.isEmpty() ? "default" : platform.constData(), runs, refreshes,
                static_cast<long long>(exam), MedianOf(displayRuns, QStringLiteral("lines")));
    std::printf("process start to the first painted frame (min / median) and peak memory (VmHWM), load "
                "average %.1f\n",
                LoadAverage());
    PrintStartUpAgainst("bare Qt window", bareRuns, bareRuns);
    PrintStartUpAgainst("display, to the chart", displayRuns, bareRuns);
    std::printf("    process and QApplication %8.1f ms\n",
                MedianOf(displayRuns, QStringLiteral("application_ns")) / 1e6);
    std::printf("    start-up chain           %8.1f ms (connect, sign-on calls, user, context, exam)\n",
                MedianOf(displayRuns, QStringLiteral("chain_ns")) / 1e6);
    std::printf("    on to the first paint    %8.1f ms\n",
                MedianOf(displayRuns, QStringLiteral("first_paint_ns")) / 1e6);
    std::printf("  sign-on window taken out  %8.1f ms\n\n",
                MedianOf(displayRuns, QStringLiteral("signon_ns")) / 1e6);
    const double fetch = MedianOf(displayRuns, QStringLiteral("fetch_ns")) / 1e3;
    const double paint = MedianOf(displayRuns, QStringLiteral("paint_ns")) / 1e3;
    std::printf("one exam, median of the runs' medians\n");
    std::printf("  fetch, parse and plot (Refresh) %8.1f us\n", fetch);
    std::printf("    of which parsing the lines    %8.1f us\n",
                MedianOf(displayRuns, QStringLiteral("parse_ns")) / 1e3);
    std::printf("  paint of the chart              %8.1f us\n", paint);
    std::printf("  together                        %8.1f us\n\n", fetch + paint);
    if (!delays.empty()) {
        printNetwork(delays, networkRuns);
    }
    return 0;
}
