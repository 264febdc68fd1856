/*
 * Sets up an audiogram chart and paints exam results on it: symbols, connecting lines, frequency
 * grid, labels, a comparison legend and shaded level bands. ConfigureAudiogramChart must come
 * first, because it adds the two series that the Apply functions fetch by index, right ear as 0
 * and left ear as 1. Those functions switch between one shared plot and two halves by giving the
 * series other axes. The drawing code asks the series for its pixel positions, so the same symbol
 * code serves both layouts and must run after the axes are set.
 */
#include "display/audiogram_chart.h"

#include "display/audiogram_symbols.h"

#include <QFontMetrics>
#include <QLocale>

#include <algorithm>

#include <optional>

namespace {

enum class TEar
{
    Right,
    Left
};

const QColor kGridGrey(128, 128, 128);
constexpr int kOctaves[] = {250, 500, 1000, 2000, 4000, 8000};
constexpr int kInterOctaves[] = {750, 1500, 3000, 6000};

// Every horizontal axis gets the same range and scale, so a frequency falls at the same relative
// place in each. The axis's own labels are off because drawLabelsAndGrid writes the frequencies
// itself.
void setFrequencyAxis(TChartAxis &axis)
{
    axis.minimum = 125;
    axis.maximum = 12000;
    axis.logarithmic = true;
    axis.inverted = false;
    axis.increment = 0;
    axis.labels = false;
}

// Inverted, so -10 dB is at the top and 120 dB at the bottom. Whether the axis shows labels is
// left to the caller.
void setLevelAxis(TChartAxis &axis)
{
    axis.minimum = -10;
    axis.maximum = 120;
    axis.inverted = true;
    axis.increment = 10;
}

bool isInterOctave(int frequency)
{
    return std::find(std::begin(kInterOctaves), std::end(kInterOctaves), frequency) !=
           std::end(kInterOctaves);
}

// Draws the thin line from the previous air symbol to the current one,
// stopping 3 pixels short of both.
void drawConnectingLine(TChartCanvas &canvas, QPoint from, QPoint to, const QColor &color, TPenStyle style)
{
    int startY = from.y();
    int endY = to.y();
    // Pixel y grows downwards, so the shift depends on the direction: from (100, 50) to (140, 80)
    // the line runs from (103, 53) to (137, 77). Between points of equal height just the x ends
    // move.
    if (from.y() > to.y()) {
        startY = from.y() - 3;
        endY = to.y() + 3;
    } else if (from.y() < to.y()) {
        startY = from.y() + 3;
        endY = to.y() - 3;
    }
    canvas.setPen(color, 1, style);
    canvas.moveTo(from.x() + 3, startY);
    canvas.lineTo(to.x() - 3, endY);
}

// How one exam is drawn: today's exam in the ear colours with black bone and
// reflex symbols, an earlier one of a comparison all in lighter tones.
struct TPassLook
{
    QColor rightAir, leftAir;
    QColor rightOther, leftOther; // bone symbols and their arrows
    TPenStyle lineStyle;
    bool reflexes;
};

const TPassLook kTodayLook{kRightEarColor, kLeftEarColor, Qt::black, Qt::black, TPenStyle::Solid, true};
const TPassLook kEarlierLook{kRightEarLightColor, kLeftEarLightColor, kRightEarLightColor,
                             kLeftEarLightColor,  TPenStyle::Dash,    false};

// One pass over one ear of one exam. It holds references, so the canvas, series and look must
// outlive it, and it carries the last air point along from frequency to frequency to join the
// symbols.
struct TEarPass
{
    TChartCanvas &canvas;
    const TPointSeries &series;
    TEar ear;
    const TPassLook &look;
    std::optional<QPoint> previous; // the last connectable air symbol

    bool right() const { return ear == TEar::Right; }
    QColor airColor() const { return right() ? look.rightAir : look.leftAir; }
    QColor otherColor() const { return right() ? look.rightOther : look.leftOther; }

    // A symbol's level outside the axis is drawn at the axis's edge.
    int symbolY(int level) const { return series.CalcYPosValue(series.verticalAxis->Clamped(level)); }

    void processLine(const TFrequencyReading &r, int frequency)
    {
        // The position comes from the frequency asked for and is shared by the air, bone and
        // reflex symbols, which are painted in that order, later ones over earlier ones.
        const int x = series.CalcXPosValue(frequency);
        drawAir(r, x);
        drawBone(r, x);
        if (!look.reflexes) {
            return;
        }
        // The last argument shifts the no-response arrow sideways from the symbol: to the left for
        // the right ear, to the right for the left ear, and further out for contra than for ipsi.
        drawReflex(r.ipsi, x, right() ? TAudSymbol::RightIpsi : TAudSymbol::LeftIpsi, right() ? -14 : 16);
        drawReflex(r.contra, x, right() ? TAudSymbol::RightContra : TAudSymbol::LeftContra,
                   right() ? -24 : 26);
    }

    // Draws the air symbol, the line leading to it and the no-response arrow, then updates the
    // start of the next line. Without a value nothing is drawn, and the earlier start point stays
    // unless the reading is marked as no response.
    void drawAir(const TFrequencyReading &r, int x)
    {
        const bool masked = r.air.masked || r.airMaskedByLevel;
        const bool noResponse = r.air.noResponse;
        if (r.air.hasValue) {
            // A level above the chart draws no symbol but still starts the next line.
            const int y = r.air.level >= -10 ? symbolY(r.air.level) : series.CalcYPosValue(r.air.level);
            // For a level of -20 this block is skipped: no symbol and no line to it, yet the
            // unclamped point above the plot is kept below as the start of the next line. A level
            // of 130 passes and is drawn at the 120 edge.
            if (r.air.level >= -10) {
                const TAudSymbol symbol = right()
                                              ? (masked ? TAudSymbol::RightAirMasked : TAudSymbol::RightAir)
                                              : (masked ? TAudSymbol::LeftAirMasked : TAudSymbol::LeftAir);
                DrawSymbol(canvas, symbol, x, y, airColor());
                // A no-response symbol is drawn, but no line leads to it.
                if (previous && !noResponse) {
                    drawConnectingLine(canvas, *previous, QPoint(x, y), airColor(), look.lineStyle);
                }
            }
            if (noResponse) {
                // The right masked arrow moves left so it clears the triangle.
                const int arrowX = right() && masked ? x - 2 : x;
                DrawSymbol(canvas, right() ? TAudSymbol::RightAirArrow : TAudSymbol::LeftAirArrow, arrowX, y,
                           airColor());
            } else {
                previous = QPoint(x, y);
            }
        }
        // A no-response threshold breaks the line, with or without a level.
        if (noResponse) {
            previous.reset();
        }
    }

    void drawBone(const TFrequencyReading &r, int x)
    {
        if (!r.bone.hasValue) {
            return;
        }
        const int y = symbolY(r.bone.level);
        const bool masked = r.boneMaskedByLevel || r.bone.masked;
        const TAudSymbol symbol = right() ? (masked ? TAudSymbol::RightBoneMasked : TAudSymbol::RightBone)
                                          : (masked ? TAudSymbol::LeftBoneMasked : TAudSymbol::LeftBone);
        DrawSymbol(canvas, symbol, x, y, otherColor());
        if (r.bone.noResponse) {
            DrawSymbol(canvas, right() ? TAudSymbol::RightBoneArrow : TAudSymbol::LeftBoneArrow, x, y,
                       otherColor());
        }
    }

    void drawReflex(const TThreshold &reflex, int x, TAudSymbol symbol, int arrowOffset)
    {
        if (!reflex.hasValue) {
            return;
        }
        const int y = symbolY(reflex.level);
        DrawSymbol(canvas, symbol, x, y, Qt::black);
        if (reflex.noResponse) {
            DrawSymbol(canvas, TAudSymbol::ReflexArrow, x + arrowOffset, y, Qt::black);
        }
    }

    void run(const TExamResult &exam, int firstLine, int lastLine)
    {
        // Goes by the fixed frequency list rather than by line order, so a reading at a frequency
        // missing from that list is not drawn.
        for (int frequency : TExamResult::Frequencies) {
            for (int line = firstLine; line <= lastLine; ++line) {
                const TFrequencyReading &r = exam.reading(line);
                // The left pass takes only lines marked "L"; the right pass relies on its line
                // range and does not look at the mark.
                if (!r.hasFrequencyText || (ear == TEar::Left && r.ear != u"L") || !r.frequency) {
                    continue;
                }
                // Ends the search for this frequency, which needs the lines in ascending order:
                // with 500 before 250, the search for 250 would stop at the first line and the 250
                // reading would not be drawn.
                if (*r.frequency > frequency) {
                    break;
                }
                if (*r.frequency == frequency) {
                    processLine(r, frequency);
                }
            }
        }
    }
};

void drawExam(TChartCanvas &canvas, const TExamResult &exam, const TPointSeries &right,
              const TPointSeries &left, const TPassLook &look)
{
    // Each ear gets a fresh pass with no previous point, so no line joins the right ear's symbols
    // to the left's.
    TEarPass{canvas, right, TEar::Right, look, {}}.run(exam, TExamResult::FirstRightLine,
                                                       TExamResult::LastRightLine);
    TEarPass{canvas, left, TEar::Left, look, {}}.run(exam, TExamResult::FirstLeftLine,
                                                     TExamResult::LastLeftLine);
}

void drawVertical(TChartCanvas &canvas, int x, int yTop, int yBottom, TPenStyle style)
{
    canvas.setPen(kGridGrey, 1, style);
    canvas.moveTo(x, yTop);
    canvas.lineTo(x, yBottom);
}

// Draws the vertical frequency lines and their labels in pixel positions taken from the series. In
// the shared layout both series use the same horizontal axis, so the left one's positions are
// enough; in the separate layout the right ear's half needs its own set.
void drawLabelsAndGrid(TChartCanvas &canvas, const TExamResult &exam, const TPointSeries &right,
                       const TPointSeries &left, bool separate)
{
    const int yTop = left.CalcYPosValue(-10);
    const int yBottom = left.CalcYPosValue(120);
    for (int line = TExamResult::FirstRightLine; line <= TExamResult::LastRightLine; ++line) {
        // The solid lines on the left series' axis follow the frequencies in the exam's right-ear
        // lines, so a line without a number leaves no grid line or label there.
        const std::optional<int> frequency = exam.reading(line).frequency;
        // Inter-octave frequencies are left to the loop below, which draws them dotted and without
        // a label whether or not the exam holds them.
        if (!frequency || isInterOctave(*frequency)) {
            continue;
        }
        const int x = left.CalcXPosValue(*frequency);
        canvas.setPen(kGridGrey, 1, TPenStyle::Solid);
        canvas.axisLabel(x, yTop, FrequencyLabel(*frequency));
        drawVertical(canvas, x, yTop, yBottom, TPenStyle::Solid);
    }
    for (int frequency : kInterOctaves) {
        drawVertical(canvas, left.CalcXPosValue(frequency), yTop, yBottom, TPenStyle::Dot);
    }
    if (!separate) {
        return;
    }
    for (int frequency : kInterOctaves) {
        drawVertical(canvas, right.CalcXPosValue(frequency), yTop, yBottom, TPenStyle::Dot);
    }
    // This half uses the fixed octave list and does not depend on the exam's lines.
    for (int frequency : kOctaves) {
        drawVertical(canvas, right.CalcXPosValue(frequency), yTop, yBottom, TPenStyle::Solid);
    }
    for (int frequency : kOctaves) {
        canvas.axisLabel(right.CalcXPosValue(frequency), yTop, FrequencyLabel(frequency));
    }
    // Level -18 lies outside the axis on purpose: the caption sits 8 dB above the plot's top edge
    // at -10.
    const int yCaption = left.CalcYPosValue(-18);
    // On the logarithmic scale from 125 to 12000, 1100 lies about 48 percent of the way along, so
    // the caption stands near the middle of its half.
    canvas.axisLabel(right.CalcXPosValue(1100), yCaption, QStringLiteral("Right Ear"));
    canvas.axisLabel(left.CalcXPosValue(1100), yCaption, QStringLiteral("Left Ear"));
}

} // namespace

void ConfigureAudiogramChart(TChart &chart)
{
    chart.setMargins(5, 5);
    // A symbol at the top or bottom of the level axis reaches past the plot:
    // the frequency labels and the sub-footer keep clear of it.
    chart.setTextClearance(SymbolReach().above + 2, SymbolReach().below + 2);
    chart.setSubTitle({QStringLiteral("Frequency in Hertz (Hz)"), QStringLiteral(" "), QString()});

    TChartAxis &top = chart.TopAxis();
    setFrequencyAxis(top);
    top.gridVisible = false;
    TChartAxis &bottom = chart.BottomAxis();
    setFrequencyAxis(bottom);
    bottom.positionPercent = 100;
    bottom.titleVisible = false;
    TChartAxis &leftAxis = chart.LeftAxis();
    setLevelAxis(leftAxis);
    leftAxis.labels = true;
    TChartAxis &rightAxis = chart.RightAxis();
    setLevelAxis(rightAxis);
    rightAxis.labels = false;
    rightAxis.gridVisible = false;
    rightAxis.titleVisible = false;

    // The order of the two AddSeries calls matters: the rest of the code takes Series(0) as the
    // right ear and Series(1) as the left.
    TPointSeries &right = chart.AddSeries(QStringLiteral("Right Ear"));
    right.color = kRightEarColor;
    right.pointer = TPointerStyle::SmallDot;
    right.pointerWidth = right.pointerHeight = 2;
    TPointSeries &left = chart.AddSeries(QStringLiteral("Left Ear"));
    left.color = kLeftEarColor;
    left.pointer = TPointerStyle::SmallDot;
    left.pointerWidth = left.pointerHeight = 1;
    left.pointerPenWidth = 2;
}

// Adds the three extra axes to the chart, hidden until ApplySeparateAxes shows them. Their
// addresses are kept in the result, so they must stay valid while further axes are added and for
// as long as the layouts are switched.
TSeparateAxes CreateSeparateAxes(TChart &chart)
{
    TSeparateAxes axes;
    axes.middle = &chart.AddCustomAxis(false);
    axes.rightHalf = &chart.AddCustomAxis(true);
    axes.leftHalf = &chart.AddCustomAxis(true);
    axes.middle->visible = axes.rightHalf->visible = axes.leftHalf->visible = false;
    return axes;
}

// Gives both series the same top and left axes, so the two ears are plotted over each other on one
// grid.
void ApplyOverlappingAxes(TChart &chart, const TSeparateAxes &axes)
{
    TChartAxis &left = chart.LeftAxis();
    left.visible = true;
    left.title = QStringLiteral("Hearing Level in dB (ANSI S3.6(2004))");
    left.increment = 10;
    if (axes.middle) {
        axes.middle->visible = false;
        axes.rightHalf->visible = false;
    }
    for (int i = 0; i < 2; ++i) {
        TPointSeries &series = chart.Series(i);
        series.horizontalAxis = &chart.TopAxis();
        series.verticalAxis = &left;
        series.active = true;
    }
    chart.Series(0).title = QStringLiteral("Right Ear");
    chart.Series(1).title = QStringLiteral("Left Ear");
    chart.Series(1).pointer = TPointerStyle::DiagonalCross;
    chart.update();
}

// Splits the plot into two halves side by side. The three axes are used without a null check, so
// they must come from CreateSeparateAxes on this chart.
void ApplySeparateAxes(TChart &chart, const TSeparateAxes &axes)
{
    TChartAxis &middle = *axes.middle;
    setLevelAxis(middle);
    // Placed at half the width, this axis is the level scale of the right ear's series as well as
    // the black line between the halves.
    middle.positionPercent = 50;
    middle.startPosition = 0;
    middle.endPosition = 100;
    middle.labels = false;
    middle.gridVisible = true;
    middle.gridColor = Qt::black;
    middle.gridStyle = TPenStyle::Solid;
    middle.axisColor = Qt::black;
    middle.visible = true;
    chart.LeftAxis().increment = 10;

    for (TChartAxis *half : {axes.rightHalf, axes.leftHalf}) {
        setFrequencyAxis(*half);
        half->positionPercent = 100;
        half->gridVisible = true;
        half->axisColor = Qt::black;
        half->visible = true;
    }
    axes.rightHalf->startPosition = 50;
    axes.rightHalf->endPosition = 100;
    axes.leftHalf->startPosition = 0;
    axes.leftHalf->endPosition = 50;

    TPointSeries &right = chart.Series(0);
    // The names tell the side of the plot, not the ear: the right ear is drawn in the left half, 0
    // to 50 percent, and the left ear in the right half.
    right.horizontalAxis = axes.leftHalf;
    right.verticalAxis = axes.middle;
    TPointSeries &left = chart.Series(1);
    left.horizontalAxis = axes.rightHalf;
    left.verticalAxis = &chart.LeftAxis();
    chart.update();
}

void AddSeriesPoint(const TFrequencyReading &reading, TPointSeries &right, TPointSeries &left)
{
    // A frequency that is not a number gives no point at all.
    if (!reading.frequency) {
        return;
    }
    const double frequency = *reading.frequency;
    // A reading with a frequency but no value still enters its series, as a null point at that
    // frequency.
    if (!reading.seriesValue) {
        (reading.ear == u"L" ? left : right).AddNull(frequency);
        return;
    }
    (reading.ear == u"R" ? right : left).AddXY(frequency, *reading.seriesValue);
}

// Gives thousands with a "K": 250 becomes "0.25K" and 8000 becomes "8K". The decimal mark follows
// the default locale, so it can also be a comma.
QString FrequencyLabel(int frequency)
{
    return QLocale().toString(frequency / 1000.0, 'g', QLocale::FloatingPointShortest) + u'K';
}

void DrawAudiogramSymbols(TChartCanvas &canvas, const TExamResult &exam, const TPointSeries &right,
                          const TPointSeries &left, bool separate)
{
    // The symbols are painted first, so the grid lines drawn next pass over them.
    drawExam(canvas, exam, right, left, kTodayLook);
    drawLabelsAndGrid(canvas, exam, right, left, separate);
}

// Paints symbols and lines without grid or labels, which come with DrawAudiogramSymbols. For
// today's symbols to lie on top, this has to be painted before them.
void DrawEarlierExam(TChartCanvas &canvas, const TExamResult &earlier, const TPointSeries &right,
                     const TPointSeries &left)
{
    drawExam(canvas, earlier, right, left, kEarlierLook);
}

namespace {

// One entry of the legend: a circle and a cross joined by the line of the
// exam's look, then its text. Offsets from the circle's centre.
constexpr int kLegendCrossOffset = 34;
// The text starts 10 pixels to the right of the cross's centre.
constexpr int kLegendTextOffset = 44;
constexpr int kLegendEntryGap = 24;

} // namespace

// Finds how far a symbol can extend above and below the point it is drawn at, over all symbols up
// to ReflexArrow. One added after that value would be left out, and the chart's text clearance
// could then be too small for it.
TSymbolReach SymbolReach()
{
    TSymbolReach reach;
    for (int s = 0; s <= int(TAudSymbol::ReflexArrow); ++s) { // the last symbol
        const QRect bounds = SymbolBounds(TAudSymbol(s));
        // The bounds are relative to the symbol's own point, so a top of -9 means a reach of 9
        // above it.
        reach.above = std::max(reach.above, -bounds.top());
        reach.below = std::max(reach.below, bounds.bottom());
    }
    // Half the pen's width lies outside the outline, rounded up: a pen of 3 would add 2.
    const int pen = (kSymbolPenWidth + 1) / 2;
    return {reach.above + pen, reach.below + pen};
}

int ComparisonLegendHeight(const QFont &font)
{
    const QRect circle = SymbolBounds(TAudSymbol::RightAir);
    // The taller of the circle with its pen and a line of text decides, so a large font raises the
    // legend; the 6 pixels are spare room.
    return std::max(circle.height() + kSymbolPenWidth, QFontMetrics(font).height()) + 6;
}

void DrawComparisonLegend(TChartCanvas &canvas, const QRect &area, const QString &earlierDate,
                          const QString &nowDate, const QFont &font)
{
    const QFontMetrics metrics(font);
    const struct
    {
        const TPassLook &look;
        QString text;
    } entries[] = {{kEarlierLook, QStringLiteral("Earlier: ") + earlierDate},
                   {kTodayLook, QStringLiteral("Now: ") + nowDate}};
    // The distance from an entry's left edge to its circle's centre. It is needed because symbols
    // are placed by their centre, while the widths below count from the edge.
    const int circleLeft = -SymbolBounds(TAudSymbol::RightAir).left() + kSymbolPenWidth / 2;
    // Starts at minus one gap because the loop adds a gap for each entry: with two entries, -24 +
    // 24 + 24 leaves the single gap between them.
    int width = -kLegendEntryGap;
    for (const auto &entry : entries) {
        width += kLegendEntryGap + circleLeft + kLegendTextOffset + metrics.horizontalAdvance(entry.text);
    }
    // Centred; one too wide for the area starts at its left edge.
    int x = area.left() + std::max(0, (area.width() - width) / 2) + circleLeft;
    const int y = area.center().y();
    for (const auto &entry : entries) {
        DrawSymbol(canvas, TAudSymbol::RightAir, x, y, entry.look.rightAir);
        DrawSymbol(canvas, TAudSymbol::LeftAir, x + kLegendCrossOffset, y, entry.look.leftAir);
        canvas.setPen(entry.look.rightAir, 1, entry.look.lineStyle);
        // From 8 to 28 the line fits between the circle's centre at 0 and the cross's at 34. Its
        // pen style is what the exams' connecting lines use: dashed for the earlier one, solid for
        // today's.
        canvas.moveTo(x + 8, y);
        canvas.lineTo(x + 28, y);
        canvas.textOut(x + kLegendTextOffset, y - metrics.height() / 2, entry.text, font, Qt::black);
        // Moves from this circle's centre to the next one's: past the text and the gap to the next
        // entry's left edge, then in by circleLeft.
        x += kLegendTextOffset + metrics.horizontalAdvance(entry.text) + kLegendEntryGap + circleLeft;
    }
}

// Turns the classification's upper limits into adjoining bands. Each band begins where the one
// before ended and the first begins at -10, so the limits have to come in ascending order.
std::vector<TChartBand> DegreeChartBands(TDegreeClassification classification)
{
    std::vector<TChartBand> bands;
    double from = -10;
    int shade = 250;
    for (const TDegreeBand &band : DegreeBands(classification)) {
        // A band without an upper limit runs to 120, the bottom of the level axis.
        const double to = band.upper.value_or(120);
        // Each band is a step of 7 darker than the one before, with blue 4 lower for a faint warm
        // tint: (250, 250, 246), then (243, 243, 239).
        bands.push_back({from, to, QColor(shade, shade, shade - 4), band.name});
        from = to;
        shade -= 7;
    }
    return bands;
}
