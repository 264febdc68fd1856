// The table window: the exam as the organisation's paper audiological
// evaluation form, painted from the current exam result. Read-only; prints
// and copies from its context menu.
#pragma once

#include "display/table_cells.h"
#include "display/table_grid.h"

#include <QDialog>

#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QTextEdit;
class QScrollArea;
class TExamResult;

class TfTable : public QDialog
{
    Q_OBJECT

public:
    // `exam` and `cache` belong to the main window and outlive this window.
    TfTable(const TExamResult &exam, TMaxScoreCache &cache, QWidget *parent = nullptr);

    // The text a grid's cell shows, by the same routine that paints it
    // (the maximum-score column fills the cache as its row 0 is read).
    QString cellText(const QString &gridName, int column, int row);
    TTableGrid *grid(const QString &name) const;

    // Fills the header edits, check boxes, type panels and comments, then
    // scrolls to the top; runs whenever the window becomes active.
    void FormActivate();

    void pmPrintTblClick();
    void pmCopyTblClick();
    void pmExitTblClick();

    QWidget *Panel1 = nullptr;
    QScrollArea *scroller = nullptr;
    QLineEdit *eName = nullptr, *eAge = nullptr, *eSSN = nullptr, *eAudiol = nullptr, *eExamDt = nullptr,
              *eClaim = nullptr, *eClin = nullptr, *eRefRsn = nullptr, *eRefSrc = nullptr;
    QCheckBox *CheckBox1 = nullptr, *CheckBox2 = nullptr, *CheckBox3 = nullptr, *CheckBox4 = nullptr,
              *CheckBox5 = nullptr, *CheckBox6 = nullptr, *CheckBox7 = nullptr, *CheckBox8 = nullptr,
              *CheckBox9 = nullptr, *CheckBox10 = nullptr, *CheckBox11 = nullptr, *CheckBox12 = nullptr,
              *CheckBox13 = nullptr, *CheckBox14 = nullptr;
    QLabel *pTTypeR = nullptr, *pTTypeL = nullptr;
    QTextEdit *ZovMemo1 = nullptr;
    QMenu *pmMenuTbl = nullptr;
    QAction *pmPrintTbl = nullptr, *pmCopyTbl = nullptr, *pmExitTbl = nullptr;

protected:
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void buildStaticLayout();
    void buildControls();
    void buildGrids();
    void buildMenu();
    void fillCheckBoxes();
    void fitCommentText();

    // The four painting routines; each handles its family of grids.
    void StringGridDrawCell(TTableGrid &grid, int column, int row, const QRect &rect, QPainter &p);
    void StringGridDrawBCell(TTableGrid &grid, int column, int row, const QRect &rect, QPainter &p);
    void StringGridDrawCCell(TTableGrid &grid, int column, int row, const QRect &rect, QPainter &p);
    void StringGridDrawDCell(TTableGrid &grid, int column, int row, const QRect &rect, QPainter &p);

    // The cell's text by its grid's reading rule; the cell lies inside the grid.
    QString gridCellText(const TGridDef &def, int column, int row);
    // Each painted grid's cells as its description, for screen readers.
    void describeGrids();
    QString airBoneText(const TGridDef &def, int column, int row) const;
    QString plainText(const TGridDef &def, int column, int row) const;
    QString derivedText(const TGridDef &def, int column, int row);
    QString piece(TPieceRef ref) const;

    const TExamResult &m_exam;
    TMaxScoreCache &m_cache;
    std::vector<TTableGrid *> m_grids;
};

// Opening from the main window: clears the cache, runs the window modally
// through the dialog seam, frees it when it closes.
void ShowTable(const TExamResult &exam, TMaxScoreCache &cache, QWidget *parent = nullptr);
