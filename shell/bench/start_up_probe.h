// What a benchmark's client process measures about itself: when it started
// (given by the parent), when its window's first frame was painted, and its
// peak memory.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QObject>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <cstdint>
#include <cstdio>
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

// The value of "--NAME=VALUE" among a client's arguments; empty when absent.
inline QString clientOption(const QStringList &arguments, const QString &name)
{
    const QString prefix = QStringLiteral("--") + name + u'=';
    for (const QString &argument : arguments) {
        if (argument.startsWith(prefix)) {
            return argument.mid(prefix.size());
        }
    }
    return {};
}

// "--started=NS": when the parent started this process.
inline std::int64_t startedNs(const QStringList &arguments)
{
    return clientOption(arguments, QStringLiteral("started")).toLongLong();
}

// Notes the first paint of the widget it watches; the frame is on its way to
// the screen once the event loop comes back after that paint, and then the
// event loop is left (when `quit`).
class TFirstFrame : public QObject
{
public:
    explicit TFirstFrame(QObject &watched, bool quit = true) : m_quit(quit)
    {
        watched.installEventFilter(this);
    }

    std::int64_t at = 0; // 0 until the frame is out

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && !m_painted) {
            m_painted = true;
            QTimer::singleShot(0, this, [this] {
                at = monotonicNs();
                if (m_quit) {
                    QCoreApplication::quit();
                }
            });
        }
        return false;
    }

private:
    bool m_quit;
    bool m_painted = false;
};

// The figures every start-up client prints: process start to its first
// frame without `takenOutNs` (a window answered by script), and peak memory.
inline void printStartUp(std::int64_t started, const TFirstFrame &frame, std::int64_t takenOutNs = 0)
{
    std::printf("startup_ns=%lld\nvmhwm_kb=%ld\n", static_cast<long long>(frame.at - started - takenOutNs),
                peakResidentKb());
}
