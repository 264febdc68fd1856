// The owner-drawn grids of the table window: fixed columns and rows, grid
// lines, no scrolling, and every cell painted by the window's routines.
#pragma once

#include "display/table_cells.h"

#include <QWidget>

#include <functional>

// What a grid shows; each kind has its reading rule in the table window.
enum class TGridContent
{
    Air,
    Bone,
    Averages,
    Probe,
    PeakImmittance,
    Contra,
    ReflexDecay,
    Ipsi,
    HalfLife,
    OtherTests,
    Srt,
    WordRecognition,
    MaxScore,
    SrtMasking,
};

struct TGridDef
{
    const char *name;
    TGridContent content;
    TTableSide side;
    QRect place; // on the panel
    int columns, rows;
    int columnWidth, rowHeight;
    bool border;
    int lineWidth;
    int fontPixels;
};

class TTableGrid : public QWidget
{
    Q_OBJECT

public:
    using CellPainter = std::function<void(TTableGrid &, int column, int row, const QRect &, QPainter &)>;

    TTableGrid(const TGridDef &def, CellPainter painter, QWidget *parent);

    const TGridDef &def() const { return m_def; }
    QRect cellRect(int column, int row) const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TGridDef m_def;
    CellPainter m_painter;
};
