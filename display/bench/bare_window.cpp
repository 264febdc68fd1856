// The yardstick: a bare Qt window of the display's size that ends after its
// first paint and reports when that was and its peak memory.
#include "display/bench/bench_probe.h"

#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class TBareWindow : public QWidget
{
public:
    std::int64_t firstPaintNs = 0;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
        if (firstPaintNs == 0) {
            firstPaintNs = monotonicNs();
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const std::int64_t started = startedNs(QApplication::arguments());
    TBareWindow window;
    window.resize(600, 625);
    window.show();
    QApplication::exec();
    std::printf("startup_ns=%lld\nvmhwm_kb=%ld\n", static_cast<long long>(window.firstPaintNs - started),
                peakResidentKb());
    return window.firstPaintNs > 0 ? 0 : 1;
}
