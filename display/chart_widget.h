// A small chart on QPainter with just what the audiogram needs: fixed-range
// linear and base-2 logarithmic axes that may be inverted, extra axes placed
// by percent, point series bound to chosen axes, value-to-pixel conversion and
// an after-draw pass on a TChartCanvas.
#pragma once

#include "display/chart_canvas.h"

#include <QColor>
#include <QRect>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

// Settings of one axis. Positions are percent of the plot area: along the
// axis (start, end; from the left or the top) and across it (0 = the left or
// the bottom edge, 100 = the right or the top edge).
struct TChartAxis
{
    explicit TChartAxis(bool isHorizontal) : horizontal(isHorizontal) {}

    bool horizontal;
    double minimum = 0;
    double maximum = 100;
    bool logarithmic = false; // base 2
    bool inverted = false;
    double startPosition = 0;
    double endPosition = 100;
    double positionPercent = 0;
    bool visible = true;
    bool labels = true;   // value labels at each increment (linear axes only)
    double increment = 0; // 0: neither labels nor grid lines
    bool gridVisible = true;
    QColor gridColor = QColor(128, 128, 128);
    TPenStyle gridStyle = TPenStyle::Solid;
    QColor axisColor = Qt::black;
    QString title;
    bool titleVisible = true;

    // The pixel of a value along this axis, in the chart's coordinates.
    int CalcPosValue(double value) const;
    // The value held within the axis range.
    double Clamped(double value) const;

    // Set by the chart's layout: the pixel span of the axis.
    int pixelStart = 0;
    int pixelEnd = 0;
};

enum class TPointerStyle
{
    SmallDot,
    DiagonalCross
};

struct TSeriesPoint
{
    double x = 0;
    double y = 0;
    bool isNull = false;
};

class TPointSeries
{
public:
    QString title;
    QColor color = Qt::red;
    TPointerStyle pointer = TPointerStyle::SmallDot;
    int pointerWidth = 2;
    int pointerHeight = 2;
    int pointerPenWidth = 1;
    bool active = true;
    TChartAxis *horizontalAxis = nullptr;
    TChartAxis *verticalAxis = nullptr;

    // Points are kept in ascending x order; a null point is not drawn.
    void AddXY(double x, double y);
    void AddNull(double x);
    void Clear() { m_points.clear(); }
    const std::vector<TSeriesPoint> &points() const { return m_points; }

    int CalcXPosValue(double value) const { return horizontalAxis->CalcPosValue(value); }
    int CalcYPosValue(double value) const { return verticalAxis->CalcPosValue(value); }

private:
    void insert(const TSeriesPoint &point);
    std::vector<TSeriesPoint> m_points;
};

// A shaded band across the plot between two values of the left axis, drawn
// behind the grid, with its name in a column right of the plot.
struct TChartBand
{
    double from = 0;
    double to = 0;
    QColor color;
    QString label;
};

class TChart : public QWidget
{
    Q_OBJECT

public:
    explicit TChart(QWidget *parent = nullptr);
    ~TChart() override;

    TChartAxis &LeftAxis() { return m_left; }
    TChartAxis &RightAxis() { return m_right; }
    TChartAxis &TopAxis() { return m_top; }
    TChartAxis &BottomAxis() { return m_bottom; }
    // An extra axis owned by the chart.
    TChartAxis &AddCustomAxis(bool horizontal);

    TPointSeries &AddSeries(const QString &title);
    TPointSeries &Series(int index) { return *m_series.at(index); }

    void setTitle(const QStringList &lines);
    const QStringList &title() const { return m_title; }
    void setSubTitle(const QStringList &lines);
    void setSubFoot(const QStringList &lines);
    const QStringList &subFoot() const { return m_subFoot; }
    // Margins above and below in percent of the chart's height.
    void setMargins(int topPercent, int bottomPercent);

    // Bands behind the grid; none by default.
    void setBands(std::vector<TChartBand> bands);
    const std::vector<TChartBand> &bands() const { return m_bands; }
    // The width of the column right of the plot that holds the bands' names
    // (0 without bands). It is taken from the chart's width on top of the
    // layout, so a chart widened by it keeps its plot where it was.
    int bandLabelWidth() const;

    // Room kept free at the bottom of the chart, below everything the chart
    // draws itself, for the after-draw pass (footArea); taken from the height
    // on top of the layout, as the band column is from the width.
    void setFootRoom(int pixels);
    int footRoom() const { return m_footRoom; }
    QRect footArea();

    // Texts the chart draws outside the plot keep this many pixels from its
    // edges: the axis labels of the after-draw pass from the top, the
    // sub-footer from the bottom, so that whatever is drawn at the edges of
    // the plot stays clear of them.
    void setTextClearance(int above, int below);

    // Runs after the chart itself has been drawn, on screen, copied or printed.
    void setAfterDraw(std::function<void(TChartCanvas &)> handler) { m_afterDraw = std::move(handler); }

    // The plot area, in chart coordinates; the axes are laid out against it.
    QRect plotRect();
    // Lays the axes out for the current size and fonts; done before each paint.
    void layoutAxes();

    // Draws the whole chart, after-draw pass included.
    void draw(QPainter &painter);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    std::vector<TChartAxis *> allAxes();
    void placeAxes(const QRect &plot);
    void placeAxis(TChartAxis &axis, const QRect &plot);
    void drawGrid(QPainter &painter, TChartAxis &axis, const QRect &plot);
    void drawBands(QPainter &painter, const QRect &plot);
    void drawAxis(QPainter &painter, TChartAxis &axis, const QRect &plot);
    void drawSeries(QPainter &painter, const TPointSeries &series);
    void drawTextLines(QPainter &painter, const QStringList &lines, int top, Qt::Alignment alignment,
                       const QRect &plot);
    std::vector<double> labelValues(const TChartAxis &axis) const;
    // The size the layout is made for: the chart without the band column and the foot room.
    QSize layoutSize() const;
    int sideMargin() const;
    int subFootTop(const QRect &plot) const;

    TChartAxis m_left{false};
    TChartAxis m_right{false};
    TChartAxis m_top{true};
    TChartAxis m_bottom{true};
    std::vector<std::unique_ptr<TChartAxis>> m_customAxes;
    std::vector<std::unique_ptr<TPointSeries>> m_series;
    QStringList m_title;
    QStringList m_subTitle;
    QStringList m_subFoot;
    int m_marginTop = 5;
    int m_marginBottom = 5;
    std::vector<TChartBand> m_bands;
    int m_footRoom = 0;
    int m_clearanceAbove = 3;
    int m_clearanceBelow = 3;
    std::function<void(TChartCanvas &)> m_afterDraw;
};
