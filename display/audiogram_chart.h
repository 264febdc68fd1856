// The audiogram on the chart widget: its fixed settings, the axes of the two
// views, the series points and the after-draw pass that draws every symbol,
// connecting line, frequency label and extra grid line from the exam.
#pragma once

#include "display/chart_widget.h"
#include "display/exam_result.h"
#include "display/hearing_change.h"

// The extra axes of the separate view, owned by the chart.
struct TSeparateAxes
{
    TChartAxis *middle = nullptr;    // vertical axis of "Right Ear"
    TChartAxis *rightHalf = nullptr; // horizontal axis of "Left Ear"
    TChartAxis *leftHalf = nullptr;  // horizontal axis of "Right Ear"
};

// Design-time settings of Chart1 with its series "Right Ear" (0) and "Left Ear" (1).
void ConfigureAudiogramChart(TChart &chart);
// Creates the extra axes once; they stay hidden until the separate view.
TSeparateAxes CreateSeparateAxes(TChart &chart);
// Both series on the top and left axes, the extra axes hidden.
void ApplyOverlappingAxes(TChart &chart, const TSeparateAxes &axes);
// "Right Ear" on the left half, "Left Ear" on the right half.
void ApplySeparateAxes(TChart &chart, const TSeparateAxes &axes);

// The series point of one frequency line (lines 2-11 and 13-23).
void AddSeriesPoint(const TFrequencyReading &reading, TPointSeries &right, TPointSeries &left);

// The frequency label: f/1000 in the user's locale followed by "K".
QString FrequencyLabel(int frequency);

// The after-draw pass. Reads the exam and the series' axes, keeps no state.
void DrawAudiogramSymbols(TChartCanvas &canvas, const TExamResult &exam, const TPointSeries &right,
                          const TPointSeries &left, bool separate);

// The earlier exam of a comparison, drawn before today's: the same symbols in
// the lighter tone of each ear's colour, dashed connecting lines, no reflexes.
void DrawEarlierExam(TChartCanvas &canvas, const TExamResult &earlier, const TPointSeries &right,
                     const TPointSeries &left);
// The comparison's legend with both visit dates, in one row centred in
// `area`: the chart's foot area, outside the plot, so it never covers a symbol.
void DrawComparisonLegend(TChartCanvas &canvas, const QRect &area, const QString &earlierDate,
                          const QString &nowDate, const QFont &font);
// The height of that row.
int ComparisonLegendHeight(const QFont &font);

// How far any symbol reaches above and below the pixel of its level, pen included.
struct TSymbolReach
{
    int above = 0;
    int below = 0;
};
TSymbolReach SymbolReach();

// The degrees of a classification as shaded bands behind the grid, deeper
// with each degree.
std::vector<TChartBand> DegreeChartBands(TDegreeClassification classification);
