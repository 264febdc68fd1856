/*
 * Shows one splash window at a time and removes it once a given time has passed. ShowSplash
 * records the start tick and creates the window; HideSplashAfter handles events until the time is
 * up, then releases the window and forgets the tick. Both work on the window pointer and start
 * tick held here, and read time through a replaceable tick source. They have no locking and belong
 * on the GUI thread.
 */
#include "shell/splash.h"

#include "shell/artwork.h"
#include "shell/centre_window.h"
#include "shell/site_texts.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <optional>
#include <thread>

namespace {

// A QPointer turns null by itself if the window is destroyed elsewhere, so it never dangles.
QPointer<TfrmTolvaneSplash> g_splash;
std::optional<std::uint32_t> g_startTick;

std::uint32_t steadyTick()
{
    using namespace std::chrono;
    // Truncated to 32 bits on purpose: the wait works modulo 2^32.
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

TTickSource &tickSource()
{
    // Built on first use and returned by reference, which lets SetSplashTickSource replace it in
    // place.
    static TTickSource source = steadyTick;
    return source;
}

QSize splashSize(TShellProgram program)
{
    return program == TShellProgram::Editor ? QSize(330, 250) : QSize(333, 253);
}

void releaseSplash()
{
    if (g_splash) {
        // deleteLater acts only when the deferred delete event is handled, so the window is hidden
        // first to vanish at once.
        g_splash->hide();
        g_splash->deleteLater();
    }
    g_splash = nullptr;
}

} // namespace

TfrmTolvaneSplash::TfrmTolvaneSplash(TShellProgram program, QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frmTolvaneSplash"));
    setFixedSize(splashSize(program));
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    auto *panel = new QFrame(this);
    panel->setObjectName(QStringLiteral("Panel1"));
    panel->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel->setLineWidth(5);
    panel->setGeometry(rect());
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(panel->frameWidth(), panel->frameWidth(), panel->frameWidth(),
                               panel->frameWidth());

    auto *image = new QLabel(panel);
    image->setObjectName(QStringLiteral("Image1"));
    image->setPixmap(SplashPicture());
    image->setAlignment(Qt::AlignCenter);
    layout->addWidget(image);

    auto *bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameStyle(QFrame::Box | QFrame::Sunken);
    bevel->setGeometry(16, 16, 297, 217);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont nameFont(QStringLiteral("Arial"));
    nameFont.setPointSize(8);
    nameFont.setBold(true);
    Label1->setFont(nameFont);
    Label1->setStyleSheet(QStringLiteral("color: black; background: transparent;"));

    Label2 = new QLabel(QStringLiteral("TM"), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    QFont markFont(QStringLiteral("Arial"));
    markFont.setPixelSize(7);
    markFont.setBold(true);
    Label2->setFont(markFont);
    Label2->setStyleSheet(QStringLiteral("color: navy; background: transparent;"));
    Label2->setGeometry(258, 75, 17, 12);

    // Must come last: it needs Label1 with its font and the window's final size.
    FormCreate();
}

void TfrmTolvaneSplash::FormCreate()
{
    Label1->setText(SiteText(TSiteText::SplashLine1) + QLatin1Char('\n') + SiteText(TSiteText::SplashLine2));
    Label1->adjustSize();
    // Keeps 25 pixels free at the right and the bottom. A 100 x 30 label in the 333 x 253 window
    // goes to (208, 198). The size must be adjusted to the text beforehand.
    Label1->move(width() - Label1->width() - 25, height() - Label1->height() - 25);
}

void ShowSplash(TShellProgram program)
{
    // Read before the window is built, so the time spent building it counts towards the display
    // time.
    g_startTick = tickSource()();
    releaseSplash();
    try {
        g_splash = new TfrmTolvaneSplash(program);
        CentreOnScreen(*g_splash);
        g_splash->show();
    } catch (...) {
        delete g_splash.data();
        g_splash = nullptr;
    }
}

void HideSplashAfter(std::uint32_t ms)
{
    try {
        const TTickSource &tick = tickSource();
        // Without an earlier ShowSplash the wait counts from now.
        if (!g_startTick) {
            g_startTick = tick();
        }
        // A copy, so that an event handler calling ShowSplash during the wait cannot move the
        // start.
        const std::uint32_t start = *g_startTick;
        // Wakes the event wait regularly so the clock is read again even when
        // the window system is quiet.
        const bool hasEventLoop = QCoreApplication::instance() != nullptr;
        QTimer wake;
        if (hasEventLoop) {
            wake.start(10);
        }
        // Unsigned subtraction gives the elapsed time across a wrap: from 0xFFFFFF00 to 0x00000064
        // is 0x164, or 356 ms. With ms at 0 the loop body never runs.
        while (static_cast<std::uint32_t>(tick() - start) < ms) {
            if (hasEventLoop) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    } catch (...) {
    }
    // A separate block, so the window is released even when the wait has thrown.
    try {
        releaseSplash();
    } catch (...) {
    }
    g_startTick.reset();
}

TfrmTolvaneSplash *CurrentSplash()
{
    return g_splash.data();
}

TTickSource SetSplashTickSource(TTickSource source)
{
    TTickSource previous = std::move(tickSource());
    // An empty function would throw when called, so the steady clock takes its place.
    tickSource() = source ? std::move(source) : TTickSource(steadyTick);
    return previous;
}
