#include "shell/lean_style.h"

#include <QApplication>
#include <QGroupBox>
#include <QIconEngine>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOption>
#include <qdrawutil.h>

#include <algorithm>

namespace {

bool isExtensionIcon(QStyle::StandardPixmap which)
{
    return which == QStyle::SP_ToolBarHorizontalExtensionButton ||
           which == QStyle::SP_ToolBarVerticalExtensionButton;
}

// The base style's icon, asked for when it is first drawn or measured.
class TDeferredIcon : public QIconEngine
{
public:
    TDeferredIcon(QStyle *base, QStyle::StandardPixmap which) : m_base(base), m_which(which) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QSize actualSize(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    // The style always has these icons; answering without loading them
    // keeps a button's size hint from loading them.
    bool isNull() override { return false; }
    QString key() const override { return QStringLiteral("TDeferredIcon"); }
    QIconEngine *clone() const override { return new TDeferredIcon(*this); }

private:
    const QIcon &icon()
    {
        if (!m_loaded && m_base) {
            m_icon = m_base->standardIcon(m_which);
            m_loaded = true;
        }
        return m_icon;
    }

    QPointer<QStyle> m_base;
    QStyle::StandardPixmap m_which;
    QIcon m_icon;
    bool m_loaded = false;
};

// The picture the Fusion style frames a group box with, from Qt's own
// resources; read with its format named and no probing, so that no image
// plugin is asked.
const QPixmap &fusionGroupBoxFrame()
{
    static const QPixmap frame = [] {
        QImageReader reader(QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png"),
                            "png");
        reader.setAutoDetectImageFormat(false);
        return QPixmap::fromImage(reader.read());
    }();
    return frame;
}

class TLeanStyle : public QProxyStyle
{
public:
    explicit TLeanStyle(QStyle *base) : QProxyStyle(base) {}

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element == PE_FrameGroupBox && drawsFusion() && !fusionGroupBoxFrame().isNull()) {
            drawFusionGroupBoxFrame(*option, *painter, widget);
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }

    QIcon standardIcon(StandardPixmap which, const QStyleOption *option, const QWidget *widget) const override
    {
        if (isExtensionIcon(which)) {
            return QIcon(new TDeferredIcon(baseStyle(), which));
        }
        return QProxyStyle::standardIcon(which, option, widget);
    }

private:
    bool drawsFusion() const { return baseStyle()->name().compare(u"fusion", Qt::CaseInsensitive) == 0; }

    // As Fusion draws it: the frame starts below the title (or a small
    // margin when there is neither title nor check box).
    void drawFusionGroupBoxFrame(const QStyleOption &option, QPainter &painter, const QWidget *widget) const
    {
        constexpr int kTopMargin = 3;
        const auto *box = qobject_cast<const QGroupBox *>(widget);
        const int top =
            box && !box->isCheckable() && box->title().isEmpty()
                ? kTopMargin
                : std::max(pixelMetric(PM_ExclusiveIndicatorHeight), option.fontMetrics.height()) +
                      kTopMargin;
        qDrawBorderPixmap(&painter, option.rect.adjusted(0, top, 0, 0), QMargins(6, 6, 6, 6),
                          fusionGroupBoxFrame());
    }
};

} // namespace

QStyle *LeanStyle(QStyle *base)
{
    return new TLeanStyle(base);
}

void UseLeanStyle()
{
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    QApplication::setStyle(LeanStyle(QApplication::style()));
}
