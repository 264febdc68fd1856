/*
 * Draws the splash picture, the About logo and the program icon with QPainter, at fixed pixel
 * sizes. The splash and the logo share the same helpers, called from back to front: backdrop
 * first, then arcs, lettering and curve, since later strokes cover earlier ones. The icon is drawn
 * on its own and varies with the program. Helpers leave their pen, brush and font set on the
 * painter, so a caller sets its own before drawing more.
 */
#include "shell/artwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace {

const QColor kDeepBlue(16, 42, 96);
const QColor kSkyBlue(64, 128, 200);
const QColor kWaveGold(236, 184, 64);
const QColor kPale(226, 234, 246);

void paintBackdrop(QPainter &p, const QRect &area, bool paleFoot)
{
    // Dark behind the white lettering, pale at the foot where the splash
    // writes the organisation's name in black.
    QLinearGradient sky(area.topLeft(), area.bottomLeft());
    sky.setColorAt(0.0, kDeepBlue);
    // With a pale foot the blue is reached halfway down and the pale colour at 80 percent: on the
    // 240-pixel splash that is y 120 and y 192, above the caption at y 214.
    sky.setColorAt(paleFoot ? 0.5 : 1.0, kSkyBlue);
    if (paleFoot) {
        sky.setColorAt(0.8, kPale);
        sky.setColorAt(1.0, kPale);
    }
    p.fillRect(area, sky);
}

// Concentric arcs rising from one point: a sound reaching the ear.
void paintSoundArcs(QPainter &p, QPointF origin, qreal firstRadius, qreal step, int count, qreal width)
{
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < count; ++i) {
        QColor colour = kWaveGold;
        // Each arc is fainter than the one inside it: four arcs get alpha 230, 190, 150 and 110. A
        // seventh arc would come out at -10, outside the valid range, so keep count at six or
        // fewer.
        colour.setAlpha(230 - i * 40);
        p.setPen(QPen(colour, width, Qt::SolidLine, Qt::RoundCap));
        const qreal r = firstRadius + i * step;
        // Qt counts angles in sixteenths of a degree from three o'clock, so the arc runs from -50
        // to +50 degrees and opens to the right.
        p.drawArc(QRectF(origin.x() - r, origin.y() - r, 2 * r, 2 * r), -50 * 16, 100 * 16);
    }
}

// A falling threshold curve over faint grid lines, as on an audiogram.
void paintCurve(QPainter &p, const QRectF &box, qreal width)
{
    p.setPen(QPen(QColor(255, 255, 255, 60), 1));
    for (int i = 0; i <= 4; ++i) {
        const qreal y = box.top() + box.height() * i / 4;
        p.drawLine(QPointF(box.left(), y), QPointF(box.right(), y));
    }
    // Pixel y grows downwards, so going from 20 to 85 percent of the height makes the curve fall.
    // In the splash's box (top 116, height 50) it runs from y 126 to y 158.5.
    QPainterPath curve(QPointF(box.left(), box.top() + box.height() * 0.2));
    curve.cubicTo(QPointF(box.left() + box.width() * 0.45, box.top() + box.height() * 0.15),
                  QPointF(box.left() + box.width() * 0.6, box.top() + box.height() * 0.75),
                  QPointF(box.right(), box.top() + box.height() * 0.85));
    p.setPen(QPen(Qt::white, width, Qt::SolidLine, Qt::RoundCap));
    p.drawPath(curve);
}

void paintLettering(QPainter &p, const QRect &box, int pixelSize)
{
    QFont font(QStringLiteral("Liberation Sans"));
    // Sized in pixels, not points, so the lettering keeps its place in the picture whatever the
    // screen's resolution.
    font.setPixelSize(pixelSize);
    font.setBold(true);
    font.setLetterSpacing(QFont::PercentageSpacing, 104);
    p.setFont(font);
    // The translucent shadow goes first, two pixels down and right, so that the white letters lie
    // over it.
    p.setPen(QColor(0, 0, 0, 90));
    p.drawText(box.translated(2, 2), Qt::AlignRight | Qt::AlignTop, QStringLiteral("TOLVANE"));
    p.setPen(Qt::white);
    p.drawText(box, Qt::AlignRight | Qt::AlignTop, QStringLiteral("TOLVANE"));
}

QPixmap blank(int width, int height)
{
    QPixmap picture(width, height);
    // A new pixmap's contents are undefined until it is filled.
    picture.fill(Qt::white);
    return picture;
}

} // namespace

QPixmap SplashPicture()
{
    QPixmap picture = blank(320, 240);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    paintBackdrop(p, picture.rect(), true);
    paintSoundArcs(p, QPointF(34, 88), 14, 12, 4, 4);
    paintLettering(p, QRect(60, 62, 186, 44), 36);
    paintCurve(p, QRectF(60, 116, 186, 50), 3);
    p.setPen(kDeepBlue);
    QFont caption(QStringLiteral("Liberation Sans"));
    caption.setPixelSize(11);
    caption.setItalic(true);
    p.setFont(caption);
    p.drawText(QRect(14, 214, 186, 16), Qt::AlignLeft, QStringLiteral("Clinical Information System"));
    return picture;
}

QPixmap TolvaneLogo()
{
    QPixmap picture = blank(150, 77);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    paintBackdrop(p, picture.rect(), false);
    paintSoundArcs(p, QPointF(16, 30), 6, 6, 3, 2);
    paintLettering(p, QRect(30, 12, 112, 26), 21);
    paintCurve(p, QRectF(34, 44, 108, 24), 2);
    return picture;
}

QPixmap ProgramIconPicture(TShellProgram program)
{
    QPixmap picture = blank(32, 32);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(picture.rect(), QColor(250, 250, 240));
    p.setPen(QPen(QColor(160, 160, 160), 1));
    // Gives grid lines at 4, 11, 18 and 25 in both directions.
    for (int i = 4; i < 32; i += 7) {
        p.drawLine(i, 2, i, 29);
        p.drawLine(2, i, 29, i);
    }
    p.setPen(QPen(Qt::red, 2));
    p.drawEllipse(QRectF(5, 6, 6, 6));
    p.drawLine(8, 12, 19, 18);
    p.setPen(QPen(Qt::blue, 2));
    p.drawLine(19, 15, 25, 21);
    p.drawLine(25, 15, 19, 21);
    if (program == TShellProgram::Editor) {
        // A pencil across the corner: this one edits.
        p.setPen(QPen(QColor(120, 70, 20), 1));
        p.setBrush(QColor(240, 190, 60));
        // Some corners lie beyond 32, so the picture's edge cuts the pencil off.
        const QPointF pencil[] = {{30, 18}, {33, 21}, {21, 33}, {17, 33}, {18, 30}};
        p.drawPolygon(pencil, 5);
    }
    p.setPen(QPen(Qt::black, 1));
    // Without this the pencil's brush would still be set for the editor, and the frame would be
    // filled over the whole icon.
    p.setBrush(Qt::NoBrush);
    // The half-pixel offset centres the one-pixel pen on the outermost pixels, 0 and 31.
    p.drawRect(QRectF(0.5, 0.5, 31, 31));
    return picture;
}
