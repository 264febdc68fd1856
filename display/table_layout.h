// The paper form's layout: the 28 grids, the fixed captions and the column
// headings of the table window, as data.
#pragma once

#include "display/table_grid.h"

#include <QRect>

#include <span>

enum class TCaptionStyle
{
    Boxed,     // white bordered panel, text at the left
    Centred,   // white bordered panel, text centred
    Bold,      // white bordered panel, bold text at the left
    BoldPlain, // bold text on the form, no panel
    Bar,       // section bar: bold, centred, shaded
    Wrapped,   // white bordered panel, text word-wrapped
    Separator, // narrow empty bordered panel between the halves
};

struct TCaptionDef
{
    QRect place;
    const char *text;
    TCaptionStyle style;
};

// Column headings over a grid: one centred caption per column, "|" between
// the texts; they line up with the grid's own columns.
struct THeadingDef
{
    const char *grid;
    int top, height;
    const char *texts;
};

// Row captions beside a grid: one caption per row, "|" between the texts;
// they line up with the grid's own rows.
struct TRowCaptionDef
{
    const char *grid;
    int left, width;
    const char *texts;
};

std::span<const TGridDef> TableGrids();
std::span<const TCaptionDef> TableCaptions();
std::span<const THeadingDef> TableHeadings();
std::span<const TRowCaptionDef> TableRowCaptions();
const TGridDef *FindTableGrid(const QString &name);
