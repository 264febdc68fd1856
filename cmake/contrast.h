// Contrast as a reader with low vision meets it, measured from a grab of
// what a widget draws: the background is the commonest colour of an area,
// the text (or frame) the colour that stands out from it the most.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QColor>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <cmath>

namespace contrast {

// Relative luminance of an sRGB colour.
inline double Luminance(const QColor &colour)
{
    const auto channel = [](int value) {
        const double c = value / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green()) +
           0.0722 * channel(colour.blue());
}

// From 1 (none) to 21 (black on white).
inline double Ratio(const QColor &a, const QColor &b)
{
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

struct Measured
{
    QColor background;
    QColor strongest; // the colour farthest from the background
    double ratio = 1;
};

// The area's commonest colour and the one that contrasts with it most.
inline Measured Measure(const QImage &image, const QRect &area)
{
    const QRect inside = area.intersected(image.rect());
    QHash<QRgb, int> counts;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x) {
            ++counts[image.pixel(x, y) | 0xff000000u];
        }
    }
    Measured measured;
    int most = 0;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            measured.background = QColor::fromRgb(it.key());
        }
    }
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        const double ratio = Ratio(QColor::fromRgb(it.key()), measured.background);
        if (ratio > measured.ratio) {
            measured.ratio = ratio;
            measured.strongest = QColor::fromRgb(it.key());
        }
    }
    return measured;
}

// The texts of a window below `least` against their own background,
// measured in a grab of the whole window as shown: labels, buttons, boxes,
// each row of a list and the page of a text box. Disabled controls are left
// out (an inactive control has no contrast to meet); a frame is left out by
// measuring inside it.
inline QStringList TextFaults(QWidget &window, double least = 4.5)
{
    const QImage image = window.grab().toImage();
    const qreal scale = image.devicePixelRatio();
    const auto inWindow = [&](const QWidget &widget, const QRect &rect) {
        const QRect placed(widget.mapTo(&window, rect.topLeft()), rect.size());
        return QRect((QPointF(placed.topLeft()) * scale).toPoint(), (QSizeF(placed.size()) * scale).toSize());
    };
    QStringList faults;
    const auto check = [&](const QWidget &widget, const QRect &area, const QString &what) {
        const Measured m = Measure(image, area);
        if (!area.isEmpty() && m.ratio < least) {
            faults << QStringLiteral("%1 %2 on %3 at %4:1")
                          .arg(what, m.strongest.name(), m.background.name())
                          .arg(m.ratio, 0, 'f', 2);
        }
    };
    for (QWidget *widget : window.findChildren<QWidget *>()) {
        if (!widget->isVisibleTo(&window) || !widget->isEnabled() || widget->window() != &window) {
            continue;
        }
        const QString name = widget->objectName().isEmpty()
                                 ? QString::fromLatin1(widget->metaObject()->className())
                                 : widget->objectName();
        const int inset = 4;
        if (auto *label = qobject_cast<QLabel *>(widget); label && !label->text().trimmed().isEmpty()) {
            check(*label, inWindow(*label, label->contentsRect()), name);
        } else if (auto *button = qobject_cast<QAbstractButton *>(widget);
                   button && !button->text().isEmpty()) {
            check(*button, inWindow(*button, button->rect().adjusted(inset, inset, -inset, -inset)), name);
        } else if (auto *edit = qobject_cast<QLineEdit *>(widget);
                   edit && !edit->text().trimmed().isEmpty()) {
            check(*edit, inWindow(*edit, edit->rect().adjusted(inset, inset, -inset, -inset)), name);
        } else if (auto *page = qobject_cast<QPlainTextEdit *>(widget);
                   page && !page->toPlainText().isEmpty()) {
            QWidget *viewport = page->viewport();
            check(*viewport, inWindow(*viewport, viewport->rect().adjusted(2, 2, -2, -2)), name);
        } else if (auto *view = qobject_cast<QAbstractItemView *>(widget); view && view->model()) {
            QWidget *viewport = view->viewport();
            for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row) {
                const QRect item = view->visualRect(view->model()->index(row, 0, view->rootIndex()))
                                       .intersected(viewport->rect());
                if (!item.isEmpty()) {
                    check(*viewport, inWindow(*viewport, item), name + QStringLiteral(" row %1").arg(row));
                }
            }
        }
    }
    return faults;
}

} // namespace contrast
