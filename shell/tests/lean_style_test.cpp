/*
 * Checks that the lean style saves image loading without changing what is drawn. Two tests put it
 * over a counting style as the application's style and watch when icons are asked for. The others
 * set it on single widgets: one compares group boxes pixel by pixel with plain Fusion, the other
 * looks in a fresh process for image plugins mapped into memory.
 */
#include "shell/lean_style.h"

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QMenuBar>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QRadioButton>
#include <QStyleFactory>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <memory>

namespace {

// The style under the lean one: counts the extension icons asked of it.
class TCountingStyle : public QProxyStyle
{
public:
    TCountingStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

    QIcon standardIcon(StandardPixmap which, const QStyleOption *option, const QWidget *widget) const override
    {
        asked += which == SP_ToolBarHorizontalExtensionButton ? 1 : 0;
        return QProxyStyle::standardIcon(which, option, widget);
    }

    mutable int asked = 0;
};

// The application's style for one test, the one before it put back after.
class LeanStyleTest : public ::testing::Test
{
protected:
    void SetUp() override { m_previous = QApplication::style()->name(); }
    void TearDown() override { QApplication::setStyle(m_previous); }

private:
    QString m_previous;
};

QImage pixelsOf(const QIcon &icon)
{
    return icon.pixmap(QSize(16, 16)).toImage().convertToFormat(QImage::Format_ARGB32);
}

TEST_F(LeanStyleTest, AMenuBarAsksForItsExtensionIconOnlyWhenItIsDrawn)
{
    // LeanStyle takes this object over and the application takes over the wrapper, so the test
    // must not delete it.
    QPointer<TCountingStyle> counting = new TCountingStyle;
    QApplication::setStyle(LeanStyle(counting));
    QMenuBar bar;
    bar.addMenu(QStringLiteral("&File"));
    bar.resize(bar.sizeHint());
    EXPECT_EQ(counting->asked, 0);

    // Taking the icon and asking whether it is null must both leave the count at 0; turning it
    // into pixels is the first real use.
    const QIcon deferred = QApplication::style()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton);
    EXPECT_FALSE(deferred.isNull());
    EXPECT_EQ(counting->asked, 0);
    const QImage drawn = pixelsOf(deferred);
    EXPECT_EQ(counting->asked, 1);
    EXPECT_EQ(drawn,
              pixelsOf(counting->QProxyStyle::standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton)));
    EXPECT_FALSE(drawn.isNull());
    // Asked once: later draws use what was loaded.
    pixelsOf(deferred);
    EXPECT_EQ(counting->asked, 1);
}

TEST_F(LeanStyleTest, OtherIconsComeFromTheStyleAsBefore)
{
    QPointer<TCountingStyle> counting = new TCountingStyle;
    QApplication::setStyle(LeanStyle(counting));
    const QIcon warning = QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    EXPECT_EQ(pixelsOf(warning), pixelsOf(counting->QProxyStyle::standardIcon(QStyle::SP_MessageBoxWarning)));
    EXPECT_FALSE(pixelsOf(warning).isNull());
}

// A group box of two radio buttons as the forms have them, drawn in `style`.
QImage drawnGroupBox(QStyle *style, const QString &title, bool checkable)
{
    // The box lives only inside this function, so a caller's style, which setStyle does not take
    // over, outlasts it.
    QGroupBox box(title);
    box.setCheckable(checkable);
    auto *layout = new QVBoxLayout(&box);
    layout->addWidget(new QRadioButton(QStringLiteral("&Left")));
    layout->addWidget(new QRadioButton(QStringLiteral("&Right")));
    box.setStyle(style);
    // A style set on a widget does not pass to its children, so the radio buttons get it one by
    // one; the cast skips the layout, which is also a child.
    for (QObject *child : box.children()) {
        if (auto *widget = qobject_cast<QWidget *>(child)) {
            widget->setStyle(style);
        }
    }
    // Larger than the size hint, so the frame's picture has to stretch; grab then draws the box
    // without showing it.
    box.resize(box.sizeHint() + QSize(40, 20));
    return box.grab().toImage();
}

TEST_F(LeanStyleTest, GroupBoxesLookAsTheFusionStyleDrawsThem)
{
    // Two separate Fusion objects, since the lean style deletes the one it wraps.
    std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    std::unique_ptr<QStyle> lean(LeanStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    // The cases cover both places the frame can start. With no title and no check box it starts 3
    // pixels down; otherwise at the larger of indicator and font height plus 3, so heights of 14
    // and 17 would give 20. The last case has a check box but no title and must take the second
    // way.
    const struct
    {
        QString title;
        bool checkable;
    } cases[] = {{QString(), false}, {QStringLiteral("TRANSDUCER"), false}, {QString(), true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.title.toStdString() + (c.checkable ? " checkable" : ""));
        const QImage expected = drawnGroupBox(fusion.get(), c.title, c.checkable);
        ASSERT_FALSE(expected.isNull());
        EXPECT_EQ(drawnGroupBox(lean.get(), c.title, c.checkable), expected);
    }
}

bool imagePluginLoaded()
{
    // Linux lists here the files mapped into the process, loaded libraries among them, and Qt
    // keeps its image plugins in a folder named imageformats. If the list cannot be opened the
    // answer is false.
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

// In a process of its own, where nothing has read an image yet.
TEST(LeanStyleDeathTest, DrawingAGroupBoxLoadsNoImagePlugin)
{
    // The threadsafe style starts the test program afresh for the child; a plain fork would
    // inherit plugins that earlier tests had loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code is all that comes back: 0 needs no plugin before the drawing, a picture that
    // is not null, and no plugin after it.
    EXPECT_EXIT(
        {
            std::unique_ptr<QStyle> lean(LeanStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
            const bool before = imagePluginLoaded();
            const QImage drawn = drawnGroupBox(lean.get(), QStringLiteral("TYPE OF VISIT"), false);
            std::exit(before || drawn.isNull() || imagePluginLoaded() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "");
}

} // namespace
