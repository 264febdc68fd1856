// The standard audiometric symbols, as strokes around the pixel of a
// threshold. The chart and the symbol key both draw them from this one table.
#pragma once

#include "display/chart_canvas.h"

#include <QColor>
#include <QPoint>
#include <QRect>

#include <vector>

enum class TAudSymbol
{
    RightAir,        // circle
    RightAirMasked,  // triangle
    LeftAir,         // cross
    LeftAirMasked,   // square
    RightBone,       // "<"
    RightBoneMasked, // "["
    LeftBone,        // ">"
    LeftBoneMasked,  // "]"
    RightIpsi,       // bar with a line to the left
    LeftIpsi,        // bar with a line to the right
    RightContra,     // arc opening to the right, line to the left
    LeftContra,      // arc opening to the left, line to the right
    RightAirArrow,   // no response, from an air symbol
    RightBoneArrow,  // no response, from a bone symbol
    LeftAirArrow,
    LeftBoneArrow,
    ReflexArrow, // no response of a reflex, at its own anchor
};

struct TSymbolStroke
{
    enum class Kind
    {
        Polyline,
        Ellipse,
        Arc
    };
    Kind kind;
    // Offsets from the symbol's pixel. Polyline: its points; Ellipse: box
    // corners; Arc: box corners, start point, end point.
    std::vector<QPoint> points;
};

const std::vector<TSymbolStroke> &SymbolStrokes(TAudSymbol symbol);

// The pixels a symbol covers around its anchor (pen width not included).
QRect SymbolBounds(TAudSymbol symbol);

inline const QColor kRightEarColor = QColor(255, 0, 0);
inline const QColor kLeftEarColor = QColor(0, 0, 255);
// Text in an ear's colour: the chart's red reads at only 4:1 on white.
inline const QColor kRightEarTextColor = QColor(190, 0, 0);
// The earlier exam of a comparison: lighter, yet at 3:1 on the white plot.
inline const QColor kRightEarLightColor = QColor(230, 110, 110);
inline const QColor kLeftEarLightColor = QColor(120, 120, 255);
inline constexpr int kSymbolPenWidth = 2;

// Draws a symbol at (x, y) with a solid pen of width 2 and a clear brush.
void DrawSymbol(TChartCanvas &canvas, TAudSymbol symbol, int x, int y, const QColor &color);
