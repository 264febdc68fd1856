// The start-up benchmarks' yardstick: a bare Qt window of the display's size
// that ends after its first painted frame and reports when that was and its
// peak memory.
//   tolvane_bench_bare_window --started=NS
#include "shell/bench/start_up_probe.h"

#include <QApplication>
#include <QPainter>
#include <QWidget>

namespace {

class TBareWindow : public QWidget
{
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), Qt::white);
    }
};

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const std::int64_t started = startedNs(QApplication::arguments());
    TBareWindow window;
    window.resize(600, 625);
    const TFirstFrame frame(window);
    window.show();
    QApplication::exec();
    if (frame.at == 0) {
        return 1;
    }
    printStartUp(started, frame);
    return 0;
}
