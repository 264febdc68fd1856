// The large-text checker itself: it sees a cut-off text and two controls
// laid over each other, and passes a window laid out by its layout.
#include "cmake/layout_check.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

// Builds one window by hand with exactly two faults, then one sized by its layout with none, so
// that both a missed fault and a false alarm fail the test.
TEST(LayoutCheck, SeesCutOffTextsAndOverlapsOnly)
{
    QWidget window;
    auto *cut = new QLabel(QStringLiteral("A heading far wider than its box"), &window);
    cut->setGeometry(0, 0, 40, 20);
    auto *first = new QPushButton(QStringLiteral("OK"), &window);
    auto *second = new QPushButton(QStringLiteral("Cancel"), &window);
    first->setGeometry(0, 40, 120, 30);
    // The first button spans x 0 to 119 and this one starts at 60 on the same row, so they share
    // 60 pixels. The label ends at y 19, above both, and adds no overlap.
    second->setGeometry(60, 40, 120, 30);
    window.resize(400, 200);
    const QStringList faults = layout::Faults(window);
    EXPECT_EQ(faults.size(), 2) << faults.join(QStringLiteral("; ")).toStdString();
    EXPECT_TRUE(
        faults.filter(QStringLiteral("cuts its text off")).first().contains(QStringLiteral("A heading")));
    EXPECT_EQ(faults.filter(QStringLiteral("overlap")).size(), 1);

    QWidget laidOut;
    auto *row = new QHBoxLayout(&laidOut);
    row->addWidget(new QLabel(QStringLiteral("Access code")));
    row->addWidget(new QCheckBox(QStringLiteral("Change Verify Code")));
    row->addWidget(new QPushButton(QStringLiteral("OK")));
    laidOut.adjustSize();
    EXPECT_TRUE(layout::Faults(laidOut).isEmpty()) << layout::Faults(laidOut).join(u';').toStdString();
}
