// TfAudiogram, the display program's main window: the chart in its two
// views and the window's commands. It holds the exam selection that its
// start-up chain (display_start_up.h) and Get New Record fill.
#pragma once

#include "display/audiogram_chart.h"
#include "display/display_selection.h"
#include "display/exam_result.h"
#include "display/table_cells.h"

#include <QMainWindow>
#include <QStringList>

#include <memory>
#include <optional>

class QAction;
class QLabel;
class QMenu;
class QScrollArea;
class TComparePanel;
class TDisplayStartUp;
class TRPCBroker;

class TfAudiogram : public QMainWindow
{
    Q_OBJECT

public:
    // Creation runs the start-up chain on the given arguments (the program
    // name not included). A start-up failure shows its message and ends the
    // program through the dialog seam.
    explicit TfAudiogram(const QStringList &arguments, QWidget *parent = nullptr);
    ~TfAudiogram() override;

    // Components.
    TRPCBroker *RPCBroker1 = nullptr;
    TChart *Chart1 = nullptr;
    TPointSeries *Series1 = nullptr; // "Right Ear"
    TPointSeries *Series2 = nullptr; // "Left Ear"
    QMenu *PopupMenu1 = nullptr;
    QAction *mNew = nullptr, *mPrint = nullptr, *mExportPdf = nullptr, *mCopy = nullptr, *mRefresh = nullptr,
            *mExit = nullptr, *mSeparate = nullptr, *mLayer = nullptr, *mTable = nullptr, *mKey = nullptr,
            *mAbout = nullptr;
    // Beyond the paper form: comparison with an earlier exam, degree of loss.
    QAction *mCompareWith = nullptr, *mCompare = nullptr, *mDegree = nullptr, *mDegreeBands = nullptr,
            *mClark = nullptr, *mWho = nullptr;
    QAction *pmPrint = nullptr, *pmCopy1 = nullptr, *pmExit = nullptr, *pmSep1 = nullptr,
            *pmOverlap1 = nullptr, *Table12 = nullptr, *pmKey = nullptr;

    TDisplaySelection selection;
    int separateView = 0;

    const TExamResult &exam() const { return m_exam; }
    const TExamResult &earlierExam() const { return m_earlier; }
    // An earlier exam is chosen and "Compare" is on.
    bool comparing() const;
    // The comparison's panel beside the chart, made when first needed.
    TComparePanel &comparePanel();
    QLabel *DegreeSummary = nullptr; // one line per ear under the chart

    // Commands.
    void mNewClick();
    void mPrintClick();
    // Asks for a file name (suggested from the patient and the exam date) and
    // writes the chart in its current view and the table as a PDF file.
    void mExportPdfClick();
    void mCopyClick();
    void mRefreshClick();
    void mExitClick();
    void mSeparateClick();
    void mLayerClick();
    void mTableClick();
    void mKeyClick();
    void mAboutClick();
    // Lists the patient's other exams and overlays the chosen one.
    void mCompareWithClick();
    void mCompareClick();
    void mDegreeClick();
    void mDegreeBandsClick();
    void setClassification(TDegreeClassification classification);
    TDegreeClassification classification() const { return m_classification; }

    // The part of the window that Print and Export put on the page: the
    // chart with the comparison and the degree of loss when they are shown.
    QRect printedArea() const;
    // The chart as the window shows it on page 1, the table on page 2.
    bool SaveExamAsPdf(const QString &path);
    // "NAME_OF_PATIENT_2005-08-03.pdf" from the exam header.
    QString SuggestedPdfName() const;

    void FetchExamData(const QString &dfn, const QString &ien);
    void Chart1AfterDraw(TChartCanvas &canvas);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    TComparePanel *m_comparePanel = nullptr;
    void buildChart();
    void buildMenus();
    // Runs the start-up chain; what it raised is shown in a message box.
    void FormCreate(const QStringList &arguments);
    // The exam start-up chose: the extra axes, the window on screen, the
    // overlapping view, then the refresh.
    void showStartExam();
    void FormActivate();
    // The width of the window for the current view.
    int wantedWidth() const;
    void buildComparisonMenus();
    void loadDisplaySettings();
    void saveDisplaySettings() const;
    // The exam-data call; the lines, or nothing after a broker error.
    std::optional<QStringList> callExamData(const QString &dfn, const QString &ien);
    // Places the shift panel and the degree summary beside and under the
    // chart when they are on; with resizeWindow the window is sized for them.
    void layoutExtras(bool resizeWindow);
    void clearComparison();
    void compareWithChosenExam();
    bool extrasShown() const;

    TExamResult m_exam;
    TExamResult m_earlier;
    TDegreeClassification m_classification = TDegreeClassification::Clark1981;
    TSeparateAxes m_axes;
    TMaxScoreCache m_maxScoreCache;
    std::unique_ptr<TDisplayStartUp> m_startUp;
    QScrollArea *m_scroller = nullptr;
    QWidget *m_content = nullptr;
};
