// Contrast as a reader with low vision meets it, measured from a grab of
// what a widget draws: the background is the commonest colour of an area,
// the text (or frame) the colour that stands out from it the most.
#pragma once

#include <QColor>
#include <QHash>
#include <QImage>
#include <QRect>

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

} // namespace contrast
