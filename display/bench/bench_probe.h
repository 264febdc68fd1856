// What the benchmark's processes measure about themselves.
#pragma once

#include <QFile>
#include <QRegularExpression>
#include <QString>

#include <cstdint>
#include <time.h>

// The system-wide monotonic clock in nanoseconds, comparable across processes.
inline std::int64_t monotonicNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// The peak resident size of this process in kB (VmHWM), -1 when unknown.
inline long peakResidentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return -1;
    }
    static const QRegularExpression hwm(QStringLiteral("^VmHWM:\\s+(\\d+) kB"),
                                        QRegularExpression::MultilineOption);
    const auto match = hwm.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLong() : -1;
}

// "--started=NS": when the parent started this process.
inline std::int64_t startedNs(const QStringList &arguments)
{
    for (const QString &argument : arguments) {
        if (argument.startsWith(QStringLiteral("--started="))) {
            return argument.mid(10).toLongLong();
        }
    }
    return 0;
}
