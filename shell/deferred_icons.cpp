/*
 * Puts off loading the toolbar extension icons until one is drawn or measured. A proxy style
 * answers requests for them with an icon whose engine holds the base style and the icon's number,
 * fetches the real icon on first need and keeps it. Requests for other icons go straight to the
 * base style.
 */
#include "shell/deferred_icons.h"

#include <QApplication>
#include <QIconEngine>
#include <QPointer>
#include <QProxyStyle>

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
    // A copy made after loading carries the loaded icon along; one made earlier loads its own when
    // needed.
    QIconEngine *clone() const override { return new TDeferredIcon(*this); }

private:
    // If the base style is gone before the first load, this returns an empty icon.
    const QIcon &icon()
    {
        if (!m_loaded && m_base) {
            m_icon = m_base->standardIcon(m_which);
            m_loaded = true;
        }
        return m_icon;
    }

    // Becomes null when the style is destroyed, since an icon can outlive it.
    QPointer<QStyle> m_base;
    QStyle::StandardPixmap m_which;
    QIcon m_icon;
    bool m_loaded = false;
};

class TDeferringStyle : public QProxyStyle
{
public:
    explicit TDeferringStyle(QStyle *base) : QProxyStyle(base) {}

    QIcon standardIcon(StandardPixmap which, const QStyleOption *option, const QWidget *widget) const override
    {
        if (isExtensionIcon(which)) {
            // The QIcon owns the engine. The engine gets the base style, because this one would
            // only hand back another deferred icon.
            return QIcon(new TDeferredIcon(baseStyle(), which));
        }
        return QProxyStyle::standardIcon(which, option, widget);
    }
};

} // namespace

QStyle *DeferringExtensionIcons(QStyle *base)
{
    return new TDeferringStyle(base);
}

void DeferExtensionIcons()
{
    // A second call would wrap the proxy in another proxy.
    static bool installed = false;
    if (installed) {
        return;
    }
    installed = true;
    // The proxy takes ownership of the style it wraps, so the current one lives on inside it.
    QApplication::setStyle(DeferringExtensionIcons(QApplication::style()));
}
