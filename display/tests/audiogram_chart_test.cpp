/*
 * Checks how an audiogram is drawn by comparing what the drawing functions send to a canvas with
 * primitives worked out from the chart's own axes. A test writes exam lines as caret-separated
 * pieces, turns them into a TExamResult and draws it on a TRecordingCanvas, which keeps the
 * primitives in drawing order. Expected positions come from the two series of the same chart, so
 * the axes have to be applied, and laid out at the final size, before a position is asked for or
 * anything is drawn. Further tests compare painted pixels, and the last saves whole charts as PDF
 * and checks the words read back against the boxes of the recorded symbols.
 */
#include "display/audiogram_chart.h"
#include "display/audiogram_symbols.h"
#include "printed_page.h"
#include "shell/widget_output.h"

#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iostream>

namespace {

using Kind = TCanvasPrimitive::Kind;
using Primitives = std::vector<TCanvasPrimitive>;

// A real chart at the size of the overlapping view, with an exam built
// line by line.
class AudiogramChart : public testing::Test
{
protected:
    // The order matters: the axes are created from the configured chart, applied, and laid out
    // once the size is set, because tests ask the series for pixel positions without painting
    // first. A test that changes the axes, the size or the foot room has to call layoutAxes again
    // before it reads positions.
    void SetUp() override
    {
        // Expected texts such as "0.25K" have a decimal point; a fixed default locale keeps the
        // machine's own settings out of the comparison.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        ConfigureAudiogramChart(chart);
        axes = CreateSeparateAxes(chart);
        ApplyOverlappingAxes(chart, axes);
        chart.resize(500, 535);
        chart.layoutAxes();
        // One empty string for each line an exam can hold, so a test may assign any of them by
        // index and the rest stay without a reading.
        lines = QStringList(TExamResult::LineCount);
    }

    TPointSeries &right() { return chart.Series(0); }
    TPointSeries &left() { return chart.Series(1); }

    // Reads the lines at the time of the call, so they have to be filled first. Each call records
    // on a fresh canvas. The flag does not switch the axes: a test that passes true has applied
    // the separate axes itself.
    Primitives draw(bool separate = false)
    {
        const TExamResult exam(lines);
        TRecordingCanvas canvas;
        DrawAudiogramSymbols(canvas, exam, right(), left(), separate);
        return canvas.primitives();
    }

    // Makes the expected strokes with DrawSymbol itself, so a test compares the choice of symbol,
    // its place and its colour without repeating the shape in numbers.
    static Primitives symbolAt(TAudSymbol symbol, int x, int y, const QColor &color)
    {
        TRecordingCanvas canvas;
        DrawSymbol(canvas, symbol, x, y, color);
        return canvas.primitives();
    }

    // Takes Hz and dB HL and gives chart pixels by the right ear's axes as last laid out; a point
    // taken before a new layout is stale.
    QPoint rightPoint(int frequency, int level)
    {
        return {right().CalcXPosValue(frequency), right().CalcYPosValue(level)};
    }

    // Not interchangeable with rightPoint: in the separate view the same frequency lies on the
    // other half of the plot.
    QPoint leftPoint(int frequency, int level)
    {
        return {left().CalcXPosValue(frequency), left().CalcYPosValue(level)};
    }

    TChart chart;
    TSeparateAxes axes;
    // Pieces between the carets, counted from 1, as the tests use them: 1 frequency, 3 ear letter,
    // 4 air level, 6 air masking, 7 bone level, 9 bone masking, 10 ipsilateral and 11
    // contralateral reflex. The right ear's lines start at index 2, the left ear's at 14. So
    // "1000^^L^^^^^^^85^100+" is a left line with an ipsilateral reflex at 85 dB and no
    // contralateral response at 100 dB.
    QStringList lines;
};

// The run has to appear unbroken and in the same order, so a stroke drawn between two of its parts
// makes this false. An empty run is found in any list that is not empty, so callers pass runs that
// hold something.
bool containsRun(const Primitives &all, const Primitives &run)
{
    return std::search(all.begin(), all.end(), run.begin(), run.end()) != all.end();
}

// Connecting lines are the thin lines in an ear colour.
Primitives connectingLines(const Primitives &all, const QColor &color)
{
    // Symbols in the same ear colour are left out by their wider pen. Drawing order is kept, so
    // comparing the result with a list of one line also proves that no other line was drawn.
    Primitives result;
    std::copy_if(all.begin(), all.end(), std::back_inserter(result), [&](const TCanvasPrimitive &p) {
        return p.kind == Kind::Line && p.width == 1 && p.color == color;
    });
    return result;
}

// Leaves the style as a new TCanvasPrimitive has it; callers that expect dots or dashes set it on
// the copy they get.
TCanvasPrimitive thinLine(QPoint from, QPoint to, const QColor &color)
{
    TCanvasPrimitive p;
    p.kind = Kind::Line;
    p.points = {from, to};
    p.color = color;
    p.width = 1;
    return p;
}

// Keeps drawing order and repeats, which lets tests count a label and look at the last two.
QStringList labels(const Primitives &all)
{
    QStringList result;
    for (const TCanvasPrimitive &p : all) {
        if (p.kind == Kind::AxisLabel) {
            result << p.text;
        }
    }
    return result;
}

TEST_F(AudiogramChart, AxesMapFrequencyAndLevelOntoThePlot)
{
    const QRect plot = chart.plotRect();
    EXPECT_EQ(right().CalcXPosValue(125), plot.left());
    EXPECT_EQ(right().CalcXPosValue(12000), plot.right());
    EXPECT_EQ(right().CalcYPosValue(-10), plot.top()); // inverted: -10 at the top
    EXPECT_EQ(right().CalcYPosValue(120), plot.bottom());
    // Base-2 logarithmic: octaves are evenly spaced.
    const int octave = right().CalcXPosValue(500) - right().CalcXPosValue(250);
    // 2000 to 4000 Hz is one doubling, as 250 to 500 Hz is. Positions are whole pixels, so two
    // equal distances can differ by one after rounding.
    EXPECT_NEAR(right().CalcXPosValue(4000) - right().CalcXPosValue(2000), octave, 1);
    EXPECT_NEAR(right().CalcYPosValue(60) - right().CalcYPosValue(50),
                right().CalcYPosValue(10) - right().CalcYPosValue(0), 1);
}

// 750 Hz lies between the octaves 500 and 1000: it gets its symbol and a dotted line but no label,
// so three readings give two labels.
TEST_F(AudiogramChart, LabelsOctavesButNotInterOctaves)
{
    lines[2] = QStringLiteral("250^^R^20");
    lines[3] = QStringLiteral("750^^R^30");
    lines[4] = QStringLiteral("1000^^R^35");
    const Primitives drawn = draw();
    EXPECT_EQ(labels(drawn), (QStringList{QStringLiteral("0.25K"), QStringLiteral("1K")}));
    const QPoint p750 = rightPoint(750, 30);
    EXPECT_TRUE(containsRun(drawn, symbolAt(TAudSymbol::RightAir, p750.x(), p750.y(), kRightEarColor)));
    // The dotted grid line at 750 Hz from -10 to 120 dB.
    TCanvasPrimitive dotted = thinLine(QPoint(p750.x(), left().CalcYPosValue(-10)),
                                       QPoint(p750.x(), left().CalcYPosValue(120)), QColor(128, 128, 128));
    dotted.style = TPenStyle::Dot;
    EXPECT_TRUE(containsRun(drawn, {dotted}));
    // The label stands at the top of the plot.
    const auto label = std::find_if(drawn.begin(), drawn.end(),
                                    [](const TCanvasPrimitive &p) { return p.kind == Kind::AxisLabel; });
    EXPECT_EQ(label->points.front(), QPoint(right().CalcXPosValue(250), left().CalcYPosValue(-10)));
}

// Four readings could give three lines. The "+" at 1000 Hz takes away both the line that would end
// there and the one that would start there, which leaves one.
TEST_F(AudiogramChart, NoResponseBreaksTheLineAndDrawsAnArrow)
{
    lines[2] = QStringLiteral("500^^R^30");
    lines[3] = QStringLiteral("1000^^R^40+");
    lines[4] = QStringLiteral("2000^^R^50");
    lines[5] = QStringLiteral("4000^^R^55");
    const Primitives drawn = draw();
    const QPoint p = rightPoint(1000, 40);
    EXPECT_TRUE(containsRun(drawn, symbolAt(TAudSymbol::RightAir, p.x(), p.y(), kRightEarColor)));
    EXPECT_TRUE(containsRun(drawn, symbolAt(TAudSymbol::RightAirArrow, p.x(), p.y(), kRightEarColor)));
    // Only 2000 -> 4000 is joined.
    const QPoint from = rightPoint(2000, 50);
    const QPoint to = rightPoint(4000, 55);
    // A line stops 3 pixels short of both centres in x and in y. Going down the chart, a start at
    // (100, 200) becomes (103, 203) and an end at (150, 215) becomes (147, 212).
    EXPECT_EQ(connectingLines(drawn, kRightEarColor),
              Primitives{thinLine({from.x() + 3, from.y() + 3}, {to.x() - 3, to.y() - 3}, kRightEarColor)});
}

TEST_F(AudiogramChart, MaskedNoResponseArrowMovesLeft)
{
    lines[2] = QStringLiteral("1000^^R^40*+");
    const Primitives drawn = draw();
    const QPoint p = rightPoint(1000, 40);
    EXPECT_TRUE(containsRun(drawn, symbolAt(TAudSymbol::RightAirMasked, p.x(), p.y(), kRightEarColor)));
    // The arrow's own origin is 2 pixels left of the masked symbol. With the symbol at x = 200 the
    // origin is 198, and the first stroke, from 4 to 12 pixels left of the origin, runs from 194
    // to 186.
    const Primitives arrow = symbolAt(TAudSymbol::RightAirArrow, p.x() - 2, p.y(), kRightEarColor);
    ASSERT_TRUE(containsRun(drawn, arrow));
    EXPECT_EQ(arrow.front().points, (std::vector<QPoint>{{p.x() - 6, p.y() + 4}, {p.x() - 14, p.y() + 12}}));
}

// Neither "NT" at 1000 Hz nor the empty level at 2000 Hz ends the line as a no-response does, so
// 500 Hz is joined straight to 4000 Hz. The line climbs from 30 to 20 dB, so the gaps in y change
// sign: the start moves up 3 pixels and the end down 3.
TEST_F(AudiogramChart, NoTestKeepsTheLineState)
{
    lines[2] = QStringLiteral("500^^R^30");
    lines[3] = QStringLiteral("1000^^R^NT");
    lines[4] = QStringLiteral("2000^^R^");
    lines[5] = QStringLiteral("4000^^R^20");
    const QPoint from = rightPoint(500, 30);
    const QPoint to = rightPoint(4000, 20);
    EXPECT_EQ(connectingLines(draw(), kRightEarColor),
              Primitives{thinLine({from.x() + 3, from.y() - 3}, {to.x() - 3, to.y() + 3}, kRightEarColor)});
}

// Between equal levels the 3 pixel gap applies to x alone; a gap in y as well would tilt the line.
TEST_F(AudiogramChart, LevelLineRunsFlat)
{
    lines[14] = QStringLiteral("500^^L^30");
    lines[15] = QStringLiteral("1000^^L^30");
    const QPoint from = leftPoint(500, 30);
    const QPoint to = leftPoint(1000, 30);
    EXPECT_EQ(connectingLines(draw(), kLeftEarColor),
              Primitives{thinLine({from.x() + 3, from.y()}, {to.x() - 3, to.y()}, kLeftEarColor)});
}

// Bone counts as masked by a "*" after its level or by a level in piece 9; either is enough. Bone
// symbols of today's exam are black for both ears, so here the shape, not the colour, tells the
// ears apart.
TEST_F(AudiogramChart, BoneMaskedByMarkOrByLevel)
{
    lines[2] = QStringLiteral("500^^R^^^^35*");      // "*", piece 9 empty
    lines[3] = QStringLiteral("1000^^R^^^^40^^CNM"); // "CNM" is no masking
    lines[14] = QStringLiteral("500^^L^^^^25^^45");  // masked by level
    lines[15] = QStringLiteral("1000^^L^^^^+");      // "+" alone: 0 dB, no response
    const Primitives drawn = draw();
    const QPoint r500 = rightPoint(500, 35);
    const QPoint r1000 = rightPoint(1000, 40);
    const QPoint l500 = leftPoint(500, 25);
    const QPoint l1000 = leftPoint(1000, 0);
    EXPECT_TRUE(containsRun(drawn, symbolAt(TAudSymbol::RightBoneMasked, r500.x(), r500.y(), Qt::black)));
    EXPECT_TRUE(containsRun(drawn, symbolAt(TAudSymbol::RightBone, r1000.x(), r1000.y(), Qt::black)));
    EXPECT_TRUE(containsRun(drawn, symbolAt(TAudSymbol::LeftBoneMasked, l500.x(), l500.y(), Qt::black)));
    Primitives boneNoResponse = symbolAt(TAudSymbol::LeftBone, l1000.x(), l1000.y(), Qt::black);
    const Primitives arrow = symbolAt(TAudSymbol::LeftBoneArrow, l1000.x(), l1000.y(), Qt::black);
    // Symbol and arrow are joined into one run, so the arrow has to follow its own symbol
    // directly. Two separate searches would also accept them drawn apart.
    boneNoResponse.insert(boneNoResponse.end(), arrow.begin(), arrow.end());
    EXPECT_TRUE(containsRun(drawn, boneNoResponse));
}

// For air the masking level is piece 6 and counts when it is a number above 0: 40 gives the masked
// symbol, while "CNM" and 0 give the plain one.
TEST_F(AudiogramChart, AirMaskedByLevelDrawsTheMaskedSymbol)
{
    lines[2] = QStringLiteral("500^^R^30^^40");
    lines[3] = QStringLiteral("1000^^R^35^^CNM");
    lines[14] = QStringLiteral("500^^L^30^^0"); // 0 is not above 0
    const Primitives drawn = draw();
    const QPoint r500 = rightPoint(500, 30);
    const QPoint r1000 = rightPoint(1000, 35);
    const QPoint l500 = leftPoint(500, 30);
    EXPECT_TRUE(containsRun(drawn, symbolAt(TAudSymbol::RightAirMasked, r500.x(), r500.y(), kRightEarColor)));
    EXPECT_TRUE(containsRun(drawn, symbolAt(TAudSymbol::RightAir, r1000.x(), r1000.y(), kRightEarColor)));
    EXPECT_TRUE(containsRun(drawn, symbolAt(TAudSymbol::LeftAir, l500.x(), l500.y(), kLeftEarColor)));
}

// Index 14 onwards belongs to the left ear, yet a line there with the letter R, or with no letter,
// draws none of its air, bone or reflex values. AddSeriesPoint judges a missing letter
// differently, as SeriesPointsFollowTheirOwnRules shows.
TEST_F(AudiogramChart, LeftLineWithoutLDrawsNothing)
{
    lines[14] = QStringLiteral("500^^R^30^^^25^^^90^95");
    lines[15] = QStringLiteral("1000^^^30");
    const Primitives drawn = draw();
    // Labels and grey grid lines depend on the frequency and may still appear, so they are kept
    // out of the search; whatever else is found would be a symbol or a connecting line.
    const bool anyLeft = std::any_of(drawn.begin(), drawn.end(), [](const TCanvasPrimitive &p) {
        return p.kind != Kind::AxisLabel && p.color != QColor(128, 128, 128);
    });
    EXPECT_FALSE(anyLeft);
}

// -15 dB lies above the top of the axis at -10. Its symbol is left out, hence one circle for two
// readings, but the point is remembered and the line to 1000 Hz starts from its place above the
// plot.
TEST_F(AudiogramChart, LevelAboveTheChartStillStartsTheNextLine)
{
    lines[2] = QStringLiteral("500^^R^-15");
    lines[3] = QStringLiteral("1000^^R^20");
    const Primitives drawn = draw();
    const QPoint from = rightPoint(500, -15);
    const QPoint to = rightPoint(1000, 20);
    const auto circles = std::count_if(drawn.begin(), drawn.end(),
                                       [](const TCanvasPrimitive &p) { return p.kind == Kind::Ellipse; });
    EXPECT_EQ(circles, 1);
    EXPECT_EQ(connectingLines(drawn, kRightEarColor),
              Primitives{thinLine({from.x() + 3, from.y() + 3}, {to.x() - 3, to.y() - 3}, kRightEarColor)});
}

// Both ears use the same ReflexArrow symbol, placed by an offset in x from the reflex: 14 pixels
// left for the right ipsilateral one, 26 pixels right for the left contralateral one.
TEST_F(AudiogramChart, ReflexesWithNoResponseArrows)
{
    lines[2] = QStringLiteral("1000^^R^^^^^^^90+^CNT");
    lines[14] = QStringLiteral("1000^^L^^^^^^^85^100+");
    const Primitives drawn = draw();
    const QPoint r = rightPoint(1000, 90);
    Primitives rightIpsi = symbolAt(TAudSymbol::RightIpsi, r.x(), r.y(), Qt::black);
    const Primitives rightArrow = symbolAt(TAudSymbol::ReflexArrow, r.x() - 14, r.y(), Qt::black);
    rightIpsi.insert(rightIpsi.end(), rightArrow.begin(), rightArrow.end());
    EXPECT_TRUE(containsRun(drawn, rightIpsi));
    const QPoint li = leftPoint(1000, 85);
    const QPoint lc = leftPoint(1000, 100);
    EXPECT_TRUE(containsRun(drawn, symbolAt(TAudSymbol::LeftIpsi, li.x(), li.y(), Qt::black)));
    Primitives leftContra = symbolAt(TAudSymbol::LeftContra, lc.x(), lc.y(), Qt::black);
    const Primitives leftArrow = symbolAt(TAudSymbol::ReflexArrow, lc.x() + 26, lc.y(), Qt::black);
    leftContra.insert(leftContra.end(), leftArrow.begin(), leftArrow.end());
    EXPECT_TRUE(containsRun(drawn, leftContra));
    const auto arcs = std::count_if(drawn.begin(), drawn.end(),
                                    [](const TCanvasPrimitive &p) { return p.kind == Kind::Arc; });
    EXPECT_EQ(arcs, 1); // the right contra "CNT" draws nothing
}

// Levels far outside the axis (nine digits is the most a piece reads as a
// number) are drawn at the edge of the plot, in both views.
TEST_F(AudiogramChart, ExtremeLevelsStayOnTheAxisEdge)
{
    // The extreme value goes through different pieces in turn: both reflexes, both reflexes
    // without response, then air together with bone. In the last case the air level is below -10
    // and gets no symbol, so the symbols counted there come from bone.
    const struct
    {
        const char *line;
        int edgeLevel;
    } cases[] = {
        {"1000^^R^^^^^^^999999999^999999999", 120},
        {"1000^^R^^^^^^^-999999999+^-999999999+", -10},
        {"1000^^R^999999999+^^^999999999*", 120},
        {"1000^^R^-999999999^^^-999999999", -10},
    };
    // The first round uses the overlapping axes from SetUp. The second switches the same chart
    // over and lays it out again before the edges are measured.
    for (const bool separate : {false, true}) {
        if (separate) {
            ApplySeparateAxes(chart, axes);
            chart.resize(740, 460);
            chart.layoutAxes();
        }
        const int top = right().CalcYPosValue(-10);
        const int bottom = right().CalcYPosValue(120);
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.line) + (separate ? " separate" : " overlapping"));
            lines = QStringList(TExamResult::LineCount);
            lines[2] = QString::fromLatin1(c.line);
            lines[14] = QString::fromLatin1(c.line).replace(QStringLiteral("^R^"), QStringLiteral("^L^"));
            const Primitives drawn = draw(separate);
            // The same pass through the painter, as on screen.
            const TExamResult exam(lines);
            // The callback holds references to this case's exam and view, so it may run only while
            // they live; the next case replaces it before the chart is drawn again.
            chart.setAfterDraw(
                [&](TChartCanvas &canvas) { DrawAudiogramSymbols(canvas, exam, right(), left(), separate); });
            // The painted image is not compared with anything: this pass sends the same
            // coordinates through a real QPainter, which the recording canvas does not do.
            QImage image(chart.size(), QImage::Format_RGB32);
            QPainter painter(&image);
            chart.draw(painter);
            painter.end();
            const int edge = right().CalcYPosValue(c.edgeLevel);
            int symbols = 0;
            for (const TCanvasPrimitive &p : drawn) {
                if (p.kind == Kind::AxisLabel || p.kind == Kind::Text || p.width == 1) {
                    continue; // grid lines, labels and connecting lines
                }
                ++symbols;
                for (const QPoint &point : p.points) {
                    // The strokes of a symbol and its arrow spread around its position, so their
                    // points may lie up to 30 pixels from the edge. A level that was not held at
                    // the edge would land far beyond that.
                    EXPECT_LE(std::abs(point.y() - edge), 30) << p.toString().toStdString();
                    EXPECT_GE(point.y(), top - 30);
                    EXPECT_LE(point.y(), bottom + 30);
                }
            }
            // A case that drew no symbol would otherwise pass, as the loop would have nothing to
            // check.
            EXPECT_GT(symbols, 0);
        }
    }
}

TEST_F(AudiogramChart, SeparateViewPutsEachEarOnItsHalf)
{
    ApplySeparateAxes(chart, axes);
    chart.resize(740, 460);
    chart.layoutAxes();
    const QRect plot = chart.plotRect();
    // QRect::right() is the last column inside the rectangle, so 1 is added to get the full width
    // before halving. The upper end of the right ear's axis and the lower end of the left ear's
    // both meet here.
    const int middle = plot.left() + (plot.right() - plot.left() + 1) / 2;
    EXPECT_NEAR(right().CalcXPosValue(12000), middle, 1);
    EXPECT_NEAR(left().CalcXPosValue(125), middle, 1);
    EXPECT_LT(right().CalcXPosValue(8000), middle);
    EXPECT_GT(left().CalcXPosValue(250), middle);
    EXPECT_EQ(right().CalcYPosValue(40), left().CalcYPosValue(40));

    lines[2] = QStringLiteral("250^^R^20");
    lines[3] = QStringLiteral("8000^^R^60");
    const Primitives drawn = draw(true);
    const QStringList texts = labels(drawn);
    EXPECT_EQ(texts.count(QStringLiteral("8K")), 2); // from line 3 on the left ear's half, and the fixed one
    EXPECT_EQ(texts.count(QStringLiteral("0.5K")), 1); // only the fixed labels of the right ear's half
    EXPECT_EQ(texts.mid(texts.size() - 2),
              (QStringList{QStringLiteral("Right Ear"), QStringLiteral("Left Ear")}));
    const auto caption = std::find_if(drawn.begin(), drawn.end(), [](const TCanvasPrimitive &p) {
        return p.text == QStringLiteral("Right Ear");
    });
    // The axis begins at -10 dB, so a caption placed at level -18 stands above the plot and clear
    // of the symbols at its top edge.
    EXPECT_EQ(caption->points.front(), QPoint(right().CalcXPosValue(1100), left().CalcYPosValue(-18)));
    const QPoint p8000 = rightPoint(8000, 60);
    EXPECT_TRUE(containsRun(drawn, symbolAt(TAudSymbol::RightAir, p8000.x(), p8000.y(), kRightEarColor)));
}

TEST_F(AudiogramChart, EarlierExamDrawsLighterSymbolsAndDashedLines)
{
    lines[2] = QStringLiteral("1000^^R^40^^^35^^^90"); // air, bone, ipsilateral reflex
    lines[3] = QStringLiteral("2000^^R^50*");          // masked
    lines[4] = QStringLiteral("4000^^R^95+");          // no response
    lines[14] = QStringLiteral("1000^^L^30^^^25^^45"); // masked bone
    lines[15] = QStringLiteral("2000^^L^30");
    TRecordingCanvas canvas;
    DrawEarlierExam(canvas, TExamResult(lines), right(), left());
    const Primitives drawn = canvas.primitives();

    const QPoint r1000 = rightPoint(1000, 40), r2000 = rightPoint(2000, 50), r4000 = rightPoint(4000, 95);
    const QPoint rBone = rightPoint(1000, 35);
    const QPoint l1000 = leftPoint(1000, 30), l2000 = leftPoint(2000, 30), lBone = leftPoint(1000, 25);
    const QColor &red = kRightEarLightColor;
    const QColor &blue = kLeftEarLightColor;
    // The parts follow the exact drawing order: right ear before left, frequencies rising, air
    // before bone, and each line after the symbol it leads to. Bone takes the light ear colour
    // here instead of black. No line leads to 4000 Hz, because "95+" is a no-response.
    Primitives expected = symbolAt(TAudSymbol::RightAir, r1000.x(), r1000.y(), red);
    for (const Primitives &part :
         {symbolAt(TAudSymbol::RightBone, rBone.x(), rBone.y(), red),
          symbolAt(TAudSymbol::RightAirMasked, r2000.x(), r2000.y(), red),
          Primitives{thinLine({r1000.x() + 3, r1000.y() + 3}, {r2000.x() - 3, r2000.y() - 3}, red)},
          symbolAt(TAudSymbol::RightAir, r4000.x(), r4000.y(), red),
          symbolAt(TAudSymbol::RightAirArrow, r4000.x(), r4000.y(), red),
          symbolAt(TAudSymbol::LeftAir, l1000.x(), l1000.y(), blue),
          symbolAt(TAudSymbol::LeftBoneMasked, lBone.x(), lBone.y(), blue),
          symbolAt(TAudSymbol::LeftAir, l2000.x(), l2000.y(), blue),
          Primitives{thinLine({l1000.x() + 3, l1000.y()}, {l2000.x() - 3, l2000.y()}, blue)}}) {
        expected.insert(expected.end(), part.begin(), part.end());
    }
    // Width 1 marks the connecting lines among the expected parts; the symbols keep the style
    // DrawSymbol gave them.
    for (TCanvasPrimitive &p : expected) {
        if (p.width == 1) {
            p.style = TPenStyle::Dash;
        }
    }
    // Exactly these, in this order: no reflexes, no labels, no grid.
    EXPECT_EQ(drawn, expected) << (drawn.empty() ? std::string() : drawn.front().toString().toStdString());
}

TEST_F(AudiogramChart, ComparisonLegendNamesBothVisitsBelowThePlot)
{
    // The same height is added to the chart and reserved as foot room, so the two cancel out and
    // the plot keeps its size. Changing one without the other would move every symbol when a
    // comparison is switched on.
    chart.resize(500, 535 + ComparisonLegendHeight(chart.font()));
    chart.setFootRoom(ComparisonLegendHeight(chart.font()));
    chart.layoutAxes();
    // The plot stays where it was without the legend's room.
    EXPECT_EQ(left().CalcYPosValue(120), [] {
        TChart plain;
        ConfigureAudiogramChart(plain);
        ApplyOverlappingAxes(plain, CreateSeparateAxes(plain));
        plain.resize(500, 535);
        plain.layoutAxes();
        return plain.Series(1).CalcYPosValue(120);
    }());
    TRecordingCanvas canvas;
    DrawComparisonLegend(canvas, chart.footArea(), QStringLiteral("AUG 03, 2005@10:45"),
                         QStringLiteral("AUG 08, 2006@10:30"), chart.font());
    std::vector<std::pair<QString, QPoint>> texts;
    bool dashedLight = false, solidToday = false;
    // Pixels count downwards, so the highest mark is the smallest y. The search starts at the
    // chart's bottom edge, and the pen width is taken off each point so that a thick stroke counts
    // up to its outer edge.
    int highest = chart.height();
    for (const TCanvasPrimitive &p : canvas.primitives()) {
        if (p.kind == Kind::Text) {
            texts.emplace_back(p.text, p.points.front());
        }
        for (const QPoint &point : p.points) {
            highest = std::min(highest, point.y() - p.width);
        }
        dashedLight |= p.width == 1 && p.color == kRightEarLightColor && p.style == TPenStyle::Dash;
        solidToday |= p.width == 1 && p.color == kRightEarColor && p.style == TPenStyle::Solid;
    }
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0].first, QStringLiteral("Earlier: AUG 03, 2005@10:45"));
    EXPECT_EQ(texts[1].first, QStringLiteral("Now: AUG 08, 2006@10:30"));
    EXPECT_TRUE(dashedLight);
    EXPECT_TRUE(solidToday);
    // One row, below anything a symbol at the bottom of the plot can reach.
    EXPECT_EQ(texts[0].second.y(), texts[1].second.y());
    EXPECT_LT(texts[0].second.x(), texts[1].second.x());
    EXPECT_GT(highest, left().CalcYPosValue(120) + SymbolReach().below);
    EXPECT_TRUE(chart.rect().contains(chart.footArea()));
}

TEST_F(AudiogramChart, DegreeBandsShadeBehindTheGridOnlyWhenSet)
{
    chart.resize(500, 535);
    const QImage plain = chart.grab().toImage();
    chart.setBands(DegreeChartBands(TDegreeClassification::Who2021));
    const QImage banded = chart.grab().toImage();
    chart.setBands({});
    // Taking the bands away has to bring back the first picture pixel for pixel, so no shading and
    // no room kept for band labels may remain.
    EXPECT_EQ(chart.grab().toImage(), plain);
    // WHO's last band, complete loss, runs from 95 dB down to the bottom of the plot.
    const std::vector<TChartBand> bands = DegreeChartBands(TDegreeClassification::Who2021);
    ASSERT_EQ(bands.size(), 7u);
    EXPECT_EQ(bands.back().label, QStringLiteral("complete"));
    EXPECT_EQ(bands.back().from, 95);
    EXPECT_EQ(bands.back().to, 120);
    // A spot clear of the grid lines, as the white pixel in the plain picture confirms. 105 dB
    // falls within the last band, 95 to 120, so the shaded picture has to show that band's colour
    // here.
    const QPoint inside(right().CalcXPosValue(300), left().CalcYPosValue(105));
    EXPECT_EQ(plain.pixelColor(inside), QColor(Qt::white));
    EXPECT_EQ(banded.pixelColor(inside), bands.back().color);
    EXPECT_EQ(DegreeChartBands(TDegreeClassification::Clark1981)[1].from, 15);
}

// Traces where AddSeriesPoint puts each reading. Masked air at 500 Hz still adds a point to the
// right series, but a null one. Without an ear letter a numeric level goes to the left series and
// a "CNT" goes to the right as a null point. The right series ends with three points and the left
// with one.
TEST_F(AudiogramChart, SeriesPointsFollowTheirOwnRules)
{
    // The two empty entries in front keep the readings at index 2 and up, where an exam has them.
    const TExamResult exam(QStringList{{},
                                       {},
                                       QStringLiteral("250^^R^20"),
                                       QStringLiteral("500^^R^25*"),   // masked: a null point
                                       QStringLiteral("1000^^^30"),    // no ear: left
                                       QStringLiteral("2000^^^CNT")}); // null, no ear: right
    for (int line = 2; line <= 5; ++line) {
        AddSeriesPoint(exam.reading(line), right(), left());
    }
    ASSERT_EQ(right().points().size(), 3u);
    EXPECT_FALSE(right().points()[0].isNull);
    EXPECT_TRUE(right().points()[1].isNull);
    EXPECT_TRUE(right().points()[2].isNull);
    ASSERT_EQ(left().points().size(), 1u);
    EXPECT_EQ(left().points()[0].x, 1000);
    EXPECT_EQ(left().points()[0].y, 30);
}

// ---- printed: texts beside the symbols, never over them ---------------------

// The boxes, in chart pixels, of everything drawn with the symbol pen.
std::vector<QRect> symbolBoxes(const Primitives &drawn)
{
    std::vector<QRect> boxes;
    for (const TCanvasPrimitive &p : drawn) {
        if (p.width != kSymbolPenWidth || p.kind == Kind::Text || p.kind == Kind::AxisLabel) {
            continue;
        }
        // An arc's box is its first two points; a line's its two ends; an ellipse's its corners.
        QRect box = QRect(p.points[0], p.points[1]).normalized();
        // normalized() has put the corners in order for strokes drawn leftwards or upwards. The
        // extra pixel on each side makes room for the pen, which reaches beyond the points
        // themselves.
        boxes.push_back(box.adjusted(-1, -1, 1, 1));
    }
    return boxes;
}

// Lines of a profound loss, with no-responses at the bottom of the axis and
// in the deepest bands at the highest frequencies, and of good hearing at the
// top of the axis; bone and reflexes beside them.
QStringList examLines(bool profound)
{
    QStringList lines(TExamResult::LineCount);
    const int frequencies[] = {250, 500, 750, 1000, 1500, 2000, 3000, 4000, 6000, 8000};
    const char *profoundAir[] = {"95", "100", "105", "120+", "120+", "120+", "120+", "120+", "110+", "105+"};
    for (int i = 0; i < 10; ++i) {
        const QString f = QString::number(frequencies[i]);
        const QString air = QString::fromLatin1(profound ? profoundAir[i] : "-10");
        const QString bone = profound ? QStringLiteral("70+") : QStringLiteral("-10");
        const QString reflex = profound ? QStringLiteral("120+") : QStringLiteral("-10");
        lines[2 + i] = f + QStringLiteral("^^R^") + air + QStringLiteral("^^^") + bone +
                       QStringLiteral("^^^") + reflex + u'^' + reflex;
        lines[14 + i] = f + QStringLiteral("^^L^") + air + QStringLiteral("*") +
                        QStringLiteral("^^^") + bone + QStringLiteral("*^^^") + reflex + u'^' + reflex;
    }
    return lines;
}

// Prints every combination of view, hearing and classification, eight pages in all. The symbols
// are recorded in chart pixels during the paint, the words are read back from the PDF in page
// units, and both are compared after the symbols are scaled onto the page.
TEST(DisplayPrintedChart, LegendAndLabelsStayOffTheSymbols)
{
    if (!PdfToolsInstalled()) {
        GTEST_SKIP() << "pdftoppm and pdftotext (poppler-utils) are not installed";
    }
    // A plain TEST has no fixture, so the locale that AudiogramChart sets in SetUp is set here as
    // well.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    QTemporaryDir dir;
    int pages = 0;
    for (const bool separate : {false, true}) {
        for (const bool profound : {true, false}) {
            for (const TDegreeClassification classification :
                 {TDegreeClassification::Clark1981, TDegreeClassification::Who2021}) {
                const std::string name = std::string(separate ? "separate" : "overlapping") +
                                         (profound ? " profound " : " good ") +
                                         ClassificationName(classification).toStdString();
                SCOPED_TRACE(name);
                TChart chart;
                chart.setFont(QFont(QStringLiteral("Arial"), 8));
                ConfigureAudiogramChart(chart);
                const TSeparateAxes axes = CreateSeparateAxes(chart);
                chart.setTitle({QStringLiteral("DOE,JANE (000-00-0000)  On JAN 02, 2026@09:00  Age: 70")});
                chart.setSubFoot({QStringLiteral("AUDIOLOGIST,ANNA; Signed; at: TOLVANE MEDICAL CENTER")});
                if (separate) {
                    ApplySeparateAxes(chart, axes);
                } else {
                    ApplyOverlappingAxes(chart, axes);
                }
                chart.setBands(DegreeChartBands(classification));
                chart.setFootRoom(ComparisonLegendHeight(chart.font()));
                // Band labels and legend get room of their own on top of the view's usual size, so
                // the bands and the foot room have to be set before the size is worked out, and
                // the axes laid out after it.
                chart.resize((separate ? QSize(740, 460) : QSize(500, 535)) +
                             QSize(chart.bandLabelWidth(), chart.footRoom()));
                chart.layoutAxes();
                const TExamResult now(examLines(profound));
                // The earlier exam is the opposite of today's, so each page has symbols crowded at
                // the top and at the bottom of the axis at once, where they come closest to the
                // texts.
                const TExamResult earlier(examLines(!profound));
                TRecordingCanvas recorded;
                // One function draws on both canvases, so the recorded boxes belong to exactly
                // what goes on the page. The earlier exam comes first and so lies beneath today's
                // symbols.
                const auto pass = [&](TChartCanvas &canvas) {
                    DrawEarlierExam(canvas, earlier, chart.Series(0), chart.Series(1));
                    DrawAudiogramSymbols(canvas, now, chart.Series(0), chart.Series(1), separate);
                    DrawComparisonLegend(canvas, chart.footArea(), QStringLiteral("JAN 02, 2025@09:00"),
                                         QStringLiteral("JAN 02, 2026@09:00"), chart.font());
                };
                chart.setAfterDraw([&](TChartCanvas &canvas) {
                    pass(canvas);
                    // The callback runs once for each paint of the chart. Clearing first keeps the
                    // strokes of the latest paint instead of piling up those of several.
                    recorded.clear();
                    pass(recorded);
                });
                const QString pdf = dir.filePath(QStringLiteral("chart%1.pdf").arg(++pages));
                ASSERT_TRUE(SaveWidgetsAsPdf({&chart}, pdf, QStringLiteral("chart")));
                KeepPagesForViewing(pdf, QStringLiteral("labels-%1").arg(pages));

                const QSizeF page = PdfPageSize(pdf, 1);
                // The orientation is taken from the page that was really written: wider than high
                // means landscape. The rectangle is the part of the page the chart was fitted
                // into.
                const QRectF fitted =
                    FittedPageRect(chart.size(), page.width() > page.height() ? QPageLayout::Landscape
                                                                              : QPageLayout::Portrait);
                // One factor serves both directions. With a chart 500 pixels wide fitted into 400
                // page units it is 0.8, so a box 10 pixels from the chart's left edge lies 8 units
                // inside the fitted area.
                const double scale = fitted.width() / chart.width();
                const auto onPage = [&](const QRectF &box) {
                    return QRectF(fitted.topLeft() + box.topLeft() * scale, box.size() * scale);
                };
                const std::vector<QRect> symbols = symbolBoxes(recorded.primitives());
                // With few or no recorded symbols the overlap checks below would pass without
                // proving anything.
                ASSERT_GT(symbols.size(), 100u);
                const QRectF plot = onPage(chart.plotRect());
                const std::vector<TPageWord> words = PdfWords(pdf, 1);
                QStringList texts;
                for (const TPageWord &word : words) {
                    texts << word.text;
                    for (const QRect &symbol : symbols) {
                        EXPECT_FALSE(word.box.intersects(onPage(symbol)))
                            << word.text.toStdString() << " over a symbol at " << symbol.x() << ","
                            << symbol.y();
                    }
                }
                // Nor over each other (boxes of stacked lines may touch).
                for (std::size_t i = 0; i < words.size(); ++i) {
                    // Starting at i + 1 checks each pair once and never a word against itself.
                    for (std::size_t j = i + 1; j < words.size(); ++j) {
                        const QRectF both = words[i].box.intersected(words[j].box);
                        // An overlap counts only when it is more than 0.5 in both directions: a
                        // wide but very thin strip, as between two stacked lines of text, is
                        // allowed.
                        EXPECT_FALSE(both.width() > 0.5 && both.height() > 0.5)
                            << words[i].text.toStdString() << " over " << words[j].text.toStdString();
                    }
                }
                // Every band named, beside the plot; the legend under it.
                for (const TChartBand &band : chart.bands()) {
                    // The PDF gives single words, so the first word stands for a label of several
                    // words. The position right of the plot keeps the same word elsewhere on the
                    // page from counting.
                    const QString first = band.label.section(u' ', 0, 0);
                    const auto named = std::find_if(words.begin(), words.end(), [&](const TPageWord &w) {
                        return w.text == first && w.box.left() > plot.right();
                    });
                    EXPECT_NE(named, words.end()) << band.label.toStdString();
                }
                for (const TPageWord &word : words) {
                    if (word.text == u"Earlier:" || word.text == u"Now:") {
                        EXPECT_GT(word.box.top(), plot.bottom()) << word.text.toStdString();
                    }
                }
                // The loops above pass on an empty list of words; this proves that text was read
                // back from the page and that the legend is on it.
                EXPECT_TRUE(texts.contains(QStringLiteral("Earlier:"))) << texts.join(u' ').toStdString();
            }
        }
    }
}

} // namespace
