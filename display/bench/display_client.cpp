// The display program without its splash: the main window's real start-up
// chain against a server, the sign-on window answered by script and timed so
// that it can be taken out, then repeated fetches and paints of the exam.
//
//   display_bench_client --started=NS --access=A --verify=V --refreshes=N S=.. P=.. DFN=.. IEN=..
#include "broker/rpc_broker.h"
#include "broker/windows/qt_broker_windows.h"
#include "broker/windows/signon_values.h"
#include "display/audiogram_window.h"
#include "shell/application_title.h"
#include "shell/bench/start_up_probe.h"
#include "shell/bench/timed_sign_on.h"
#include "shell/lean_style.h"
#include "shell/readable_colours.h"

#include <QApplication>
#include <QImage>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Takes its own copy, since sorting reorders the values. An even count yields the upper of the two
// middle values: 1, 2, 3, 4 gives index 2, so 3. No values give 0.
std::int64_t median(std::vector<std::int64_t> values)
{
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    InstallQtBrokerWindows();
    const std::int64_t applicationReady = monotonicNs();
    InstallFontSubstitutions();
    UseLeanStyle();
    UseReadableColours();
    SetApplicationTitle(TShellProgram::Display);
    const QStringList arguments = QApplication::arguments().mid(1);
    const std::int64_t started = startedNs(arguments);
    const QString access = clientOption(arguments, QStringLiteral("access"));
    const QString verify = clientOption(arguments, QStringLiteral("verify"));
    const int refreshes = std::max(1, clientOption(arguments, QStringLiteral("refreshes")).toInt());
    QStringList programArguments;
    for (const QString &argument : arguments) {
        if (!argument.startsWith(QStringLiteral("--"))) {
            programArguments << argument;
        }
    }

    TTimedSignOn signOn(access, verify);

    std::unique_ptr<TfAudiogram> window;
    std::int64_t created = 0;
    try {
        window = std::make_unique<TfAudiogram>(programArguments);
        created = monotonicNs();
    } catch (const TProgramEnded &ended) {
        std::fprintf(stderr, "the display ended: %s\n", qPrintable(ended.message));
        return 1;
    }
    if (window->selection.dataShown != 1 || !signOn.messages().isEmpty()) {
        std::fprintf(stderr, "no exam shown: %s\n", qPrintable(signOn.messages().join(u'|')));
        return 1;
    }

    // The window system may ask for paints of its own (an expose on xcb):
    // only the benchmark's own renders are counted.
    bool rendering = false;
    int renders = 0;
    window->Chart1->setAfterDraw([&](TChartCanvas &canvas) {
        window->Chart1AfterDraw(canvas);
        renders += rendering ? 1 : 0;
    });
    const TFirstFrame frame(*window->Chart1);
    QApplication::exec();
    if (frame.at == 0) {
        std::fprintf(stderr, "the chart was never painted\n");
        return 1;
    }
    const std::int64_t firstPaint = frame.at;

    // One exam: fetched, parsed and plotted (Refresh), then painted. The paint
    // goes into an image of the chart's size: the same drawing as on screen,
    // without the platform's wait for the next frame.
    QImage canvas(window->Chart1->size(), QImage::Format_ARGB32_Premultiplied);
    std::vector<std::int64_t> fetch, paint, parse;
    for (int i = 0; i < refreshes; ++i) {
        const std::int64_t t0 = monotonicNs();
        window->mRefreshClick();
        const std::int64_t t1 = monotonicNs();
        rendering = true;
        window->Chart1->render(&canvas);
        rendering = false;
        const std::int64_t t2 = monotonicNs();
        fetch.push_back(t1 - t0);
        paint.push_back(t2 - t1);
        const std::int64_t p0 = monotonicNs();
        const TExamResult parsed(window->exam().lines());
        parse.push_back(monotonicNs() - p0);
        if (parsed.lines().size() != window->exam().lines().size()) {
            return 1;
        }
    }
    if (renders != refreshes || !signOn.messages().isEmpty()) {
        std::fprintf(stderr, "%d of %d renders drew the chart; refresh failed: %s\n", renders, refreshes,
                     qPrintable(signOn.messages().join(u'|')));
        return 1;
    }
    std::printf("application_ns=%lld\nchain_ns=%lld\nfirst_paint_ns=%lld\n",
                static_cast<long long>(applicationReady - started),
                static_cast<long long>(created - applicationReady - signOn.upNs()),
                static_cast<long long>(firstPaint - created));
    std::printf("to_chart_ns=%lld\nfirst_paint_at_ns=%lld\n", static_cast<long long>(firstPaint - started),
                static_cast<long long>(firstPaint));
    std::printf("signon_ns=%lld\nfetch_ns=%lld\nparse_ns=%lld\npaint_ns=%lld\nlines=%d\n",
                static_cast<long long>(signOn.upNs()), static_cast<long long>(median(fetch)),
                static_cast<long long>(median(parse)), static_cast<long long>(median(paint)),
                int(window->exam().lines().size()));
    printStartUp(started, frame, signOn.upNs());
    return 0;
}
