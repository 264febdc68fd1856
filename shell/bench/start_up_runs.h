// The parent side of the start-up benchmarks: each start a client process of
// its own, its "name=value" figures read back, min and median over the runs.
#pragma once

#include "shell/bench/start_up_probe.h"

#include <QProcess>

#include <algorithm>
#include <map>
#include <vector>

using TFigures = std::map<QString, double>;

// Runs one client with "--started=NS" first; empty on failure.
inline TFigures RunStartUpClient(const QString &program, QStringList arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    arguments.prepend(QStringLiteral("--started=%1").arg(monotonicNs()));
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        std::fprintf(stderr, "%s failed\n", qPrintable(program));
        process.kill();
        process.waitForFinished(5000);
        return {};
    }
    TFigures figures;
    for (const QString &line : QString::fromLatin1(process.readAllStandardOutput()).split(u'\n')) {
        const auto equals = line.indexOf(u'=');
        if (equals > 0) {
            figures[line.left(equals)] = line.mid(equals + 1).toDouble();
        }
    }
    return figures;
}

inline double MedianOf(const std::vector<TFigures> &runs, const QString &name)
{
    std::vector<double> values;
    for (const TFigures &run : runs) {
        values.push_back(run.at(name));
    }
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

inline double MinimumOf(const std::vector<TFigures> &runs, const QString &name)
{
    double minimum = runs.empty() ? 0 : runs.front().at(name);
    for (const TFigures &run : runs) {
        minimum = std::min(minimum, run.at(name));
    }
    return minimum;
}

// One line of a start-up table: process start to first frame (min / median)
// and peak memory, each against the yardstick's runs.
inline void PrintStartUpAgainst(const char *label, const std::vector<TFigures> &runs,
                                const std::vector<TFigures> &yardstick)
{
    const QString time = QStringLiteral("startup_ns");
    const QString memory = QStringLiteral("vmhwm_kb");
    std::printf("  %-26s %7.1f / %7.1f ms  ratio %4.2f / %4.2f   peak memory %6.1f MB  ratio %4.2f\n", label,
                MinimumOf(runs, time) / 1e6, MedianOf(runs, time) / 1e6,
                MinimumOf(runs, time) / MinimumOf(yardstick, time),
                MedianOf(runs, time) / MedianOf(yardstick, time), MedianOf(runs, memory) / 1024,
                MedianOf(runs, memory) / MedianOf(yardstick, memory));
}

// The load average of the machine over the last minute, for the record.
inline double LoadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().split(' ').value(0).toDouble() : -1;
}
