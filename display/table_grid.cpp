/*
 * Paints a fixed grid from its definition. cellRect is the one source of cell positions:
 * paintEvent passes each rectangle to the window's painter, then derives the lines from the same
 * rectangles.
 */
#include "display/table_grid.h"

#include <QPaintEvent>
#include <QPainter>

TTableGrid::TTableGrid(const TGridDef &def, CellPainter painter, QWidget *parent)
    : QWidget(parent), m_def(def), m_painter(std::move(painter))
{
    setObjectName(QString::fromLatin1(def.name));
    setGeometry(def.place);
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(def.fontPixels);
    setFont(font);
    // Nothing in a grid can be selected or typed into.
    setEnabled(false);
}

QRect TTableGrid::cellRect(int column, int row) const
{
    const int origin = m_def.border ? 1 : 0;
    return {origin + column * (m_def.columnWidth + m_def.lineWidth),
            origin + row * (m_def.rowHeight + m_def.lineWidth), m_def.columnWidth, m_def.rowHeight};
}

void TTableGrid::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    for (int row = 0; row < m_def.rows; ++row) {
        for (int column = 0; column < m_def.columns; ++column) {
            const QRect cell = cellRect(column, row);
            // The clip keeps long text out of neighbouring cells, and the restore undoes pen or
            // font changes made by the painter.
            p.save();
            p.setClipRect(cell);
            m_painter(*this, column, row, cell, p);
            p.restore();
        }
    }
    const QColor lineColour(128, 128, 128);
    const QRect last = cellRect(m_def.columns - 1, m_def.rows - 1);
    for (int column = 0; column < m_def.columns; ++column) {
        const QRect cell = cellRect(column, 0);
        // QRect::right() is the last pixel inside the cell, so the line starts one further.
        p.fillRect(cell.right() + 1, 0, m_def.lineWidth, last.bottom() + 1 + m_def.lineWidth, lineColour);
    }
    for (int row = 0; row < m_def.rows; ++row) {
        const QRect cell = cellRect(0, row);
        p.fillRect(0, cell.bottom() + 1, last.right() + 1 + m_def.lineWidth, m_def.lineWidth, lineColour);
    }
    if (m_def.border) {
        p.setPen(Qt::black);
        p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
}
