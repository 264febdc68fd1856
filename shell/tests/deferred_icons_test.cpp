/*
 * Checks that the wrapped style asks its base for the extension icon at the first draw and not
 * before, and that the pixels match the base's own. The fixture installs the wrapper over a
 * counting style, so every request that reaches the base shows in the count.
 */
#include "shell/deferred_icons.h"

#include <QApplication>
#include <QImage>
#include <QMenuBar>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The style under the deferring one: counts the extension icons asked of it.
class TCountingStyle : public QProxyStyle
{
public:
    TCountingStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    QIcon standardIcon(StandardPixmap which, const QStyleOption *option, const QWidget *widget) const override
    {
        // Counts the horizontal icon only, the one the test draws; a request for the vertical one
        // would go unnoticed.
        asked += which == SP_ToolBarHorizontalExtensionButton ? 1 : 0;
        return QProxyStyle::standardIcon(which, option, widget);
    }

    mutable int asked = 0;
};

// The application's style for one test, the one before it put back after.
class DeferredIconsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Kept as a name because setting another style deletes the application's current one, so a
        // pointer to it would dangle by TearDown.
        m_previous = QApplication::style()->name();
        counting = new TCountingStyle;
        QApplication::setStyle(DeferringExtensionIcons(counting));
    }
    void TearDown() override { QApplication::setStyle(m_previous); }

    // Belongs to the wrapper, which the application owns in turn; the QPointer turns null when
    // TearDown replaces them.
    QPointer<TCountingStyle> counting;

private:
    QString m_previous;
};

QImage pixelsOf(const QIcon &icon)
{
    return icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST_F(DeferredIconsTest, AMenuBarAsksForItsExtensionIconOnlyWhenItIsDrawn)
{
    QMenuBar bar;
    bar.addMenu(QStringLiteral("&File"));
    bar.resize(bar.sizeHint());
    EXPECT_EQ(counting->asked, 0);

    const QIcon deferred = QApplication::style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    EXPECT_FALSE(deferred.isNull());
    EXPECT_EQ(counting->asked, 0);
    const QImage drawn = pixelsOf(deferred);
    EXPECT_EQ(counting->asked, 1);
    // The qualified call skips the counting override, so fetching the picture to compare with
    // leaves the count at 1 for the last check.
    EXPECT_EQ(drawn,
              pixelsOf(counting->QProxyStyle::standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton)));
    EXPECT_FALSE(drawn.isNull());
    // Asked once: later draws use what was loaded.
    pixelsOf(deferred);
    EXPECT_EQ(counting->asked, 1);
}

TEST_F(DeferredIconsTest, OtherIconsComeFromTheStyleAsBefore)
{
    const QIcon warning = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    EXPECT_EQ(pixelsOf(warning), pixelsOf(counting->QProxyStyle::standardIcon(QStyle::SP_MessageBoxWarning)));
    EXPECT_FALSE(pixelsOf(warning).isNull());
}

} // namespace
