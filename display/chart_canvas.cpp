/*
 * Carries out pen-and-position drawing calls in two ways: one canvas passes them to a QPainter,
 * the other stores each shape as a TCanvasPrimitive that can be compared or written as text. Both
 * keep the pen and the current position between calls, so setPen must come before the shapes it
 * applies to, and lineTo starts where the last call left off. The recorder keeps the integer
 * arguments as given, without the half-pixel shift, arc angles or label placement that the painter
 * canvas works out.
 */
#include "display/chart_canvas.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

// A QPainter can't be copied, so the canvas works on the caller's own, which must outlive it and
// keeps the antialiasing hints set here.
TPainterCanvas::TPainterCanvas(QPainter &painter, const QFont &labelFont, int labelCeiling)
    : m_painter(painter), m_labelFont(labelFont), m_labelCeiling(labelCeiling)
{
    m_painter.setRenderHint(QPainter::Antialiasing, true);
    m_painter.setRenderHint(QPainter::TextAntialiasing, true);
}

void TPainterCanvas::setPen(const QColor &color, int width, TPenStyle style)
{
    const Qt::PenStyle qtStyle = style == TPenStyle::Dot    ? Qt::DotLine
                                 : style == TPenStyle::Dash ? Qt::DashLine
                                                            : Qt::SolidLine;
    QPen pen(color, width, qtStyle, Qt::RoundCap, Qt::RoundJoin);
    // A round cap would lengthen every dot and dash by half the pen width at each end and close
    // the gaps.
    if (style != TPenStyle::Solid) {
        pen.setCapStyle(Qt::FlatCap);
    }
    m_painter.setPen(pen);
    m_penWidth = width;
}

void TPainterCanvas::setBrushClear()
{
    m_painter.setBrush(Qt::NoBrush);
}

// An odd-width line centred on a whole coordinate would smear over two pixel rows when
// antialiased. With an unscaled painter, width 1 at 10 becomes 10.5 and fills pixel 10 exactly;
// width 2 covers 9 to 11 unshifted.
double TPainterCanvas::offset() const
{
    return m_penWidth % 2 == 1 ? 0.5 : 0.0;
}

void TPainterCanvas::moveTo(int x, int y)
{
    m_position = QPoint(x, y);
}

void TPainterCanvas::lineTo(int x, int y)
{
    const double o = offset();
    m_painter.drawLine(QPointF(m_position.x() + o, m_position.y() + o), QPointF(x + o, y + o));
    m_position = QPoint(x, y);
}

void TPainterCanvas::ellipse(int x1, int y1, int x2, int y2)
{
    const double o = offset();
    m_painter.drawEllipse(QRectF(QPointF(x1 + o, y1 + o), QPointF(x2 + o, y2 + o)));
}

std::pair<double, double> TPainterCanvas::arcAngles(int x1, int y1, int x2, int y2, int x3, int y3, int x4,
                                                    int y4)
{
    const double cx = (x1 + x2) / 2.0;
    const double cy = (y1 + y2) / 2.0;
    // Screen y grows downwards, so cy - y makes the angles run counter-clockwise, as drawArc
    // expects.
    const auto degrees = [&](int x, int y) { return std::atan2(cy - y, x - cx) * 180.0 / std::numbers::pi; };
    const double start = degrees(x3, y3);
    double span = degrees(x4, y4) - start;
    // Keeps the span above 0 and up to 360: from 90 to 0 degrees gives -90, then 270, and equal
    // start and end points give a full turn.
    while (span <= 0) {
        span += 360.0;
    }
    return {start, span};
}

void TPainterCanvas::arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4)
{
    const auto [start, span] = arcAngles(x1, y1, x2, y2, x3, y3, x4, y4);
    const double o = offset();
    // drawArc takes sixteenths of a degree, so 90 becomes 1440.
    m_painter.drawArc(QRectF(QPointF(x1 + o, y1 + o), QPointF(x2 + o, y2 + o)), qRound(start * 16),
                      qRound(span * 16));
}

void TPainterCanvas::axisLabel(int x, int y, const QString &text)
{
    const QPen pen = m_painter.pen();
    m_painter.setFont(m_labelFont);
    m_painter.setPen(Qt::black);
    const QFontMetrics metrics(m_labelFont);
    const int width = metrics.horizontalAdvance(text);
    // The text's bottom sits 3 above y but never below the ceiling: y 50 with ceiling 40 gives
    // min(47, 40) = 40.
    const int bottom = std::min(y - 3, m_labelCeiling);
    m_painter.drawText(QPoint(x - width / 2, bottom - metrics.descent()), text);
    m_painter.setPen(pen);
}

void TPainterCanvas::textOut(int x, int y, const QString &text, const QFont &font, const QColor &color)
{
    const QPen pen = m_painter.pen();
    m_painter.setFont(font);
    m_painter.setPen(color);
    // y is the top of the text, while drawText wants the baseline.
    m_painter.drawText(QPoint(x, y + QFontMetrics(font).ascent()), text);
    m_painter.setPen(pen);
}

bool TCanvasPrimitive::operator==(const TCanvasPrimitive &other) const
{
    return kind == other.kind && points == other.points && text == other.text && color == other.color &&
           width == other.width && style == other.style && brushClear == other.brushClear;
}

QString TCanvasPrimitive::toString() const
{
    // Indexed by the Kind value, so the names must stay in the enum's order.
    static const char *const kinds[] = {"line", "ellipse", "arc", "label", "text"};
    QString s = QString::fromLatin1(kinds[int(kind)]);
    for (const QPoint &p : points) {
        s += QStringLiteral(" (%1,%2)").arg(p.x()).arg(p.y());
    }
    if (!text.isEmpty()) {
        s += QStringLiteral(" \"%1\"").arg(text);
    }
    s += QStringLiteral(" %1 w%2%3%4")
             .arg(color.name())
             .arg(width)
             .arg(style == TPenStyle::Dot    ? QStringLiteral(" dot")
                  : style == TPenStyle::Dash ? QStringLiteral(" dash")
                                             : QString())
             .arg(brushClear ? QStringLiteral(" clear") : QString());
    return s;
}

void TRecordingCanvas::setPen(const QColor &color, int width, TPenStyle style)
{
    m_color = color;
    m_width = width;
    m_style = style;
}

TCanvasPrimitive TRecordingCanvas::withPen(TCanvasPrimitive::Kind kind, std::vector<QPoint> points) const
{
    TCanvasPrimitive p;
    p.kind = kind;
    p.points = std::move(points);
    p.color = m_color;
    p.width = m_width;
    p.style = m_style;
    // Recorded for ellipses only, so the brush state can't make otherwise equal lines or arcs
    // differ.
    p.brushClear = kind == TCanvasPrimitive::Kind::Ellipse && m_brushClear;
    return p;
}

void TRecordingCanvas::lineTo(int x, int y)
{
    m_primitives.push_back(withPen(TCanvasPrimitive::Kind::Line, {m_position, QPoint(x, y)}));
    m_position = QPoint(x, y);
}

void TRecordingCanvas::ellipse(int x1, int y1, int x2, int y2)
{
    m_primitives.push_back(withPen(TCanvasPrimitive::Kind::Ellipse, {QPoint(x1, y1), QPoint(x2, y2)}));
}

void TRecordingCanvas::arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4)
{
    m_primitives.push_back(withPen(TCanvasPrimitive::Kind::Arc,
                                   {QPoint(x1, y1), QPoint(x2, y2), QPoint(x3, y3), QPoint(x4, y4)}));
}

void TRecordingCanvas::axisLabel(int x, int y, const QString &text)
{
    TCanvasPrimitive p;
    p.kind = TCanvasPrimitive::Kind::AxisLabel;
    p.points = {QPoint(x, y)};
    p.text = text;
    p.color = Qt::black;
    m_primitives.push_back(p);
}

// The font isn't recorded, so texts that differ only in font compare equal.
void TRecordingCanvas::textOut(int x, int y, const QString &text, const QFont &, const QColor &color)
{
    TCanvasPrimitive p;
    p.kind = TCanvasPrimitive::Kind::Text;
    p.points = {QPoint(x, y)};
    p.text = text;
    p.color = color;
    m_primitives.push_back(p);
}
