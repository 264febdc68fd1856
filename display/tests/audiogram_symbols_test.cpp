/*
 * Checks the strokes that make up the audiogram symbols, the sweep of the two arcs and the
 * bounding boxes. The expected geometry is written out as offsets from the symbol's point, turned
 * into canvas primitives by small builders, and compared one by one, in order, with what
 * DrawSymbol records. The arc and bounds tests work on the bare offsets, without a canvas.
 */
#include "display/audiogram_symbols.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using Kind = TCanvasPrimitive::Kind;

// A polyline of the symbol table, as the line segments it draws.
std::vector<TCanvasPrimitive> polyline(std::vector<QPoint> points, const QColor &color)
{
    std::vector<TCanvasPrimitive> result;
    // Each point after the first adds a segment back to the one before it, so the closed triangle
    // with four points gives three segments. Fewer than two points give none.
    for (std::size_t i = 1; i < points.size(); ++i) {
        TCanvasPrimitive p;
        p.kind = Kind::Line;
        p.points = {points[i - 1], points[i]};
        p.color = color;
        p.width = 2;
        result.push_back(p);
    }
    return result;
}

// Keeps the parts in the order given, which matters because the comparison goes by index.
std::vector<TCanvasPrimitive> join(std::initializer_list<std::vector<TCanvasPrimitive>> parts)
{
    std::vector<TCanvasPrimitive> all;
    for (const auto &part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// An ellipse takes two opposite corners of its box. An arc takes the same two corners, followed by
// its start and end points.
TCanvasPrimitive shape(Kind kind, std::vector<QPoint> points, const QColor &color)
{
    TCanvasPrimitive p;
    p.kind = kind;
    p.points = std::move(points);
    p.color = color;
    p.width = 2;
    // Of the two shapes only the ellipse encloses an area, so only it is expected with a clear
    // brush.
    p.brushClear = kind == Kind::Ellipse;
    return p;
}

struct SymbolCase
{
    const char *name;
    TAudSymbol symbol;
    std::vector<TCanvasPrimitive> expected; // at x = 100, y = 200, in red
};

std::vector<SymbolCase> symbolCases()
{
    const QColor c = Qt::red;
    const int x = 100;
    const int y = 200;
    // Offsets follow the screen: a positive dy lies below the point.
    auto P = [&](int dx, int dy) { return QPoint(x + dx, y + dy); };
    // The table is not a mirror image of itself, so do not derive one side from the other. The
    // triangle reaches 7 pixels to the left but 6 to the right, and the right ear's arrows have
    // four segments, one of them closing the head, where the left ear's have three.
    return {
        {"circle", TAudSymbol::RightAir, {shape(Kind::Ellipse, {P(-6, -6), P(6, 6)}, c)}},
        {"triangle", TAudSymbol::RightAirMasked, polyline({P(0, -8), P(6, 4), P(-7, 4), P(0, -8)}, c)},
        {"cross", TAudSymbol::LeftAir,
         join({polyline({P(-4, -4), P(4, 4)}, c), polyline({P(-4, 4), P(4, -4)}, c)})},
        {"square", TAudSymbol::LeftAirMasked,
         polyline({P(-4, 4), P(-4, -4), P(4, -4), P(4, 4), P(-4, 4)}, c)},
        {"<", TAudSymbol::RightBone, polyline({P(-5, -6), P(-10, 0), P(-5, 6)}, c)},
        {"[", TAudSymbol::RightBoneMasked, polyline({P(-4, -6), P(-8, -6), P(-8, 6), P(-4, 6)}, c)},
        {">", TAudSymbol::LeftBone, polyline({P(5, -6), P(10, 0), P(5, 6)}, c)},
        {"]", TAudSymbol::LeftBoneMasked, polyline({P(4, -6), P(8, -6), P(8, 6), P(4, 6)}, c)},
        {"right ipsi", TAudSymbol::RightIpsi,
         join({polyline({P(-3, -5), P(-3, 5)}, c), polyline({P(-3, 0), P(-15, 0)}, c)})},
        {"left ipsi", TAudSymbol::LeftIpsi,
         join({polyline({P(4, -5), P(4, 5)}, c), polyline({P(4, 0), P(16, 0)}, c)})},
        {"right contra", TAudSymbol::RightContra,
         join({{shape(Kind::Arc, {P(-16, -5), P(-6, 5), P(-9, -5), P(-9, 5)}, c)},
               polyline({P(-16, 0), P(-25, 0)}, c)})},
        {"left contra", TAudSymbol::LeftContra,
         join({{shape(Kind::Arc, {P(6, -5), P(17, 5), P(10, 5), P(10, -5)}, c)},
               polyline({P(16, 0), P(26, 0)}, c)})},
        {"right air arrow", TAudSymbol::RightAirArrow,
         join({polyline({P(-4, 4), P(-12, 12)}, c), polyline({P(-12, 12), P(-12, 8)}, c),
               polyline({P(-12, 12), P(-8, 12), P(-12, 8)}, c)})},
        {"right bone arrow", TAudSymbol::RightBoneArrow,
         join({polyline({P(-6, 6), P(-12, 12)}, c), polyline({P(-12, 12), P(-12, 8)}, c),
               polyline({P(-12, 12), P(-8, 12), P(-12, 8)}, c)})},
        {"left air arrow", TAudSymbol::LeftAirArrow,
         join({polyline({P(4, 4), P(12, 12)}, c), polyline({P(12, 12), P(8, 12)}, c),
               polyline({P(12, 12), P(12, 8)}, c)})},
        {"left bone arrow", TAudSymbol::LeftBoneArrow,
         join({polyline({P(6, 6), P(12, 12)}, c), polyline({P(12, 12), P(8, 12)}, c),
               polyline({P(12, 12), P(12, 8)}, c)})},
        {"reflex arrow", TAudSymbol::ReflexArrow,
         join({polyline({P(0, 0), P(0, 6)}, c), polyline({P(-3, 6), P(3, 6), P(0, 9), P(-3, 6)}, c)})},
    };
}

TEST(AudiogramSymbols, EachSymbolDrawsTheTableGeometry)
{
    for (const SymbolCase &c : symbolCases()) {
        TRecordingCanvas canvas;
        DrawSymbol(canvas, c.symbol, 100, 200, Qt::red);
        // A wrong count ends the whole test here, so the symbols after it are not checked, but the
        // loop below cannot index past the recorded primitives.
        ASSERT_EQ(canvas.primitives().size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < c.expected.size(); ++i) {
            EXPECT_EQ(canvas.primitives()[i], c.expected[i])
                << c.name << ": got " << canvas.primitives()[i].toString().toStdString() << ", expected "
                << c.expected[i].toString().toStdString();
        }
    }
}

// The right arc's box has its centre at (-11, 0), and the start point (-9, -5) lies 2 right of it
// and 5 above, at about 68 degrees. Turning counterclockwise to (-9, 5) sweeps about 224 degrees,
// so the middle is 68 + 112 = 180. Swapped start and end points would give the short arc on the
// other side.
TEST(AudiogramSymbols, ContraArcsTurnTheRightWay)
{
    // Right: the left half of its circle (through 180 degrees), opening to the right.
    auto [rightStart, rightSpan] = TPainterCanvas::arcAngles(-16, -5, -6, 5, -9, -5, -9, 5);
    const double rightMiddle = rightStart + rightSpan / 2;
    EXPECT_NEAR(rightMiddle, 180.0, 0.5);
    EXPECT_GT(rightSpan, 180.0);
    // Left: the right half (through 0 degrees), opening to the left.
    auto [leftStart, leftSpan] = TPainterCanvas::arcAngles(6, -5, 17, 5, 10, 5, 10, -5);
    // The middle may come out as a full turn, and the remainder brings 360 degrees back to 0.
    EXPECT_NEAR(std::fmod(leftStart + leftSpan / 2, 360.0), 0.0, 0.5);
    EXPECT_GT(leftSpan, 180.0);
}

// The corners are the outermost stroke points, with nothing added for the pen width. For the right
// contralateral symbol the arc's box spans x from -16 to -6 and the stem runs on to -25, which
// gives -25 to -6.
TEST(AudiogramSymbols, BoundsCoverTheStrokes)
{
    EXPECT_EQ(SymbolBounds(TAudSymbol::RightAir), QRect(QPoint(-6, -6), QPoint(6, 6)));
    EXPECT_EQ(SymbolBounds(TAudSymbol::RightContra), QRect(QPoint(-25, -5), QPoint(-6, 5)));
    EXPECT_EQ(SymbolBounds(TAudSymbol::LeftContra), QRect(QPoint(6, -5), QPoint(26, 5)));
}

} // namespace
