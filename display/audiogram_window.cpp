/*
 * Runs the main window of the audiogram display: it fetches an exam through the RPC broker, shows
 * it on a chart and offers the menu commands for viewing, comparing, printing, copying and
 * exporting. FetchExamData puts the reply into m_exam and the two series, and Chart1AfterDraw
 * paints the symbols from that state at each redraw. A view command sets separateView, places the
 * chart and ends in layoutExtras, which fits the bands, legend, compare panel and degree summary
 * around it. The constructor's order matters, since each build step uses what the step before it
 * created.
 */
#include "display/audiogram_window.h"
#include "shell/centre_window.h"

#include "broker/dialog_service.h"
#include "broker/rpc_broker.h"
#include "broker/server_list.h"
#include "broker/settings.h"
#include "broker/utilities.h"
#include "broker/windows/scripted_dialogs.h"
#include "display/audiogram_symbols.h"
#include "display/chart_text.h"
#include "display/compare_panel.h"
#include "display/display_start_up.h"
#include "display/key_window.h"
#include "display/table_window.h"
#include "records/external_date.h"
#include "records/find_window.h"
#include "shell/about_box.h"
#include "shell/widget_output.h"

#include <QActionGroup>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>

#include <functional>

namespace {

// The overlapping height is that of the whole window, menu bar included. The separate height is
// the client area alone, so code that uses it adds the menu bar's height.
constexpr int kOverlapWidth = 600;
constexpr int kOverlapHeight = 625;
constexpr int kSeparateWidth = 771;
constexpr int kSeparateClientHeight = 505;
constexpr int kChartTop = 8;
constexpr int kOverlapChartWidth = 500;
constexpr int kOverlapChartHeight = 535;
constexpr int kSeparateChartWidth = 740;
constexpr int kSeparateChartHeight = 460;
constexpr int kExtrasGap = 8;

const QString kDisplayKey = QStringLiteral("Software\\Tolvane\\Display");

// Value and Kind are set together, so a parameter slot never keeps the kind of an earlier call.
void setLiteral(TRPCBroker &broker, int index, const QString &value)
{
    broker.Param()[index].Value = value;
    broker.Param()[index].Kind = TParamType::Literal;
}

// Runs a step and shows what it raised in a message box; the dialog seam's
// end of the program passes through.
void showingFailures(const std::function<void()> &step)
{
    try {
        step();
    } catch (const TProgramEnded &) {
        // Rethrown before the other handlers get a chance, otherwise the end of the program could
        // turn into a message box and the window would carry on.
        throw;
    } catch (const EBrokerError &error) {
        showMessage(error.message(), TMsgKind::Error);
    } catch (const std::exception &error) {
        showMessage(QString::fromLocal8Bit(error.what()), TMsgKind::Error);
    }
}

} // namespace

// buildComparisonMenus looks for mLayer, so buildMenus must come first. loadDisplaySettings checks
// actions that buildComparisonMenus makes. FormCreate comes last because it may show the exam at
// once and needs the chart, the menus and the settings.
TfAudiogram::TfAudiogram(const QStringList &arguments, QWidget *parent) : QMainWindow(parent)
{
    setObjectName(QStringLiteral("TfAudiogram"));
    setFont(QFont(QStringLiteral("MS Sans Serif"), 8));
    resize(595, 623);

    RPCBroker1 = new TRPCBroker(this);
    RPCBroker1->setObjectName(QStringLiteral("RPCBroker1"));
    RPCBroker1->setClearParameters(true);
    RPCBroker1->setClearResults(true);
    RPCBroker1->setListenerPort(9200);
    RPCBroker1->setRpcVersion(QStringLiteral("1"));
    RPCBroker1->setKernelLogIn(true);
    RPCBroker1->setServer(SiteDefaultServerName());
    // The callback empties both series first because FetchExamData only adds points. It reads
    // Series1 and Series2 when it runs, not here, so buildChart may still set them afterwards.
    m_startUp = std::make_unique<TDisplayStartUp>(selection, *RPCBroker1, *this, [this] {
        Series1->Clear();
        Series2->Clear();
        FetchExamData(selection.DFN, selection.IEN);
    });

    buildChart();
    buildMenus();
    buildComparisonMenus();
    loadDisplaySettings();
    FormCreate(arguments);
}

TfAudiogram::~TfAudiogram() = default;

void TfAudiogram::buildChart()
{
    m_scroller = new QScrollArea(this);
    m_scroller->setFrameShape(QFrame::NoFrame);
    m_scroller->setAccessibleName(QStringLiteral("Audiogram view"));
    // The content keeps the size that the view commands and layoutExtras give it. The scroll area
    // shows scroll bars when the window is smaller.
    m_scroller->setWidgetResizable(false);
    m_content = new QWidget;
    m_content->setAutoFillBackground(true);
    m_scroller->setWidget(m_content);
    setCentralWidget(m_scroller);

    Chart1 = new TChart(m_content);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    // A picture to the eye; Tab reaches it and a reader says its thresholds.
    Chart1->setFocusPolicy(Qt::StrongFocus);
    Chart1->setAccessibleName(QStringLiteral("Audiogram"));
    Chart1->setFont(QFont(QStringLiteral("Arial"), 8));
    ConfigureAudiogramChart(*Chart1);
    // These pointers refer to series held by the chart. Index 0 is the right ear and 1 the left,
    // as ConfigureAudiogramChart sets them up.
    Series1 = &Chart1->Series(0);
    Series2 = &Chart1->Series(1);
    Chart1->setAfterDraw([this](TChartCanvas &canvas) { Chart1AfterDraw(canvas); });

    DegreeSummary = new QLabel(m_content);
    DegreeSummary->setObjectName(QStringLiteral("DegreeSummary"));
    DegreeSummary->setFont(Chart1->font());
    // Plain text keeps characters such as "<" from being read as markup. Word wrap lets
    // layoutExtras ask for the height at a given width.
    DegreeSummary->setTextFormat(Qt::PlainText);
    DegreeSummary->setWordWrap(true);
    DegreeSummary->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    DegreeSummary->hide();
}

// Creates the panel at the first comparison. Code that only wants to know whether it exists must
// test m_comparePanel, since a call here would build it.
TComparePanel &TfAudiogram::comparePanel()
{
    // Its shift tables cost a start more than the chart itself, and most
    // starts never compare.
    if (!m_comparePanel) {
        m_comparePanel = new TComparePanel(m_content);
        m_comparePanel->hide();
    }
    return *m_comparePanel;
}

void TfAudiogram::buildComparisonMenus()
{
    // The View menu is found by its content, as the one that holds mLayer. The pointer is used
    // below without a check, so mLayer must already be in a menu of the menu bar.
    QMenu *view = nullptr;
    for (QAction *action : menuBar()->actions()) {
        if (action->menu() && action->menu()->actions().contains(mLayer)) {
            view = action->menu();
        }
    }
    const auto add = [this](QMenu *menu, const char *name, const QString &text, bool checkable,
                            void (TfAudiogram::*handler)()) {
        QAction *action = menu->addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        action->setCheckable(checkable);
        // triggered comes from a user's choice and not from setChecked, so code can set a check
        // mark without running the handler.
        connect(action, &QAction::triggered, this, handler);
        return action;
    };
    view->addSeparator();
    mCompareWith = add(view, "mCompareWith", QStringLiteral("Compare with &Earlier Exam..."), false,
                       &TfAudiogram::mCompareWithClick);
    mCompare = add(view, "mCompare", QStringLiteral("Co&mpare"), true, &TfAudiogram::mCompareClick);
    // Stays disabled until compareWithChosenExam has loaded an earlier exam. clearComparison
    // disables it again.
    mCompare->setEnabled(false);
    view->addSeparator();
    mDegree = add(view, "mDegree", QStringLiteral("&Degree of Loss"), true, &TfAudiogram::mDegreeClick);
    mDegreeBands =
        add(view, "mDegreeBands", QStringLiteral("Degree &Bands"), true, &TfAudiogram::mDegreeBandsClick);
    QMenu *classifications = view->addMenu(QStringLiteral("Degree C&lassification"));
    // An action group is exclusive by default, so checking one classification unchecks the other.
    auto *group = new QActionGroup(this);
    mClark = classifications->addAction(ClassificationName(TDegreeClassification::Clark1981));
    mClark->setObjectName(QStringLiteral("mClark"));
    mWho = classifications->addAction(ClassificationName(TDegreeClassification::Who2021));
    mWho->setObjectName(QStringLiteral("mWho"));
    for (QAction *action : {mClark, mWho}) {
        action->setCheckable(true);
        group->addAction(action);
    }
    connect(mClark, &QAction::triggered, this,
            [this] { setClassification(TDegreeClassification::Clark1981); });
    connect(mWho, &QAction::triggered, this, [this] { setClassification(TDegreeClassification::Who2021); });
}

// Only the exact text "WHO" selects Who2021. A missing or different value gives Clark1981, and
// both check marks default to off. Nothing is laid out or saved here, as setChecked does not start
// the click handlers.
void TfAudiogram::loadDisplaySettings()
{
    const auto settings = OpenSettings(TRegRoot::User);
    settings->beginGroup(SettingsGroup(kDisplayKey));
    m_classification = settings->value(QStringLiteral("DegreeClassification")).toString() == u"WHO"
                           ? TDegreeClassification::Who2021
                           : TDegreeClassification::Clark1981;
    mDegree->setChecked(settings->value(QStringLiteral("DegreeOfLoss"), false).toBool());
    mDegreeBands->setChecked(settings->value(QStringLiteral("DegreeBands"), false).toBool());
    (m_classification == TDegreeClassification::Clark1981 ? mClark : mWho)->setChecked(true);
}

// Writes all three settings whichever one changed. The text "WHO" must match the one that
// loadDisplaySettings compares with.
void TfAudiogram::saveDisplaySettings() const
{
    const auto settings = OpenSettings(TRegRoot::User);
    settings->beginGroup(SettingsGroup(kDisplayKey));
    settings->setValue(QStringLiteral("DegreeClassification"),
                       m_classification == TDegreeClassification::Clark1981 ? QStringLiteral("Clark")
                                                                            : QStringLiteral("WHO"));
    settings->setValue(QStringLiteral("DegreeOfLoss"), mDegree->isChecked());
    settings->setValue(QStringLiteral("DegreeBands"), mDegreeBands->isChecked());
}

void TfAudiogram::buildMenus()
{
    // One row describes a command in the menu bar and, if popupAction is set, its twin in the
    // context menu. A row with a null popupAction has no shortcut either, because the shortcut is
    // put on the popup action.
    struct TCommand
    {
        QAction *TfAudiogram::*action;
        const char *name;
        const char *menu;
        const char *text;
        void (TfAudiogram::*handler)();
        bool separatorBefore;
        bool separatorAfter;
        QAction *TfAudiogram::*popupAction;
        const char *popupName;
        const char *popupText;
        const char *shortcut;
    };
    // Rows of the same menu must stand together: a new menu starts whenever the title differs from
    // the previous row's, so a scattered row would open a second menu of the same name.
    static const TCommand commands[] = {
        {&TfAudiogram::mNew, "mNew", "&File", "Get &New Record", &TfAudiogram::mNewClick, false, true,
         nullptr, nullptr, nullptr, nullptr},
        {&TfAudiogram::mPrint, "mPrint", "&File", "&Print...", &TfAudiogram::mPrintClick, false, false,
         &TfAudiogram::pmPrint, "pmPrint", "&Print Graph", "Ctrl+P"},
        {&TfAudiogram::mExportPdf, "mExportPdf", "&File", "Export as P&DF...", &TfAudiogram::mExportPdfClick,
         false, false, nullptr, nullptr, nullptr, nullptr},
        {&TfAudiogram::mCopy, "mCopy", "&File", "&Copy", &TfAudiogram::mCopyClick, false, false,
         &TfAudiogram::pmCopy1, "pmCopy1", "Copy", "Ctrl+1"},
        {&TfAudiogram::mRefresh, "mRefresh", "&File", "&Refresh", &TfAudiogram::mRefreshClick, false, true,
         nullptr, nullptr, nullptr, nullptr},
        {&TfAudiogram::mExit, "mExit", "&File", "E&xit", &TfAudiogram::mExitClick, false, false,
         &TfAudiogram::pmExit, "pmExit", "e&Xit", "Ctrl+X"},
        {&TfAudiogram::mSeparate, "mSeparate", "&View", "&Separate", &TfAudiogram::mSeparateClick, false,
         false, &TfAudiogram::pmSep1, "pmSep1", "&Separate", "Ctrl+S"},
        {&TfAudiogram::mLayer, "mLayer", "&View", "&Overlapping", &TfAudiogram::mLayerClick, false, false,
         &TfAudiogram::pmOverlap1, "pmOverlap1", "&Overlapping", "Ctrl+O"},
        {&TfAudiogram::mTable, "mTable", "&View", "&Table", &TfAudiogram::mTableClick, false, false,
         &TfAudiogram::Table12, "Table12", "&Table", "Ctrl+T"},
        {&TfAudiogram::mKey, "mKey", "&View", "&Key", &TfAudiogram::mKeyClick, true, false,
         &TfAudiogram::pmKey, "pmKey", "&Key", "Ctrl+K"},
        {&TfAudiogram::mAbout, "mAbout", "&Help", "&About...", &TfAudiogram::mAboutClick, false, false,
         nullptr, nullptr, nullptr, nullptr},
    };

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QMenu *current = nullptr;
    for (const TCommand &c : commands) {
        const QString menuTitle = QString::fromLatin1(c.menu);
        if (!current || current->title() != menuTitle) {
            current = menuBar()->addMenu(menuTitle);
        }
        if (c.separatorBefore) {
            current->addSeparator();
        }
        QAction *action = current->addAction(QString::fromLatin1(c.text));
        action->setObjectName(QString::fromLatin1(c.name));
        connect(action, &QAction::triggered, this, c.handler);
        // Stores the action in the member the row names. Later code reaches the actions through
        // these members, for instance mLayer in buildComparisonMenus.
        this->*c.action = action;
        if (c.separatorAfter) {
            current->addSeparator();
        }
        if (c.popupAction) {
            QAction *popup = PopupMenu1->addAction(QString::fromLatin1(c.popupText));
            popup->setObjectName(QString::fromLatin1(c.popupName));
            // The shortcut belongs to the popup action alone. The same key on the menu bar's
            // action as well would be ambiguous to Qt, and neither would be triggered.
            popup->setShortcut(QKeySequence(QString::fromLatin1(c.shortcut)));
            popup->setShortcutContext(Qt::WindowShortcut);
            connect(popup, &QAction::triggered, this, c.handler);
            // The window takes the context menu's shortcuts as its own.
            addAction(popup);
            this->*c.popupAction = popup;
        }
    }
}

// Shows the exam only if the start-up reports success. A failure in either step ends in a message
// box instead of leaving the constructor.
void TfAudiogram::FormCreate(const QStringList &arguments)
{
    showingFailures([&] {
        if (m_startUp->run(arguments)) {
            showStartExam();
        }
    });
}

void TfAudiogram::showStartExam()
{
    // The axes belong to the chart and are created once. m_axes.middle also tells mSeparateClick
    // whether they exist.
    if (!m_axes.middle) {
        m_axes = CreateSeparateAxes(*Chart1);
    }
    // Where the window manager would put it, it may reach past the screen's edge.
    KeepOnScreen(*this);
    show();
    // The overlapping view is set up first because mRefreshClick returns early when no exam is
    // selected. With an exam, the refresh fetches it and applies the view again with its data.
    mLayerClick();
    mRefreshClick();
}

// Fetches the raw lines of one exam and changes neither m_exam nor the series, so it serves both
// the shown exam and the earlier one. A broker error gives nullopt and the caller words the
// message; other exceptions pass through.
std::optional<QStringList> TfAudiogram::callExamData(const QString &dfn, const QString &ien)
{
    // Commas are taken out of the exam number, so "1,234" is sent as "1234". If nothing is left,
    // "0" is sent instead of an empty parameter.
    QString number = Translate(ien, QStringLiteral(","), QString());
    if (number.isEmpty()) {
        number = QStringLiteral("0");
    }
    try {
        RPCBroker1->setRemoteProcedure(QStringLiteral("ZEHLAUD1"));
        setLiteral(*RPCBroker1, 0, dfn);
        setLiteral(*RPCBroker1, 1, number);
        RPCBroker1->Call();
    } catch (const EBrokerError &) {
        return std::nullopt;
    }
    return RPCBroker1->Results();
}

// Replaces m_exam and adds its points to the series. It does not clear them, so a caller must do
// so first or points would pile up. On failure the exam becomes empty, so no symbols of the
// previous one remain under the new selection.
void TfAudiogram::FetchExamData(const QString &dfn, const QString &ien)
{
    const std::optional<QStringList> lines = callExamData(dfn, ien);
    if (!lines) {
        m_exam = TExamResult();
        Chart1->update();
        showMessage(QStringLiteral("A problem with the RPC call - no data to graph"), TMsgKind::Error);
        return;
    }
    m_exam = TExamResult(*lines);
    selection.patientName = m_exam.patientName();
    // Points are added only while dataShown is 1. The exam itself is stored in either case, so the
    // symbols and titles can use it.
    if (selection.dataShown == 1) {
        Series1->color = kRightEarColor;
        Series2->color = kLeftEarColor;
        for (int line = TExamResult::FirstRightLine; line <= TExamResult::LastRightLine; ++line) {
            AddSeriesPoint(m_exam.reading(line), *Series1, *Series2);
        }
        for (int line = TExamResult::SeriesOnlyLine; line <= TExamResult::LastLeftLine; ++line) {
            AddSeriesPoint(m_exam.reading(line), *Series1, *Series2);
        }
    }
    // Rebuilt with each successful fetch, so a screen reader hears the values of the exam now on
    // the chart.
    Chart1->setAccessibleDescription(ChartTextEquivalent(m_exam) +
                                     QStringLiteral(" View, Table (Ctrl+T) lists every value of the exam."));
    Chart1->update();
}

// Both exams are placed by the axes of the same two series, so their thresholds line up. The
// legend goes into the foot area, whose height layoutExtras has reserved.
void TfAudiogram::Chart1AfterDraw(TChartCanvas &canvas)
{
    // The earlier exam goes underneath, so today's symbols stay on top.
    if (comparing()) {
        DrawEarlierExam(canvas, m_earlier, *Series1, *Series2);
    }
    DrawAudiogramSymbols(canvas, m_exam, *Series1, *Series2, separateView == 1);
    if (comparing()) {
        DrawComparisonLegend(canvas, Chart1->footArea(), m_earlier.examDate(), m_exam.examDate(),
                             Chart1->font());
    }
}

QRect TfAudiogram::printedArea() const
{
    // What is shown, without the empty margin the window keeps around it, so
    // the page shows it as large as the sheet allows.
    return m_content->childrenRect();
}

// Needs both the check mark and a loaded exam. Unchecking keeps m_earlier, so the comparison can
// return without another call to the server.
bool TfAudiogram::comparing() const
{
    return mCompare->isChecked() && !m_earlier.isEmpty();
}

// Tells whether something outside the chart widget is shown. The degree bands do not count, since
// the chart draws them itself.
bool TfAudiogram::extrasShown() const
{
    return comparing() || mDegree->isChecked();
}

// Fits the chart, the compare panel and the summary to the current view, check marks and exams,
// starting from the view's fixed sizes each time, so repeated calls do not add up. With
// resizeWindow false the window keeps the size the caller gave it.
void TfAudiogram::layoutExtras(bool resizeWindow)
{
    const bool separate = separateView == 1;
    const QSize viewChart = separate ? QSize(kSeparateChartWidth, kSeparateChartHeight)
                                     : QSize(kOverlapChartWidth, kOverlapChartHeight);
    const QSize viewContent = separate ? QSize(kSeparateWidth, kChartTop + kSeparateChartHeight + kChartTop)
                                       : QSize(kOverlapWidth, kChartTop + kOverlapChartHeight + kChartTop);
    const int viewHeight = separate ? kSeparateClientHeight + menuBar()->sizeHint().height() : kOverlapHeight;
    // The band names and the comparison's legend get room of their own
    // beside and below the plot, which stays where the view puts it.
    Chart1->setBands(mDegreeBands->isChecked() ? DegreeChartBands(m_classification)
                                               : std::vector<TChartBand>{});
    Chart1->setFootRoom(comparing() ? ComparisonLegendHeight(Chart1->font()) : 0);
    // Must follow setBands and setFootRoom, because the label width and foot room read here depend
    // on them.
    Chart1->resize(viewChart + QSize(Chart1->bandLabelWidth(), Chart1->footRoom()));
    const QRect chart = Chart1->geometry();
    // The content grows by as much as the chart did. With labels 40 wide and a foot 20 high, the
    // overlapping content goes from 600 x 551 to 640 x 571.
    QSize content = viewContent + (chart.size() - viewChart);

    // Tests the pointer so that a layout without a comparison does not create the panel.
    if (m_comparePanel) {
        m_comparePanel->setVisible(comparing());
    }
    if (comparing()) {
        TComparePanel &panel = comparePanel();
        panel.ShowComparison(m_earlier, m_exam);
        // QRect::right() is the last pixel inside, hence the + 1. A chart at x 64 with width 500
        // has right() 563, so the panel starts at 572.
        panel.move(chart.right() + 1 + kExtrasGap, chart.top());
        panel.show();
        content.setWidth(panel.geometry().right() + 1 + kExtrasGap);
        content.setHeight(std::max(content.height(), panel.geometry().bottom() + 1 + kExtrasGap));
    }
    DegreeSummary->setVisible(mDegree->isChecked());
    int summaryHeight = 0;
    if (mDegree->isChecked()) {
        DegreeSummary->setText(DegreeLines(m_exam, m_classification).join(u'\n'));
        // Uses the content width after the panel has widened it, so this step has to follow the
        // comparison. The height depends on this width through the word wrap.
        const int width = content.width() - 2 * kExtrasGap;
        summaryHeight = DegreeSummary->heightForWidth(width) + kExtrasGap;
        DegreeSummary->setGeometry(kExtrasGap, chart.bottom() + 1, width, summaryHeight - kExtrasGap);
        // summaryHeight includes the gap below the text. For a chart from 8 to 542 and a text 30
        // high, the content must reach 543 + 38 = 581.
        content.setHeight(std::max(content.height(), chart.bottom() + 1 + summaryHeight));
    }
    m_content->resize(content);
    if (resizeWindow) {
        // The view's own height has room to spare below the chart; grow only past it.
        resize(wantedWidth(),
               std::max(viewHeight,
                        content.height() + menuBar()->sizeHint().height() +
                            (viewHeight - menuBar()->sizeHint().height() - viewContent.height()) / 2));
    }
    Chart1->update();
}

// Empties the exam as well as the check mark, so comparing() is false until another earlier exam
// is chosen.
void TfAudiogram::clearComparison()
{
    m_earlier = TExamResult();
    mCompare->setChecked(false);
    mCompare->setEnabled(false);
}

void TfAudiogram::mCompareWithClick()
{
    // A menu command: nothing may escape into the event loop.
    showingFailures([this] { compareWithChosenExam(); });
}

void TfAudiogram::compareWithChosenExam()
{
    if (selection.DFN.isEmpty() || selection.IEN.isEmpty()) {
        return;
    }
    TfFind find(*RPCBroker1, this);
    find.setWindowTitle(QStringLiteral("Compare with Earlier Exam"));
    // The list has to be filled before KeepExamsBefore can narrow it to exams older than the shown
    // one. If none remain, the dialog is not opened.
    find.FormShow(selection.DFN, selection.patientName);
    find.KeepExamsBefore(selection.IEN, ExternalDateTime(m_exam.examDate()));
    if (find.ZovListA->count() == 0) {
        showMessage(QStringLiteral("This patient has no earlier exam to compare with."));
        return;
    }
    if (dialogs().runModal(find) != QDialog::Accepted || find.chosenIEN().isEmpty()) {
        return;
    }
    // Uses callExamData and not FetchExamData, which would replace the shown exam. If the call
    // fails, the comparison made before stays as it was.
    const std::optional<QStringList> lines = callExamData(selection.DFN, find.chosenIEN());
    if (!lines) {
        showMessage(QStringLiteral("A problem with the RPC call - no data to compare"), TMsgKind::Error);
        return;
    }
    m_earlier = TExamResult(*lines);
    mCompare->setEnabled(true);
    // Must precede layoutExtras, which asks comparing() and so reads this check mark.
    mCompare->setChecked(true);
    layoutExtras(true);
}

// Qt has already switched the check mark when triggered arrives, so the layout sees the new state.
void TfAudiogram::mCompareClick()
{
    layoutExtras(true);
}

void TfAudiogram::mDegreeClick()
{
    saveDisplaySettings();
    layoutExtras(true);
}

void TfAudiogram::mDegreeBandsClick()
{
    saveDisplaySettings();
    layoutExtras(true);
}

// m_classification must be set before the other steps: saving writes it, and the layout builds the
// bands and the summary from it.
void TfAudiogram::setClassification(TDegreeClassification classification)
{
    m_classification = classification;
    (classification == TDegreeClassification::Clark1981 ? mClark : mWho)->setChecked(true);
    saveDisplaySettings();
    layoutExtras(true);
}

// Besides arranging the view, this is where the window title and the chart's title and foot are
// written from m_exam. mSeparateClick does not write them, so a newly chosen exam has to pass
// through here.
void TfAudiogram::mLayerClick()
{
    // Set before the layout, because layoutExtras and wantedWidth choose their sizes by it.
    separateView = 0;
    resize(kOverlapWidth, kOverlapHeight);
    setWindowTitle(QStringLiteral("Audiogram Display (ZEHL*3*12) "));
    Chart1->setGeometry(64, kChartTop, kOverlapChartWidth, kOverlapChartHeight);
    m_content->resize(kOverlapWidth, kChartTop + kOverlapChartHeight + kChartTop);
    Chart1->setTitle({m_exam.patientName() + QStringLiteral(" (") + m_exam.ssn() + QStringLiteral(")  On ") +
                      m_exam.examDate() + QStringLiteral("  Age: ") + m_exam.age()});
    Chart1->setSubFoot({m_exam.audiologist() + QStringLiteral("; ") + m_exam.piece(0, 6) +
                        QStringLiteral("; at: ") + m_exam.station()});
    ApplyOverlappingAxes(*Chart1, m_axes);
    // Without extras the window keeps the size set above. With them, layoutExtras sizes it again
    // to make room.
    layoutExtras(extrasShown());
    update();
}

void TfAudiogram::mSeparateClick()
{
    if (!m_axes.middle) {
        return; // the extra axes exist once an exam is shown
    }
    Chart1->move(8, kChartTop);
    resize(kSeparateWidth, kSeparateClientHeight + menuBar()->sizeHint().height());
    separateView = 1;
    Chart1->resize(kSeparateChartWidth, kSeparateChartHeight);
    m_content->resize(kSeparateWidth, kChartTop + kSeparateChartHeight + kChartTop);
    ApplySeparateAxes(*Chart1, m_axes);
    layoutExtras(extrasShown());
    update();
}

// Fetches the selected exam again and keeps the current view. Clearing first prevents doubled
// points, and applying the view at the end renews the layout, such as the degree summary, from the
// new data.
void TfAudiogram::mRefreshClick()
{
    if (selection.IEN.isEmpty()) {
        return;
    }
    Series1->Clear();
    Series2->Clear();
    FetchExamData(selection.DFN, selection.IEN);
    if (separateView == 1) {
        mSeparateClick();
    } else {
        mLayerClick();
    }
}

void TfAudiogram::mNewClick()
{
    // A comparison belongs to the exam it was made for.
    clearComparison();
    if (!m_startUp->chooseAnotherExam()) {
        return;
    }
    // dataShown may not be 1 yet during this fetch, in which case no points are added. It is set
    // afterwards, and mRefreshClick below clears the series and fetches with it set.
    if (!selection.DFN.isEmpty()) {
        FetchExamData(selection.DFN, selection.IEN);
        selection.dataShown = 1;
    }
    mLayerClick();
    mRefreshClick();
}

void TfAudiogram::mPrintClick()
{
    // The window's client area: the chart as on screen, without the menu bar.
    PrintWidgetFitted(*m_content, this, QStringLiteral("ZEHLPILU3"), printedArea());
}

namespace {

// Letters and digits kept, every other run of characters one "_".
QString fileNamePart(const QString &text)
{
    // A run becomes a single "_", so removing one from each end is enough: "LAST,FIRST M." becomes
    // "LAST_FIRST_M_" and then "LAST_FIRST_M". Letters outside A-Z also count as other characters.
    static const QRegularExpression others(QStringLiteral("[^A-Za-z0-9]+"));
    static const QRegularExpression edges(QStringLiteral("^_|_$"));
    return QString(text).replace(others, QStringLiteral("_")).remove(edges);
}

} // namespace

// For "AUG 03, 2005@10:45" the part before "@" is parsed and written as 2005-08-03. A day that
// cannot be parsed is used as cleaned text.
QString TfAudiogram::SuggestedPdfName() const
{
    // The exam date is sent as "AUG 03, 2005@10:45"; the name takes the day, sortable.
    const QString day = m_exam.examDate().section(u'@', 0, 0).trimmed();
    const QDate date = ExternalDateTime(day).date();
    QStringList parts{fileNamePart(m_exam.patientName()),
                      date.isValid() ? date.toString(Qt::ISODate) : fileNamePart(day)};
    // Empty parts are dropped so that no stray "_" remains. If both are empty, the name is
    // "audiogram.pdf".
    parts.removeAll(QString());
    return (parts.isEmpty() ? QStringLiteral("audiogram") : parts.join(u'_')) + QStringLiteral(".pdf");
}

// Writes the visible chart content followed by the panel of a table built just for this and not
// shown. The cache is declared before the table so that it outlives it, and m_maxScoreCache stays
// untouched. False means the file was not written.
bool TfAudiogram::SaveExamAsPdf(const QString &path)
{
    TMaxScoreCache cache;
    TfTable table(m_exam, cache, this);
    table.FormActivate();
    return SaveWidgetsAsPdf({{m_content, printedArea()}, table.Panel1}, path, QStringLiteral("ZEHLPILU3"));
}

void TfAudiogram::mExportPdfClick()
{
    QFileDialog dialog(this, QStringLiteral("Export as PDF"));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("PDF files (*.pdf)"));
    // Added by the dialog when the user types a name without a suffix.
    dialog.setDefaultSuffix(QStringLiteral("pdf"));
    dialog.setDirectory(QDir::home());
    dialog.selectFile(SuggestedPdfName());
    if (dialogs().runModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return;
    }
    const QString path = dialog.selectedFiles().front();
    if (!SaveExamAsPdf(path)) {
        showMessage(QStringLiteral("The PDF file could not be written to %1.").arg(path), TMsgKind::Error);
    }
}

void TfAudiogram::mCopyClick()
{
    // With the comparison or the degree shown they go with the chart.
    if (extrasShown()) {
        CopyWidgetToClipboard(*m_content);
    } else {
        CopyWidgetToClipboard(*Chart1);
    }
}

void TfAudiogram::mExitClick()
{
    // Leads to closeEvent, which ends the program.
    close();
}

void TfAudiogram::mTableClick()
{
    ShowTable(m_exam, m_maxScoreCache, this);
}

void TfAudiogram::mKeyClick()
{
    (new TfAudKey(this))->show();
}

void TfAudiogram::mAboutClick()
{
    ShowAbout(TShellProgram::Display, this);
}

// The base is 600 only for an exam shown in the overlapping view, otherwise 771. Room for the band
// labels and the compare panel is added so that this agrees with layoutExtras.
int TfAudiogram::wantedWidth() const
{
    const int width = (selection.dataShown == 1 && separateView == 0 ? kOverlapWidth : kSeparateWidth) +
                      Chart1->bandLabelWidth();
    return comparing() ? width + TComparePanel::PanelWidth + kExtrasGap : width;
}

void TfAudiogram::paintEvent(QPaintEvent *event)
{
    // Holds the window at its wanted width: a width dragged by the user is undone at the next
    // paint, while the height stays free. wantedWidth must not depend on the current width, or
    // painting and resizing could chase each other.
    if (width() != wantedWidth()) {
        resize(wantedWidth(), height());
    }
    QMainWindow::paintEvent(event);
}

void TfAudiogram::FormActivate()
{
    // Without an exam there is nothing to display, so the first activation ends the program.
    if (selection.dataShown < 1) {
        QCoreApplication::quit();
        return;
    }
    // Clears the minimized, maximized and full-screen states, since the views set window sizes of
    // their own.
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
    Series1->active = true;
    Series2->active = true;
    Series1->title = QStringLiteral("Right Ear");
    Series2->title = QStringLiteral("Left Ear");
    m_scroller->verticalScrollBar()->setValue(0);
}

void TfAudiogram::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Qt sends ActivationChange on losing activation too, so isActiveWindow() picks out the gain.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        FormActivate();
    }
}

void TfAudiogram::closeEvent(QCloseEvent *event)
{
    event->accept();
    // Quits explicitly, because an open table or key window would otherwise keep the event loop
    // running.
    QCoreApplication::quit();
}

void TfAudiogram::contextMenuEvent(QContextMenuEvent *event)
{
    PopupMenu1->exec(event->globalPos());
}
