/*
 * Checks the splash's timing, its release and its layout. One test waits two real seconds on the
 * steady clock; the wrap test installs a counter that moves on at each read, so it needs no real
 * delay. The layout test builds the window directly and never shows it.
 */
#include "shell/splash.h"

#include "shell/site_texts.h"
#include "shell_test_support.h"

#include "broker/utilities.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

class SplashTest : public ShellTest
{
protected:
    void TearDown() override
    {
        // The tick source outlives each test, and the one installed by the wrap test refers to
        // that test's local variables, so the steady clock must be back before another test reads
        // it.
        SetSplashTickSource(nullptr);
        ShellTest::TearDown();
    }
};

TEST_F(SplashTest, StaysAtLeastTheGivenTimeWhileHandlingEvents)
{
    // Whole milliseconds of the steady clock, as the splash counts them: a
    // finer clock sees the counter's 2000 ms pass in as little as 1999.x ms.
    const auto nowMs = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
    };
    const auto started = nowMs();
    ShowSplash(TShellProgram::Display);
    // Tracks the window itself, to tell later whether it was really destroyed and not just
    // forgotten.
    QPointer<TfrmTolvaneSplash> splash = CurrentSplash();
    ASSERT_TRUE(splash);
    EXPECT_TRUE(splash->isVisible());

    bool visibleDuringWait = false;
    // Fires only if HideSplashAfter handles events, as nothing else here runs them.
    QTimer::singleShot(100, [&] { visibleDuringWait = CurrentSplash() && CurrentSplash()->isVisible(); });
    HideSplashAfter(2000);
    const auto waited = nowMs() - started;

    EXPECT_TRUE(visibleDuringWait) << "events were not handled while waiting";
    EXPECT_GE(waited, 2000);
    EXPECT_LT(waited, 6000);
    EXPECT_EQ(CurrentSplash(), nullptr);
    // The release only queued the deletion. No event loop runs here to carry it out, so the queued
    // event is delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(splash.isNull());
}

// The counter passes 2^32 during the wait: the wait still lasts the given
// time, neither ending at the wrap nor running on.
TEST_F(SplashTest, WaitSurvivesTheCounterWrapping)
{
    struct Case
    {
        std::uint32_t first;
        std::uint32_t step;
    };
    // The first start wraps at the third step, the second at the first step, and the third crosses
    // 2^31, where a signed comparison would go wrong.
    for (const Case c : {Case{0xFFFFFF00u, 100}, Case{0xFFFFFFFFu, 30}, Case{0x7FFFFFF0u, 50}}) {
        std::uint32_t now = c.first;
        std::uint32_t reads = 0;
        SetSplashTickSource([&] {
            ++reads;
            const std::uint32_t tick = now;
            now += c.step;
            return tick;
        });
        ShowSplash(TShellProgram::Editor);
        HideSplashAfter(2000);
        // One read at the start, then one per check until 2000 are covered.
        const std::uint32_t checks = (2000 + c.step - 1) / c.step;
        // With steps of 30 the 67th check is the first to reach 2000 (67 x 30 = 2010), so 68 reads
        // are expected. A wait that ended at the wrap would read far fewer.
        EXPECT_EQ(reads, 1 + checks) << std::hex << c.first;
        EXPECT_EQ(CurrentSplash(), nullptr);
    }
}

TEST_F(SplashTest, WindowSizeAndNamePlacementPerProgram)
{
    // Both lines are set before the window is built, since the constructor reads them.
    WriteRegData(TRegRoot::Machine, kSiteKey, SiteTextName(TSiteText::SplashLine1),
                 QStringLiteral("North Shore"));
    WriteRegData(TRegRoot::Machine, kSiteKey, SiteTextName(TSiteText::SplashLine2),
                 QStringLiteral("Hearing Clinic"));
    struct Case
    {
        TShellProgram program;
        QSize size;
    };
    for (const Case c : {Case{TShellProgram::Display, {333, 253}}, Case{TShellProgram::Editor, {330, 250}}}) {
        TfrmTolvaneSplash splash(c.program);
        EXPECT_EQ(splash.size(), c.size);
        EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
        EXPECT_EQ(splash.Label1->text(), QStringLiteral("North Shore\nHearing Clinic"));
        const QRect name = splash.Label1->geometry();
        // The gaps to the right and bottom edges must be 25 in both window sizes, whatever size
        // the font gives the label.
        EXPECT_EQ(c.size.width() - (name.x() + name.width()), 25);
        EXPECT_EQ(c.size.height() - (name.y() + name.height()), 25);
        EXPECT_GT(name.height(), splash.Label1->fontMetrics().height()) << "the name takes two lines";
        EXPECT_EQ(splash.Label2->text(), QStringLiteral("TM"));
        EXPECT_EQ(splash.Label2->geometry(), QRect(258, 75, 17, 12));
    }
}

} // namespace
