// The drawing surface of the chart's after-draw pass and of the symbol key.
// Symbols are drawn only through this interface, so tests read back the
// exact primitives and screens get the same geometry through QPainter.
#pragma once

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QString>

#include <climits>
#include <vector>

class QPainter;

enum class TPenStyle
{
    Solid,
    Dot,
    Dash
};

class TChartCanvas
{
public:
    virtual ~TChartCanvas() = default;
    virtual void setPen(const QColor &color, int width, TPenStyle style = TPenStyle::Solid) = 0;
    // Shapes are outlines only: the brush is clear.
    virtual void setBrushClear() = 0;
    virtual void moveTo(int x, int y) = 0;
    // A line from the current position; the end becomes the current position.
    virtual void lineTo(int x, int y) = 0;
    // The ellipse inside the box (x1, y1) to (x2, y2).
    virtual void ellipse(int x1, int y1, int x2, int y2) = 0;
    // The arc of the ellipse in the box (x1, y1)-(x2, y2), counter-clockwise
    // from the ray through (x3, y3) to the ray through (x4, y4).
    virtual void arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) = 0;
    // An axis label: the text centred on x, standing just above y.
    virtual void axisLabel(int x, int y, const QString &text) = 0;
    // A text with its top-left corner at (x, y), in the given font and colour.
    virtual void textOut(int x, int y, const QString &text, const QFont &font, const QColor &color) = 0;
};

// Draws on a QPainter with antialiasing, in the painter's logical coordinates.
class TPainterCanvas : public TChartCanvas
{
public:
    // The painter must outlive the canvas; labelFont is used by axisLabel,
    // whose text stands above labelCeiling too (a label at the plot's top
    // edge then keeps clear of the symbols there).
    TPainterCanvas(QPainter &painter, const QFont &labelFont, int labelCeiling = INT_MAX);

    void setPen(const QColor &color, int width, TPenStyle style = TPenStyle::Solid) override;
    void setBrushClear() override;
    void moveTo(int x, int y) override;
    void lineTo(int x, int y) override;
    void ellipse(int x1, int y1, int x2, int y2) override;
    void arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) override;
    void axisLabel(int x, int y, const QString &text) override;
    void textOut(int x, int y, const QString &text, const QFont &font, const QColor &color) override;

    // Arc angles in degrees, Qt convention (counter-clockwise from 3 o'clock,
    // y upwards): the start angle and the positive span.
    static std::pair<double, double> arcAngles(int x1, int y1, int x2, int y2, int x3, int y3, int x4,
                                               int y4);

private:
    // Odd pen widths sit on pixel centres so thin lines stay crisp.
    double offset() const;

    QPainter &m_painter;
    QFont m_labelFont;
    int m_labelCeiling;
    QPoint m_position;
    int m_penWidth = 1;
};

// One drawn primitive, with the pen it was drawn with.
struct TCanvasPrimitive
{
    enum class Kind
    {
        Line,
        Ellipse,
        Arc,
        AxisLabel,
        Text
    };
    Kind kind = Kind::Line;
    std::vector<QPoint> points; // line: from, to; ellipse: box corners; arc: box, start, end; text: anchor
    QString text;
    QColor color;  // pen colour (text colour for Text)
    int width = 0; // pen width
    TPenStyle style = TPenStyle::Solid;
    bool brushClear = false;

    bool operator==(const TCanvasPrimitive &other) const;
    QString toString() const;
};

// Records every primitive instead of drawing it.
class TRecordingCanvas : public TChartCanvas
{
public:
    void setPen(const QColor &color, int width, TPenStyle style = TPenStyle::Solid) override;
    void setBrushClear() override { m_brushClear = true; }
    void moveTo(int x, int y) override { m_position = QPoint(x, y); }
    void lineTo(int x, int y) override;
    void ellipse(int x1, int y1, int x2, int y2) override;
    void arc(int x1, int y1, int x2, int y2, int x3, int y3, int x4, int y4) override;
    void axisLabel(int x, int y, const QString &text) override;
    void textOut(int x, int y, const QString &text, const QFont &font, const QColor &color) override;

    const std::vector<TCanvasPrimitive> &primitives() const { return m_primitives; }
    void clear() { m_primitives.clear(); }

private:
    TCanvasPrimitive withPen(TCanvasPrimitive::Kind kind, std::vector<QPoint> points) const;

    std::vector<TCanvasPrimitive> m_primitives;
    QPoint m_position;
    QColor m_color = Qt::black;
    int m_width = 1;
    TPenStyle m_style = TPenStyle::Solid;
    bool m_brushClear = false;
};
