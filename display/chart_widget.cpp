/*
 * Lays out the chart and paints it from back to front. Each draw works out the plot rectangle from
 * the margins, text lines and label widths, writes the pixel span into the axes, and then paints
 * texts, bands, grid, frame, axis lines and series before handing a canvas to the after-draw
 * handler. Value conversion reads those pixel spans, so it fits the current chart only after a
 * layout. The chart's own setters schedule a repaint; changes made through a returned axis or
 * series reference do not.
 */
#include "display/chart_widget.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kSideMarginPercent = 3;
constexpr int kTickLength = 4;
constexpr int kGap = 3;

QString axisValueText(double value)
{
    // Six significant digits drop trailing zeros and hide the rounding error of repeated steps:
    // 0.30000000000000004 reads "0.3".
    return QString::number(value, 'g', 6);
}

} // namespace

double TChartAxis::Clamped(double value) const
{
    // std::clamp needs its bounds in ascending order, so they are sorted first in case minimum is
    // above maximum.
    return std::clamp(value, std::min(minimum, maximum), std::max(minimum, maximum));
}

// Turns the value into a fraction t of the axis range and maps that onto the pixel span. On an
// inverted vertical axis from -10 to 120 over pixels 50 to 310, the value 25 gives t = 35/130 and
// pixel 50 + 70 = 120.
int TChartAxis::CalcPosValue(double value) const
{
    double t = 0;
    if (logarithmic) {
        // The floor of 1e-9 keeps log2 finite for zero and negative input. From 125 to 8000 there
        // are 6 doublings and 1000 lies 3 above the start, so t is 0.5. An empty range gives 0
        // instead of a division by zero.
        const double low = std::log2(std::max(minimum, 1e-9));
        const double high = std::log2(std::max(maximum, 1e-9));
        t = high > low ? (std::log2(std::max(value, 1e-9)) - low) / (high - low) : 0;
    } else {
        t = maximum > minimum ? (value - minimum) / (maximum - minimum) : 0;
    }
    // Horizontal axes grow to the right, vertical ones upwards, unless inverted.
    if (horizontal == inverted) {
        // pixelStart is the left or top end, so t is flipped for a plain vertical axis and an
        // inverted horizontal one; the other two cases already run the right way.
        t = 1 - t;
    }
    // Far outside the axis no pixel is meaningful; held within one axis length
    // of either end, every pixel and the offsets drawn around it fit an int.
    t = std::clamp(t, -1.0, 2.0);
    return int(std::lround(pixelStart + t * (pixelEnd - pixelStart)));
}

void TPointSeries::insert(const TSeriesPoint &point)
{
    // upper_bound lands behind points of equal x, so duplicates are all kept, in the order they
    // were added.
    const auto at = std::upper_bound(m_points.begin(), m_points.end(), point.x,
                                     [](double x, const TSeriesPoint &p) { return x < p.x; });
    m_points.insert(at, point);
}

void TPointSeries::AddXY(double x, double y)
{
    insert({x, y, false});
}

void TPointSeries::AddNull(double x)
{
    insert({x, 0, true});
}

TChart::TChart(QWidget *parent) : QWidget(parent)
{
    // Qt does not clear the background of a widget with this attribute, so draw has to fill the
    // whole rectangle itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Left at the default of 0, these two would lie on the bottom and left edges.
    m_top.positionPercent = 100;
    m_right.positionPercent = 100;
}

TChart::~TChart() = default;

TChartAxis &TChart::AddCustomAxis(bool horizontal)
{
    // Held by pointer so that an axis keeps its address when the vector grows; series and callers
    // refer to it directly.
    m_customAxes.push_back(std::make_unique<TChartAxis>(horizontal));
    return *m_customAxes.back();
}

TPointSeries &TChart::AddSeries(const QString &title)
{
    m_series.push_back(std::make_unique<TPointSeries>());
    m_series.back()->title = title;
    // The default binding is the top and left axes. A caller may choose others, but drawSeries
    // skips a series that lacks either one.
    m_series.back()->horizontalAxis = &m_top;
    m_series.back()->verticalAxis = &m_left;
    return *m_series.back();
}

void TChart::setTitle(const QStringList &lines)
{
    m_title = lines;
    update();
}

void TChart::setSubTitle(const QStringList &lines)
{
    m_subTitle = lines;
    update();
}

void TChart::setSubFoot(const QStringList &lines)
{
    m_subFoot = lines;
    update();
}

void TChart::setMargins(int topPercent, int bottomPercent)
{
    m_marginTop = topPercent;
    m_marginBottom = bottomPercent;
    update();
}

std::vector<TChartAxis *> TChart::allAxes()
{
    std::vector<TChartAxis *> axes = {&m_left, &m_right, &m_top, &m_bottom};
    for (const auto &axis : m_customAxes) {
        axes.push_back(axis.get());
    }
    return axes;
}

std::vector<double> TChart::labelValues(const TChartAxis &axis) const
{
    std::vector<double> values;
    // No increment means no values, which also keeps the loop below from dividing by zero or never
    // ending. Labels, grid lines and the label width all come from this list.
    if (axis.logarithmic || axis.increment <= 0) {
        return values;
    }
    // Starts at the first multiple of the increment not below the minimum: from 5 in steps of 20
    // the values are 20, 40, 60. The small slack keeps a last value that rounding has pushed just
    // past the maximum.
    for (double v = std::ceil(axis.minimum / axis.increment) * axis.increment; v <= axis.maximum + 1e-9;
         v += axis.increment) {
        values.push_back(v);
    }
    return values;
}

QSize TChart::layoutSize() const
{
    return size() - QSize(bandLabelWidth(), m_footRoom);
}

int TChart::sideMargin() const
{
    return layoutSize().width() * kSideMarginPercent / 100;
}

int TChart::subFootTop(const QRect &plot) const
{
    // A clearance smaller than kGap, even a negative one, still leaves kGap pixels.
    return plot.bottom() + std::max(kGap, m_clearanceBelow);
}

int TChart::bandLabelWidth() const
{
    if (m_bands.empty()) {
        return 0;
    }
    const QFontMetrics metrics(font());
    int widest = 0;
    for (const TChartBand &band : m_bands) {
        widest = std::max(widest, metrics.horizontalAdvance(band.label));
    }
    // One gap separates the names from the plot and one from the chart's edge: a widest name of 80
    // pixels makes a column of 86.
    return widest + 2 * kGap;
}

void TChart::setFootRoom(int pixels)
{
    m_footRoom = std::max(0, pixels);
    update();
}

QRect TChart::footArea()
{
    const QSize base = layoutSize();
    // Begins where the layout height ends and keeps the side margins; without foot room its height
    // is 0.
    return QRect(sideMargin(), base.height(), base.width() - 2 * sideMargin(), m_footRoom);
}

void TChart::setTextClearance(int above, int below)
{
    m_clearanceAbove = above;
    m_clearanceBelow = below;
    update();
}

QRect TChart::plotRect()
{
    const QFontMetrics metrics(font());
    const int lineHeight = metrics.height();
    const QSize base = layoutSize();
    // With a layout height of 400, a 5 percent margin, three title and subtitle lines of 15 pixels
    // and the gap, the plot starts at 20 + 45 + 3 = 68.
    const int top =
        base.height() * m_marginTop / 100 + int(m_title.size() + m_subTitle.size()) * lineHeight + kGap;
    const int bottom =
        base.height() - base.height() * m_marginBottom / 100 - int(m_subFoot.size()) * lineHeight - kGap;
    int left = sideMargin();
    // Reserves the room drawAxis uses left of the axis: tick, widest label and a line height for
    // the rotated title. The label values depend on the axis range and not on pixels, so they can
    // be measured before the axes are placed.
    if (m_left.visible) {
        if (m_left.titleVisible && !m_left.title.isEmpty()) {
            left += lineHeight + kGap;
        }
        if (m_left.labels) {
            int widest = 0;
            for (double v : labelValues(m_left)) {
                widest = std::max(widest, metrics.horizontalAdvance(axisValueText(v)));
            }
            left += widest + kTickLength + kGap;
        }
    }
    const int right = base.width() - sideMargin();
    // The bottom is held at least one pixel below the top, so a very low chart still has a valid
    // plot. Both corners belong to the rectangle, which is why spans are taken as right minus left
    // and not as width.
    return QRect(QPoint(left, top), QPoint(right, std::max(top + 1, bottom)));
}

void TChart::placeAxis(TChartAxis &axis, const QRect &plot)
{
    const int from = axis.horizontal ? plot.left() : plot.top();
    const int span = axis.horizontal ? plot.right() - plot.left() : plot.bottom() - plot.top();
    // In a plot from 50 to 450, an axis from 25 to 75 percent runs from pixel 150 to 350.
    axis.pixelStart = from + int(std::lround(span * axis.startPosition / 100));
    axis.pixelEnd = from + int(std::lround(span * axis.endPosition / 100));
}

void TChart::layoutAxes()
{
    // Setters leave the axes at their old pixels until the next draw or resize, so code that
    // converts values before then has to call this first.
    placeAxes(plotRect());
}

void TChart::placeAxes(const QRect &plot)
{
    for (TChartAxis *axis : allAxes()) {
        placeAxis(*axis, plot);
    }
}

namespace {

// Where an axis line stands across the plot.
int crossPixel(const TChartAxis &axis, const QRect &plot)
{
    // Across the plot, horizontal axes are measured upwards from the bottom: with the plot from 20
    // to 220, 25 percent is pixel 170 and 100 percent is pixel 20.
    if (axis.horizontal) {
        return plot.bottom() - int(std::lround((plot.bottom() - plot.top()) * axis.positionPercent / 100));
    }
    return plot.left() + int(std::lround((plot.right() - plot.left()) * axis.positionPercent / 100));
}

// One pixel wide on screen; not cosmetic, so that a printed page scales the
// grid and axis lines with everything else instead of drawing hairlines.
QPen thinPen(const QColor &color, TPenStyle style)
{
    return QPen(color, 1, style == TPenStyle::Dot ? Qt::DotLine : Qt::SolidLine, Qt::FlatCap);
}

// Thin lines on pixel centres stay one pixel wide with antialiasing on.
void drawThinLine(QPainter &painter, int x1, int y1, int x2, int y2)
{
    painter.drawLine(QPointF(x1 + 0.5, y1 + 0.5), QPointF(x2 + 0.5, y2 + 0.5));
}

} // namespace

void TChart::drawGrid(QPainter &painter, TChartAxis &axis, const QRect &plot)
{
    if (!axis.visible || !axis.gridVisible) {
        return;
    }
    painter.setPen(thinPen(axis.gridColor, axis.gridStyle));
    // The lines cross the whole plot even when the axis itself covers just a part of it.
    for (double v : labelValues(axis)) {
        const int p = axis.CalcPosValue(v);
        if (axis.horizontal) {
            drawThinLine(painter, p, plot.top(), p, plot.bottom());
        } else {
            drawThinLine(painter, plot.left(), p, plot.right(), p);
        }
    }
}

void TChart::setBands(std::vector<TChartBand> bands)
{
    m_bands = std::move(bands);
    update();
}

void TChart::drawBands(QPainter &painter, const QRect &plot)
{
    const QFontMetrics metrics(font());
    for (const TChartBand &band : m_bands) {
        // A band reaching past the axis range is cut at the end of the axis. Which end is higher
        // on screen depends on inversion, so the two pixels are sorted below.
        const int y1 = m_left.CalcPosValue(m_left.Clamped(band.from));
        const int y2 = m_left.CalcPosValue(m_left.Clamped(band.to));
        const QRect area(QPoint(plot.left(), std::min(y1, y2)), QPoint(plot.right(), std::max(y1, y2)));
        painter.fillRect(area, band.color);
        // The name stands outside the plot, beside its band, where nothing is plotted.
        if (area.height() > metrics.height()) {
            const QRect label(QPoint(plot.right() + 1 + kGap, area.top()),
                              QPoint(width() - 1, area.bottom()));
            painter.setPen(QColor(96, 96, 96));
            painter.drawText(label, Qt::AlignLeft | Qt::AlignVCenter,
                             metrics.elidedText(band.label, Qt::ElideRight, label.width()));
        }
    }
}

void TChart::drawAxis(QPainter &painter, TChartAxis &axis, const QRect &plot)
{
    if (!axis.visible) {
        return;
    }
    const int cross = crossPixel(axis, plot);
    painter.setPen(thinPen(axis.axisColor, TPenStyle::Solid));
    // A horizontal axis gets its line here and nothing more; ticks, labels and title are drawn for
    // vertical axes.
    if (axis.horizontal) {
        drawThinLine(painter, axis.pixelStart, cross, axis.pixelEnd, cross);
        return;
    }
    drawThinLine(painter, cross, axis.pixelStart, cross, axis.pixelEnd);
    if (!axis.labels) {
        return;
    }
    // Value labels and the title stand outside, to the left of a left-side axis.
    const QFontMetrics metrics(font());
    const bool outsideLeft = axis.positionPercent < 50;
    int widest = 0;
    for (double v : labelValues(axis)) {
        const int y = axis.CalcPosValue(v);
        const QString text = axisValueText(v);
        const int textWidth = metrics.horizontalAdvance(text);
        widest = std::max(widest, textWidth);
        const int tickEnd = outsideLeft ? cross - kTickLength : cross + kTickLength;
        // Set again for each tick, because the label of the round before left the text pen behind.
        painter.setPen(thinPen(axis.axisColor, TPenStyle::Solid));
        drawThinLine(painter, cross, y, tickEnd, y);
        painter.setPen(Qt::black);
        const int x = outsideLeft ? tickEnd - kGap + 1 - textWidth : tickEnd + kGap;
        // drawText takes the baseline. With an ascent of 12 and a descent of 4 it is put 4 below
        // the tick, so the text reaches 8 pixels to either side.
        painter.drawText(QPoint(x, y + (metrics.ascent() - metrics.descent()) / 2), text);
    }
    if (axis.titleVisible && !axis.title.isEmpty()) {
        // Turned by -90 degrees, the text has its descent on the right and its ascent on the left.
        // The side facing the value labels is therefore the descent on the left of the plot and
        // the ascent on the right.
        const int x = outsideLeft ? cross - kTickLength - kGap - widest - kGap - metrics.descent()
                                  : cross + kTickLength + kGap + widest + kGap + metrics.ascent();
        const int middle = (axis.pixelStart + axis.pixelEnd) / 2;
        // Save and restore confine the shift and rotation to the title; later drawing relies on
        // chart coordinates.
        painter.save();
        painter.translate(x, middle);
        painter.rotate(-90);
        painter.setPen(Qt::black);
        painter.drawText(QPoint(-metrics.horizontalAdvance(axis.title) / 2, 0), axis.title);
        painter.restore();
    }
}

void TChart::drawSeries(QPainter &painter, const TPointSeries &series)
{
    if (!series.active || !series.horizontalAxis || !series.verticalAxis) {
        return;
    }
    for (const TSeriesPoint &point : series.points()) {
        if (point.isNull) {
            continue;
        }
        const QPointF at(series.CalcXPosValue(point.x), series.CalcYPosValue(point.y));
        // Half sizes, since the ellipse is given by centre and radii and the cross by offsets from
        // its centre.
        const double w = series.pointerWidth / 2.0;
        const double h = series.pointerHeight / 2.0;
        if (series.pointer == TPointerStyle::SmallDot) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(series.color);
            painter.drawEllipse(at, w, h);
        } else {
            painter.setPen(QPen(series.color, series.pointerPenWidth, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(at + QPointF(-w, -h), at + QPointF(w, h));
            painter.drawLine(at + QPointF(-w, h), at + QPointF(w, -h));
        }
    }
    // The dots leave the series colour as brush, which would fill shapes drawn later.
    painter.setBrush(Qt::NoBrush);
}

void TChart::drawTextLines(QPainter &painter, const QStringList &lines, int top, Qt::Alignment alignment,
                           const QRect &plot)
{
    // Measured in the painter's current font, so draw has to set the bold title font before the
    // call.
    const QFontMetrics metrics(painter.font());
    painter.setPen(Qt::black);
    for (const QString &line : lines) {
        // Left-aligned lines start at the chart's side margin, not at the plot; other lines are
        // centred on the plot.
        const int x = alignment & Qt::AlignLeft ? sideMargin()
                                                : plot.center().x() - metrics.horizontalAdvance(line) / 2;
        painter.drawText(QPoint(x, top + metrics.ascent()), line);
        top += metrics.height();
    }
}

void TChart::draw(QPainter &painter)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setFont(font());
    painter.fillRect(rect(), Qt::white);
    const QRect plot = plotRect();
    // Placed anew for each paint, since ranges, texts and bands may have changed since the last
    // layout; all conversions below depend on it.
    placeAxes(plot);
    const QFontMetrics metrics(font());

    int top = height() * m_marginTop / 100;
    QFont titleFont = font();
    titleFont.setBold(true);
    painter.setFont(titleFont);
    drawTextLines(painter, m_title, top, Qt::AlignLeft, plot);
    painter.setFont(font());
    top += int(m_title.size()) * metrics.height();
    drawTextLines(painter, m_subTitle, top, Qt::AlignHCenter, plot);
    drawTextLines(painter, m_subFoot, subFootTop(plot), Qt::AlignHCenter, plot);

    // The order decides what covers what: bands lie under the grid, and the series lie over the
    // frame and axis lines.
    drawBands(painter, plot);
    for (TChartAxis *axis : allAxes()) {
        drawGrid(painter, *axis, plot);
    }
    painter.setPen(thinPen(Qt::black, TPenStyle::Solid));
    // QRect counts both edge pixels, so one is taken off: a plot from 50 to 450 is 401 wide, and
    // its frame runs from 50.5 to 450.5.
    painter.drawRect(QRectF(plot.left() + 0.5, plot.top() + 0.5, plot.width() - 1, plot.height() - 1));
    for (TChartAxis *axis : allAxes()) {
        drawAxis(painter, *axis, plot);
    }
    for (const auto &series : m_series) {
        drawSeries(painter, *series);
    }
    if (m_afterDraw) {
        // The canvas lives for this one call and refers to the painter, so the handler must not
        // keep it. Axis labels are held above the plot's top edge by the clearance.
        TPainterCanvas canvas(painter, font(), plot.top() - m_clearanceAbove);
        m_afterDraw(canvas);
    }
}

void TChart::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    draw(painter);
}

void TChart::resizeEvent(QResizeEvent *)
{
    // Keeps conversions made between a resize and the next paint in step with the new size.
    layoutAxes();
}
