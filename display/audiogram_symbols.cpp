/*
 * Holds the shape of each audiometric symbol as strokes relative to an anchor pixel, and draws or
 * measures a symbol from them. DrawSymbol and SymbolBounds both read the table through
 * SymbolStrokes, so a changed shape changes its bounds as well.
 */
#include "display/audiogram_symbols.h"

#include <array>

namespace {

using Kind = TSymbolStroke::Kind;

TSymbolStroke line(std::vector<QPoint> points)
{
    return {Kind::Polyline, std::move(points)};
}

// One row per symbol, in the order of TAudSymbol.
const std::array<std::vector<TSymbolStroke>, 17> &symbolTable()
{
    // Built at the first call and kept for the rest of the program, so the references handed out
    // stay valid. y grows downwards, so (0, -8) is above the anchor. Closed shapes repeat their
    // first point, because a polyline is not closed by itself.
    static const std::array<std::vector<TSymbolStroke>, 17> table = {{
        // RightAir: circle
        {{Kind::Ellipse, {{-6, -6}, {6, 6}}}},
        // RightAirMasked: triangle
        {line({{0, -8}, {6, 4}, {-7, 4}, {0, -8}})},
        // LeftAir: cross
        {line({{-4, -4}, {4, 4}}), line({{-4, 4}, {4, -4}})},
        // LeftAirMasked: square
        {line({{-4, 4}, {-4, -4}, {4, -4}, {4, 4}, {-4, 4}})},
        // RightBone: "<"
        {line({{-5, -6}, {-10, 0}, {-5, 6}})},
        // RightBoneMasked: "["
        {line({{-4, -6}, {-8, -6}, {-8, 6}, {-4, 6}})},
        // LeftBone: ">"
        {line({{5, -6}, {10, 0}, {5, 6}})},
        // LeftBoneMasked: "]"
        {line({{4, -6}, {8, -6}, {8, 6}, {4, 6}})},
        // RightIpsi
        {line({{-3, -5}, {-3, 5}}), line({{-3, 0}, {-15, 0}})},
        // LeftIpsi
        {line({{4, -5}, {4, 5}}), line({{4, 0}, {16, 0}})},
        // RightContra: the left half of the ellipse, then the line
        {{Kind::Arc, {{-16, -5}, {-6, 5}, {-9, -5}, {-9, 5}}}, line({{-16, 0}, {-25, 0}})},
        // LeftContra: the right half of the ellipse, then the line
        {{Kind::Arc, {{6, -5}, {17, 5}, {10, 5}, {10, -5}}}, line({{16, 0}, {26, 0}})},
        // RightAirArrow
        {line({{-4, 4}, {-12, 12}}), line({{-12, 12}, {-12, 8}}), line({{-12, 12}, {-8, 12}, {-12, 8}})},
        // RightBoneArrow
        {line({{-6, 6}, {-12, 12}}), line({{-12, 12}, {-12, 8}}), line({{-12, 12}, {-8, 12}, {-12, 8}})},
        // LeftAirArrow
        {line({{4, 4}, {12, 12}}), line({{12, 12}, {8, 12}}), line({{12, 12}, {12, 8}})},
        // LeftBoneArrow
        {line({{6, 6}, {12, 12}}), line({{12, 12}, {8, 12}}), line({{12, 12}, {12, 8}})},
        // ReflexArrow
        {line({{0, 0}, {0, 6}}), line({{-3, 6}, {3, 6}, {0, 9}, {-3, 6}})},
    }};
    return table;
}

} // namespace

const std::vector<TSymbolStroke> &SymbolStrokes(TAudSymbol symbol)
{
    // The enum value is the row index; at() throws for a value past the last row.
    return symbolTable().at(std::size_t(symbol));
}

QRect SymbolBounds(TAudSymbol symbol)
{
    // The empty rectangle takes over the first point it is united with. Each point counts as one
    // pixel, since a rectangle of size zero would be ignored. The circle from -6 to 6 gives 13 by
    // 13.
    QRect bounds;
    for (const TSymbolStroke &stroke : SymbolStrokes(symbol)) {
        // The start and end points of an arc lie on its box.
        const std::size_t used = stroke.kind == Kind::Arc ? 2 : stroke.points.size();
        for (std::size_t i = 0; i < used; ++i) {
            bounds |= QRect(stroke.points[i], QSize(1, 1));
        }
    }
    return bounds;
}

// Leaves its pen and clear brush set on the canvas, so code that draws lines afterwards has to set
// its own pen, as drawConnectingLine does. The clear brush keeps the circle unfilled.
void DrawSymbol(TChartCanvas &canvas, TAudSymbol symbol, int x, int y, const QColor &color)
{
    canvas.setPen(color, kSymbolPenWidth, TPenStyle::Solid);
    canvas.setBrushClear();
    for (const TSymbolStroke &stroke : SymbolStrokes(symbol)) {
        const std::vector<QPoint> &p = stroke.points;
        switch (stroke.kind) {
        case Kind::Polyline:
            canvas.moveTo(x + p[0].x(), y + p[0].y());
            for (std::size_t i = 1; i < p.size(); ++i) {
                canvas.lineTo(x + p[i].x(), y + p[i].y());
            }
            break;
        case Kind::Ellipse:
            canvas.ellipse(x + p[0].x(), y + p[0].y(), x + p[1].x(), y + p[1].y());
            break;
        case Kind::Arc:
            canvas.arc(x + p[0].x(), y + p[0].y(), x + p[1].x(), y + p[1].y(), x + p[2].x(), y + p[2].y(),
                       x + p[3].x(), y + p[3].y());
            break;
        }
    }
}
