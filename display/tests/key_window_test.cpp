/*
 * Checks the key to the audiogram symbols, first as a picture and then as a window. The picture is
 * drawn on a canvas that records its primitives, and the recording is searched for every symbol as
 * DrawSymbol itself would draw it, so key and chart cannot drift apart unnoticed. The colour
 * checks count on the two ear headings being the first primitives drawn.
 */
#include "display/audiogram_symbols.h"
#include "display/key_window.h"

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Primitives = std::vector<TCanvasPrimitive>;

// Finds the symbol's strokes, drawn in black, anywhere in the picture.
bool drawsSymbol(const Primitives &all, TAudSymbol symbol)
{
    // Tries each stroke as the start of the symbol. A drawing at the origin tells where its first
    // point falls, and a second one is moved to make the points meet: with first points (-4, -4)
    // and (60, 30) the shift is (64, 34).
    for (const TCanvasPrimitive &first : all) {
        if (first.kind == TCanvasPrimitive::Kind::Text) {
            continue;
        }
        TRecordingCanvas probe;
        DrawSymbol(probe, symbol, 0, 0, Qt::black);
        const QPoint shift = first.points.front() - probe.primitives().front().points.front();
        // Otherwise the search below would also demand the strokes drawn at the origin.
        probe.clear();
        DrawSymbol(probe, symbol, shift.x(), shift.y(), Qt::black);
        // The strokes must follow one another without a gap, in the order in which DrawSymbol
        // makes them.
        if (std::search(all.begin(), all.end(), probe.primitives().begin(), probe.primitives().end()) !=
            all.end()) {
            return true;
        }
    }
    return false;
}

TEST(SymbolKey, DrawsTheChartsOwnSymbolsInRowOrder)
{
    TRecordingCanvas canvas;
    DrawKeyPicture(canvas);
    const Primitives &drawn = canvas.primitives();

    QStringList texts;
    for (const TCanvasPrimitive &p : drawn) {
        if (p.kind == TCanvasPrimitive::Kind::Text) {
            texts << p.text;
        }
        for (const QPoint &point : p.points) {
            // QRect::contains excludes a point at x equal to the width or y equal to the height.
            EXPECT_TRUE(QRect(0, 0, kKeyPictureWidth, kKeyPictureHeight).contains(point))
                << p.toString().toStdString();
        }
    }
    EXPECT_EQ(texts, (QStringList{"Right", "Left", "Air Conduction", "Air Masked", "Bone Conduction",
                                  "Bone Masked", "No Response", "Contra AR", "Ipsi AR"}));
    EXPECT_EQ(drawn[0].color, kRightEarTextColor);
    EXPECT_EQ(drawn[1].color, kLeftEarColor);

    for (TAudSymbol symbol :
         {TAudSymbol::RightAir, TAudSymbol::LeftAir, TAudSymbol::RightAirMasked, TAudSymbol::LeftAirMasked,
          TAudSymbol::RightBone, TAudSymbol::LeftBone, TAudSymbol::RightBoneMasked,
          TAudSymbol::LeftBoneMasked, TAudSymbol::RightAirArrow, TAudSymbol::LeftAirArrow,
          TAudSymbol::RightContra, TAudSymbol::LeftContra, TAudSymbol::RightIpsi, TAudSymbol::LeftIpsi}) {
        EXPECT_TRUE(drawsSymbol(drawn, symbol)) << int(symbol);
    }
    // Every stroke is black.
    EXPECT_TRUE(std::all_of(drawn.begin() + 2, drawn.end(),
                            [](const TCanvasPrimitive &p) { return p.color == QColor(Qt::black); }));
}

TEST(SymbolKey, EachOpeningIsAnIndependentWindow)
{
    QWidget owner;
    // A QPointer becomes null when its window is deleted, which is how the test sees the deletion.
    QPointer<TfAudKey> first = new TfAudKey(&owner);
    QPointer<TfAudKey> second = new TfAudKey(&owner);
    first->show();
    second->show();
    EXPECT_EQ(first->windowTitle(), QStringLiteral("Audiogram Key"));
    EXPECT_TRUE(first->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_LE(first->width(), 213);
    EXPECT_LE(first->height(), 252);
    first->close();
    // The deletion is waiting as a posted event, and no event loop runs here to deliver it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    ASSERT_FALSE(second.isNull());
    EXPECT_TRUE(second->isVisible());
}

} // namespace
