/*
 * Builds the dialog that shows one exam as a fixed-size form, and fills it from the exam record.
 * The constructor sets out captions, painted grids, edits and boxes, and the menu, and reads
 * nothing from the exam. Text then arrives by two paths: grid cells are looked up through
 * gridCellText each time they are painted, while FormActivate writes the edits, boxes, type labels
 * and comments on showing and on activation. The two paths share the exam reference and the
 * maximum-score cache. Row 0 of the maximum-score grid fills that cache and the rows under it read
 * it, so row 0 has to be read first.
 */
#include "display/table_window.h"

#include "broker/dialog_service.h"
#include "display/exam_result.h"
#include "display/table_layout.h"
#include "shell/site_texts.h"
#include "shell/widget_output.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <array>

namespace {

// The form's fonts are fixed in pixels: the layout is laid out in pixels and
// must not grow with the screen's resolution.
constexpr int kPanelFontPixels = 9;   // 7 pt
constexpr int kWindowFontPixels = 11; // 8 pt
constexpr int kHeaderFontPixels = 11;

QFont arial(int pixels, bool bold = false)
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Indents with leading blanks, which become part of the text: reading an edit back gives the
// blanks too.
QString spaced(int spaces, const QString &text)
{
    return QString(spaces, u' ') + text;
}

// Nothing on the form may be changed: a control that gets the input focus
// disables itself until it has lost it again, and mouse and keys never reach
// it.
class TReadOnlyGuard : public QObject
{
public:
    using QObject::QObject;

    // Returning true swallows the event, false lets the control handle it as usual. Disabling the
    // control on FocusIn makes Qt take the focus away again, which brings the FocusOut that
    // enables it later. The cast result is used unchecked because guard() installs the filter on
    // widgets only.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *control = qobject_cast<QWidget *>(watched);
        switch (event->type()) {
        case QEvent::FocusIn:
            control->setEnabled(false);
            return false;
        case QEvent::FocusOut:
            // Queued: the focus leaves while the control is being disabled.
            QTimer::singleShot(0, control, [control] { control->setEnabled(true); });
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
            return true;
        default:
            return false;
        }
    }
};

// The right mouse button anywhere on the form opens the window's own menu.
void guard(QWidget *control, TReadOnlyGuard *readOnly)
{
    // Keeps clicks and Tab from giving focus; the filter's FocusIn branch deals with focus that is
    // set in code.
    control->setFocusPolicy(Qt::NoFocus);
    // With this policy Qt passes the menu request on to the parent, so it climbs to the window's
    // contextMenuEvent instead of opening an edit's own menu.
    control->setContextMenuPolicy(Qt::NoContextMenu);
    control->installEventFilter(readOnly);
    // The memo takes its mouse input on its viewport.
    if (auto *scrolled = qobject_cast<QAbstractScrollArea *>(control)) {
        scrolled->viewport()->installEventFilter(readOnly);
    }
}

// Row lines of the air and bone grids, with the line of their codes.
constexpr int kRowLines[] = {27, 12};
constexpr int kRowCodeLines[] = {28, 29};
// The frequency lines the masking row reads, right ear (the left ear's are
// twelve lines on); 750 Hz has no column on the form.
constexpr int kMaskingLines[] = {2, 3, 5, 6, 7, 8, 9, 10, 11};

// One exam line and, for each ear, the piece number behind each grid column. Shorter lists are
// padded with zeros, so an entry must name as many pieces as its grid has columns, and a grid with
// more than five needs larger arrays.
struct TSidePieces
{
    TGridContent content;
    int line;
    std::array<int, 5> right, left;
};

// The grids that show one piece per column.
constexpr TSidePieces kPieceGrids[] = {
    {TGridContent::Averages, 24, {25, 26, 27}, {28, 29, 30}},
    {TGridContent::Probe, 26, {1, 3}, {16, 18}},
    {TGridContent::PeakImmittance, 26, {2, 33}, {17, 36}},
    {TGridContent::Contra, 26, {8, 9, 10, 11, 32}, {23, 24, 25, 26, 35}},
    {TGridContent::ReflexDecay, 26, {27, 28}, {12, 13}},
    {TGridContent::Ipsi, 26, {4, 5, 6, 7, 31}, {19, 20, 21, 22, 34}},
    {TGridContent::HalfLife, 26, {14, 15}, {29, 30}},
    {TGridContent::OtherTests, 33, {1, 2, 3, 4}, {5, 6, 7, 8}},
    {TGridContent::Srt, 24, {31, 32}, {33, 34}},
    {TGridContent::SrtMasking, 24, {35, 36}, {37, 38}},
};
// Response codes of the two speech reception thresholds.
constexpr TSidePieces kSrtCodes = {TGridContent::Srt, 24, {39, 41}, {40, 42}};

TPieceRef sidePiece(const TSidePieces &table, TTableSide side, int column)
{
    return {table.line, (side == TTableSide::Right ? table.right : table.left)[column]};
}

// Contents without an entry get the first one, the averages. Air, Bone, WordRecognition and
// MaxScore have none and are answered by their own branches before this lookup; a new content that
// uses it needs an entry in kPieceGrids.
const TSidePieces &piecesOf(TGridContent content)
{
    for (const TSidePieces &table : kPieceGrids) {
        if (table.content == content) {
            return table;
        }
    }
    return kPieceGrids[0];
}

// The white fill comes before the test for empty text, so a cell whose value has gone is wiped
// too. The offset moves the text down in pixels, on top of the fixed 2 pixels from the left.
void paintCellText(TTableGrid &grid, QPainter &p, const QRect &rect, const QString &text, int offset)
{
    p.fillRect(rect, Qt::white);
    if (text.isEmpty()) {
        return;
    }
    p.setFont(grid.font());
    p.setPen(Qt::black);
    p.drawText(rect.adjusted(2, offset, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
}

struct TCheckDef
{
    // Names the TfTable member that receives the box, so one loop in buildControls can create,
    // place and store them all.
    QCheckBox *TfTable::*box;
    const char *name;
    const char *caption;
    QRect place;
    bool bold;
};

const TCheckDef kCheckBoxes[] = {
    {&TfTable::CheckBox5, "CheckBox5", "Earphone", {270, 136, 62, 14}, false},
    {&TfTable::CheckBox14, "CheckBox14", "Insert", {334, 136, 56, 14}, false},
    {&TfTable::CheckBox8, "CheckBox8", "GOOD", {146, 543, 52, 16}, false},
    {&TfTable::CheckBox9, "CheckBox9", "POOR", {200, 543, 52, 16}, false},
    {&TfTable::CheckBox10, "CheckBox10", "FAIR", {254, 543, 52, 16}, false},
    {&TfTable::CheckBox11, "CheckBox11", "GOOD", {460, 543, 52, 16}, false},
    {&TfTable::CheckBox12, "CheckBox12", "POOR", {514, 543, 52, 16}, false},
    {&TfTable::CheckBox13, "CheckBox13", "FAIR", {568, 543, 52, 16}, false},
    {&TfTable::CheckBox1, "CheckBox1", "MARYLAND CNC", {60, 566, 100, 18}, true},
    {&TfTable::CheckBox2, "CheckBox2", "CIDW-22", {164, 566, 70, 18}, true},
    {&TfTable::CheckBox3, "CheckBox3", "NU-6", {238, 566, 54, 18}, true},
    {&TfTable::CheckBox4, "CheckBox4", "OTHER,SPECIFY:", {296, 566, 118, 18}, true},
    {&TfTable::CheckBox6, "CheckBox6", "RECORDED", {514, 566, 78, 18}, true},
    {&TfTable::CheckBox7, "CheckBox7", "MLV", {594, 566, 46, 18}, true},
};

struct TEditDef
{
    QLineEdit *TfTable::*edit;
    const char *name;
    QRect place;
    // Takes the 11-pixel header font instead of the smaller one inherited from the panel.
    bool large;
};

// Places are in Panel1 coordinates, and neighbours in the lower rows touch: in the row at 648 the
// edits start at 0, 300, 360 and 510, and the last ends at 510 + 131 = 641, the panel's width.
// Widening one means moving those after it.
const TEditDef kEdits[] = {
    {&TfTable::eRefRsn, "eRefRsn", {96, 20, 210, 13}, false},
    {&TfTable::eRefSrc, "eRefSrc", {400, 20, 231, 13}, false},
    {&TfTable::eName, "eName", {0, 648, 300, 13}, true},
    {&TfTable::eAge, "eAge", {300, 648, 60, 13}, true},
    {&TfTable::eClaim, "eClaim", {360, 648, 150, 13}, false},
    {&TfTable::eSSN, "eSSN", {510, 648, 131, 13}, true},
    {&TfTable::eClin, "eClin", {0, 674, 300, 14}, false},
    {&TfTable::eAudiol, "eAudiol", {300, 674, 210, 14}, true},
    {&TfTable::eExamDt, "eExamDt", {510, 674, 131, 14}, true},
};

// A value that ticks the box whose caption belongs to it.
struct TTick
{
    QCheckBox *TfTable::*box;
    const char *value;
};

} // namespace

TfTable::TfTable(const TExamResult &exam, TMaxScoreCache &cache, QWidget *parent)
    : QDialog(parent), m_exam(exam), m_cache(cache)
{
    setObjectName(QStringLiteral("fTable"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowContextHelpButtonHint | Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
    setWindowTitle(spaced(78, SiteText(TSiteText::OrganisationName)));
    setToolTip(QStringLiteral("Use rt mouse button to print or copy"));
    setFont(arial(kWindowFontPixels));
    // 641 is the panel's width. The horizontal bar is switched off, so the window may not get
    // narrower than that; the 24 pixels up to 665 leave room for the vertical bar, which is always
    // shown.
    setMinimumWidth(641);
    setMaximumWidth(665);
    resize(665, 740);

    scroller = new QScrollArea(this);
    scroller->setFrameStyle(QFrame::NoFrame);
    scroller->setAccessibleName(QStringLiteral("Audiological evaluation"));
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroller->verticalScrollBar()->setTracking(true);
    scroller->verticalScrollBar()->setSingleStep(5);
    scroller->verticalScrollBar()->setPageStep(10);

    // Created without a parent; setWidget below hands it to the scroll area, which owns it from
    // then on.
    Panel1 = new QWidget;
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedSize(641, 734);
    Panel1->setToolTip(QStringLiteral("Press rt mouse button to copy or print."));
    Panel1->setFont(arial(kPanelFontPixels));
    Panel1->setAutoFillBackground(true);
    scroller->setWidget(Panel1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scroller);

    // Siblings created later lie above earlier ones, so this order puts grids over captions, and
    // controls over both, wherever they overlap.
    buildStaticLayout();
    buildGrids();
    buildControls();
    buildMenu();
}

// Places the labels whose text does not depend on the exam. Headings and row captions take their
// positions from the definition of the grid they name, so moving a grid or changing its pitch
// moves them along. Each name in those two tables must match a grid definition, because the result
// of the lookup is used directly.
void TfTable::buildStaticLayout()
{
    const QString organisation = SiteText(TSiteText::OrganisationName);
    auto *title = new QLabel(spaced(18, organisation.toUpper()) + QString(52, u' ') +
                                 QStringLiteral("AUDIOLOGICAL EVALUATION"),
                             Panel1);
    title->setObjectName(QStringLiteral("lblTitle"));
    title->setFont(arial(11, true));
    title->setGeometry(0, 0, 641, 20);
    title->setStyleSheet(QStringLiteral("background: white; border: 1px solid black;"));

    for (const TCaptionDef &caption : TableCaptions()) {
        auto *label = new QLabel(QString::fromLatin1(caption.text), Panel1);
        label->setGeometry(caption.place);
        // The style most cases keep; BoldPlain and Bar replace it before it is applied after the
        // switch.
        QString style = QStringLiteral("background: white; border: 1px solid gray;");
        switch (caption.style) {
        case TCaptionStyle::Centred:
            label->setAlignment(Qt::AlignCenter);
            break;
        case TCaptionStyle::Bold:
            label->setFont(arial(kPanelFontPixels, true));
            break;
        case TCaptionStyle::BoldPlain:
            label->setFont(arial(kPanelFontPixels, true));
            style = QStringLiteral("background: transparent;");
            break;
        case TCaptionStyle::Bar:
            label->setFont(arial(kPanelFontPixels, true));
            label->setAlignment(Qt::AlignCenter);
            style = QStringLiteral("background: rgb(214, 214, 214); border: 1px solid black;");
            break;
        case TCaptionStyle::Wrapped:
            label->setWordWrap(true);
            label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            break;
        // Both keep the default panel, so a separator differs from a boxed caption only by its
        // place and text.
        case TCaptionStyle::Separator:
        case TCaptionStyle::Boxed:
            break;
        }
        label->setStyleSheet(style);
    }

    for (const THeadingDef &heading : TableHeadings()) {
        const TGridDef *def = FindTableGrid(QString::fromLatin1(heading.grid));
        // Empty parts are kept: "A||B" gives three headings with a blank one in the middle, and
        // the later ones stay over their columns.
        const QStringList texts = QString::fromLatin1(heading.texts).split(u'|');
        const int origin = def->place.x() + (def->border ? 1 : 0);
        // Distance from one column's start to the next, the dividing line included. With x 100, a
        // border, columns of 30 and lines of 1, the origin is 101, the pitch 31, and column 2
        // starts at 163.
        const int pitch = def->columnWidth + def->lineWidth;
        for (int column = 0; column < texts.size(); ++column) {
            auto *label = new QLabel(texts[column], Panel1);
            label->setAlignment(Qt::AlignCenter);
            // The last heading ends with its grid.
            const int left = origin + column * pitch;
            // QRect::right() is the last pixel inside, hence the + 1. If that grid at x 100 is 90
            // wide, its edge is 190, so column 2 gets min(31, 190 - 163) = 27 pixels instead of
            // 31.
            label->setGeometry(left, heading.top, std::min(pitch, def->place.right() + 1 - left),
                               heading.height);
            label->setStyleSheet(QStringLiteral("background: white; border: 1px solid gray;"));
        }
    }

    for (const TRowCaptionDef &caption : TableRowCaptions()) {
        const TGridDef *def = FindTableGrid(QString::fromLatin1(caption.grid));
        const QStringList texts = QString::fromLatin1(caption.texts).split(u'|');
        const int origin = def->border ? 1 : 0;
        const int pitch = def->rowHeight + def->lineWidth;
        // Each caption ends where the next begins. With y 200, height 45, a border, rows of 13 and
        // lines of 1, the origin is 1 and the pitch 14: three rows run 200 to 215, 215 to 229 and
        // 229 to 245, so the outer two take in the frame.
        for (int row = 0; row < texts.size(); ++row) {
            // The first and last rows reach the grid's frame.
            const int top = def->place.y() + (row == 0 ? 0 : origin + row * pitch);
            const int bottom = row == texts.size() - 1 ? def->place.bottom() + 1
                                                       : def->place.y() + origin + (row + 1) * pitch;
            auto *label = new QLabel(texts[row], Panel1);
            label->setGeometry(caption.left, top, caption.width, bottom - top);
            label->setStyleSheet(QStringLiteral("background: white; border: 1px solid gray;"));
        }
    }

    auto *formLine = new QLabel(QStringLiteral("COMPUTER GENERATED     ") + SiteText(TSiteText::FormNumber) +
                                    QStringLiteral("     AUDIOLOGICAL EVALUATION"),
                                Panel1);
    formLine->setObjectName(QStringLiteral("lblFormNumber"));
    formLine->setGeometry(0, 690, 641, 16);
    auto *footer = new QLabel(SiteText(TSiteText::FormFooter), Panel1);
    footer->setObjectName(QStringLiteral("lblFooter"));
    footer->setGeometry(0, 706, 641, 16);
}

// Creates one grid widget per definition and binds it to a drawing routine chosen by content. All
// four routines get their text from gridCellText, so the choice affects only how far down the cell
// the text sits.
void TfTable::buildGrids()
{
    using Routine = void (TfTable::*)(TTableGrid &, int, int, const QRect &, QPainter &);
    for (const TGridDef &def : TableGrids()) {
        // Stays in force for the contents the switch does not list: PeakImmittance, Contra,
        // ReflexDecay, Srt, MaxScore and SrtMasking.
        Routine routine = &TfTable::StringGridDrawDCell;
        switch (def.content) {
        case TGridContent::Air:
            routine = &TfTable::StringGridDrawCell;
            break;
        case TGridContent::Bone:
        case TGridContent::Probe:
            routine = &TfTable::StringGridDrawBCell;
            break;
        case TGridContent::Averages:
        case TGridContent::Ipsi:
        case TGridContent::HalfLife:
        case TGridContent::WordRecognition:
        case TGridContent::OtherTests:
            routine = &TfTable::StringGridDrawCCell;
            break;
        default:
            break;
        }
        // The routine is captured by value because the variable ends with this turn of the loop.
        // m_grids keeps plain pointers for lookup and deletes nothing.
        m_grids.push_back(new TTableGrid(
            def,
            [this, routine](TTableGrid &grid, int column, int row, const QRect &rect, QPainter &p) {
                (this->*routine)(grid, column, row, rect, p);
            },
            Panel1));
    }
}

void TfTable::buildControls()
{
    // One filter serves all the controls, as it keeps no state of its own; the window is its
    // parent and deletes it.
    auto *readOnly = new TReadOnlyGuard(this);
    for (const TEditDef &def : kEdits) {
        auto *edit = new QLineEdit(Panel1);
        edit->setObjectName(QString::fromLatin1(def.name));
        edit->setGeometry(def.place);
        edit->setReadOnly(true);
        // Without frame, margins and padding, the whole of the 13 or 14 pixels of height is left
        // to the text.
        edit->setFrame(false);
        edit->setTextMargins(0, 0, 0, 0);
        edit->setStyleSheet(QStringLiteral("background: white; padding: 0px;"));
        if (def.large) {
            edit->setFont(arial(kHeaderFontPixels));
        }
        guard(edit, readOnly);
        this->*def.edit = edit;
    }
    for (const TCheckDef &def : kCheckBoxes) {
        auto *box = new QCheckBox(QString::fromLatin1(def.caption), Panel1);
        box->setObjectName(QString::fromLatin1(def.name));
        box->setGeometry(def.place);
        box->setTristate(false);
        box->setFont(arial(kPanelFontPixels, def.bold));
        guard(box, readOnly);
        this->*def.box = box;
    }
    // The two type labels stay empty until FormActivate writes their text.
    for (QLabel **type : {&pTTypeR, &pTTypeL}) {
        *type = new QLabel(Panel1);
        (*type)->setAlignment(Qt::AlignCenter);
        (*type)->setFont(arial(kPanelFontPixels, true));
        (*type)->setStyleSheet(QStringLiteral("background: white; border: 1px solid gray;"));
    }
    pTTypeR->setObjectName(QStringLiteral("pTTypeR"));
    pTTypeR->setGeometry(246, 280, 64, 15);
    pTTypeL->setObjectName(QStringLiteral("pTTypeL"));
    pTTypeL->setGeometry(564, 280, 77, 15);

    ZovMemo1 = new QTextEdit(Panel1);
    ZovMemo1->setObjectName(QStringLiteral("ZovMemo1"));
    ZovMemo1->setGeometry(74, 592, 567, 41);
    ZovMemo1->setReadOnly(true);
    ZovMemo1->setAcceptRichText(false);
    ZovMemo1->setLineWrapMode(QTextEdit::WidgetWidth);
    // A long word wraps too: nothing may run past the right edge unseen.
    ZovMemo1->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    ZovMemo1->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    ZovMemo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Qt's default margin is 4 pixels on each side; 1 gives the text 6 more pixels of height in a
    // box only 41 high, so fitCommentText has to shrink it less.
    ZovMemo1->document()->setDocumentMargin(1);
    guard(ZovMemo1, readOnly);
}

void TfTable::buildMenu()
{
    pmMenuTbl = new QMenu(this);
    pmMenuTbl->setObjectName(QStringLiteral("pmMenuTbl"));
    const struct
    {
        QAction *TfTable::*action;
        const char *name;
        const char *caption;
        QKeySequence keys;
        void (TfTable::*handler)();
    } items[] = {
        {&TfTable::pmPrintTbl, "pmPrintTbl", "&Print", QKeySequence(Qt::CTRL | Qt::Key_P),
         &TfTable::pmPrintTblClick},
        {&TfTable::pmCopyTbl, "pmCopyTbl", "&Copy", QKeySequence(Qt::CTRL | Qt::Key_C),
         &TfTable::pmCopyTblClick},
        {&TfTable::pmExitTbl, "pmExitTbl", "e&Xit", QKeySequence(Qt::CTRL | Qt::Key_X),
         &TfTable::pmExitTblClick},
    };
    for (const auto &item : items) {
        QAction *action = pmMenuTbl->addAction(QString::fromLatin1(item.caption));
        action->setObjectName(QString::fromLatin1(item.name));
        action->setShortcut(item.keys);
        // Makes the keys work while this window is active, whichever child has the focus.
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, item.handler);
        addAction(action); // the shortcuts work with the menu closed
        this->*item.action = action;
    }
    // Has to follow the loop, which is what sets pmPrintTbl.
    pmMenuTbl->setDefaultAction(pmPrintTbl);
}

// Compares object names exactly, case included, and gives null for an unknown name; cellText tests
// for that.
TTableGrid *TfTable::grid(const QString &name) const
{
    for (TTableGrid *candidate : m_grids) {
        if (candidate->objectName() == name) {
            return candidate;
        }
    }
    return nullptr;
}

QString TfTable::piece(TPieceRef ref) const
{
    return m_exam.piece(ref.line, ref.piece);
}

QString TfTable::airBoneText(const TGridDef &def, int column, int row) const
{
    const bool right = def.side == TTableSide::Right;
    if (row == 2) {
        const int line = kMaskingLines[column] + (right ? 0 : 12);
        return m_exam.piece(line, def.content == TGridContent::Air ? 6 : 9);
    }
    // The value lines hold the right ear's air pieces from 1 and bone from 10, then the left ear's
    // air from 17 and bone from 26. Each air block has room for nine columns before bone begins.
    const int first = def.content == TGridContent::Air ? (right ? 1 : 17) : (right ? 10 : 26);
    return ValueWithResponseCode(m_exam.piece(kRowLines[row], first + column),
                                 m_exam.piece(kRowCodeLines[row], first + column));
}

QString TfTable::plainText(const TGridDef &def, int column, int row) const
{
    switch (def.content) {
    case TGridContent::Averages: {
        // Indexed by column, so the averages grid may have at most three columns. The prefix is
        // shown even when the average itself is empty.
        static const char *const prefixes[] = {"2 FA:  ", "3 FA:  ", "4 FA:  "};
        return QString::fromLatin1(prefixes[column]) +
               piece(sidePiece(piecesOf(def.content), def.side, column));
    }
    case TGridContent::OtherTests:
        return OtherTestText(piece(sidePiece(piecesOf(def.content), def.side, column)));
    case TGridContent::WordRecognition: {
        // Only the first five columns hold tests; further ones stay blank. WordTestPieces counts
        // tests from 1, hence the column + 1 below.
        if (column >= 5) {
            return {};
        }
        const TWordTestPieces test = WordTestPieces(def.side, column + 1);
        // The order is the order of the grid's rows, from the score in row 0 to the masking in row
        // 3.
        const TPieceRef rows[] = {test.score, test.level, test.list, test.masking};
        return piece(rows[row]);
    }
    default:
        return piece(sidePiece(piecesOf(def.content), def.side, column));
    }
}

// Not const, unlike the other two readers, because row 0 of the maximum-score grid writes to the
// cache. Contents without a case here, such as Contra and PeakImmittance, go on to plainText,
// which shows their piece unchanged.
QString TfTable::derivedText(const TGridDef &def, int column, int row)
{
    switch (def.content) {
    case TGridContent::ReflexDecay:
        return ConvToS(piece(sidePiece(piecesOf(def.content), def.side, column)));
    case TGridContent::Srt:
        if (m_exam.line(24).isEmpty()) {
            return {};
        }
        return SrtText(piece(sidePiece(piecesOf(def.content), def.side, column)),
                       piece(sidePiece(kSrtCodes, def.side, column)));
    case TGridContent::SrtMasking:
        // Whether masking appears depends on the response code of the threshold in the same
        // column, not on the masking value. Left ear, column 0: the code in piece 40 decides
        // whether piece 37 is shown.
        if (!SrtMaskingShown(piece(sidePiece(kSrtCodes, def.side, column)))) {
            return {};
        }
        return piece(sidePiece(piecesOf(def.content), def.side, column));
    case TGridContent::MaxScore: {
        // Rows 1 to 3 show what this call stored for the same ear. They compute nothing
        // themselves, so reading them before row 0 shows whatever the cache held until then.
        if (row == 0) {
            return MaxScoreAndCache(m_exam, def.side, m_cache);
        }
        // Works the score out again without the cache, so the three rows below stay blank when
        // there is no maximum score, whatever the cache contains.
        if (MaxScore(m_exam, def.side).isEmpty()) {
            return {};
        }
        const TMaxScoreCache::Ear &ear = m_cache.ear(def.side);
        const QString *rows[] = {&ear.level, &ear.list, &ear.masking};
        // Row 1 is the level, row 2 the list and row 3 the masking; the - 1 skips the score row.
        return *rows[row - 1];
    }
    default:
        return plainText(def, column, row);
    }
}

QString TfTable::cellText(const QString &gridName, int column, int row)
{
    // The name and the range are checked here because the readers behind gridCellText index their
    // tables with column and row unchecked. An unknown grid or a cell outside it gives an empty
    // text.
    const TTableGrid *target = grid(gridName);
    if (!target || column < 0 || row < 0 || column >= target->def().columns || row >= target->def().rows) {
        return {};
    }
    return gridCellText(target->def(), column, row);
}

// Painting, the screen-reader descriptions and cellText all come through here, so they agree on
// what a cell says. A new content needs a branch here or in derivedText if its text is more than a
// single piece.
QString TfTable::gridCellText(const TGridDef &def, int column, int row)
{
    switch (def.content) {
    case TGridContent::Air:
    case TGridContent::Bone:
        return airBoneText(def, column, row);
    case TGridContent::Averages:
    case TGridContent::Probe:
    case TGridContent::Ipsi:
    case TGridContent::HalfLife:
    case TGridContent::WordRecognition:
    case TGridContent::OtherTests:
        return plainText(def, column, row);
    default:
        return derivedText(def, column, row);
    }
}

// The four drawing routines differ only in the text's downward shift: 0 pixels for air, bone
// masking and peak immittance, 4 for the averages, and 1 for all else.
void TfTable::StringGridDrawCell(TTableGrid &grid, int column, int row, const QRect &rect, QPainter &p)
{
    paintCellText(grid, p, rect, gridCellText(grid.def(), column, row), 0);
}

void TfTable::StringGridDrawBCell(TTableGrid &grid, int column, int row, const QRect &rect, QPainter &p)
{
    const bool boneMasking = grid.def().content == TGridContent::Bone && row == 2;
    paintCellText(grid, p, rect, gridCellText(grid.def(), column, row), boneMasking ? 0 : 1);
}

void TfTable::StringGridDrawCCell(TTableGrid &grid, int column, int row, const QRect &rect, QPainter &p)
{
    const bool averages = grid.def().content == TGridContent::Averages;
    paintCellText(grid, p, rect, gridCellText(grid.def(), column, row), averages ? 4 : 1);
}

void TfTable::StringGridDrawDCell(TTableGrid &grid, int column, int row, const QRect &rect, QPainter &p)
{
    const bool peak = grid.def().content == TGridContent::PeakImmittance;
    paintCellText(grid, p, rect, gridCellText(grid.def(), column, row), peak ? 0 : 1);
}

// Runs again on each activation, so every step overwrites the earlier result instead of adding to
// it. The user's scroll position is not kept.
void TfTable::FormActivate()
{
    const struct
    {
        QLineEdit *edit;
        QString text;
    } header[] = {
        {eName, spaced(6, m_exam.patientName())},
        {eAge, spaced(6, m_exam.age())},
        {eSSN, spaced(6, m_exam.ssn())},
        {eAudiol, spaced(6, m_exam.audiologist())},
        {eExamDt, spaced(6, m_exam.examDate())},
        {eClin, spaced(6, m_exam.station())},
        {eClaim, spaced(6, ClaimText(m_exam.piece(33, 11)))},
        {eRefRsn, spaced(3, ReferralReasonText(m_exam.piece(24, 1)))},
        {eRefSrc, spaced(4, m_exam.piece(24, 2))},
    };
    for (const auto &field : header) {
        field.edit->setText(field.text);
        // setText leaves the cursor at the end, which would show only the tail of a text wider
        // than its edit.
        field.edit->setCursorPosition(0);
    }
    pTTypeR->setText(TympanogramTypeText(m_exam.piece(33, 9)));
    pTTypeL->setText(TympanogramTypeText(m_exam.piece(33, 10)));
    fillCheckBoxes();
    // The three lines are joined even when some are empty, so an empty one still takes up a line's
    // height in the fitting that follows. The text must be set before fitCommentText measures it.
    ZovMemo1->setPlainText(m_exam.line(30) + u'\n' + m_exam.line(31) + u'\n' + m_exam.line(32));
    fitCommentText();
    describeGrids();
    scroller->verticalScrollBar()->setValue(0);
}

namespace {

QString gridSubject(TGridContent content)
{
    switch (content) {
    case TGridContent::Air:
        return QStringLiteral("Air conduction, 250 to 8000 Hz");
    case TGridContent::Bone:
        return QStringLiteral("Bone conduction, 250 to 4000 Hz");
    case TGridContent::Averages:
        return QStringLiteral("Pure tone averages");
    case TGridContent::Probe:
        return QStringLiteral("Probe, peak daPa and volume");
    case TGridContent::PeakImmittance:
        return QStringLiteral("Peak immittance, 226 and 678 Hz");
    case TGridContent::Contra:
        return QStringLiteral("Contralateral reflex thresholds");
    case TGridContent::ReflexDecay:
        return QStringLiteral("Reflex decay");
    case TGridContent::Ipsi:
        return QStringLiteral("Ipsilateral reflex thresholds");
    case TGridContent::HalfLife:
        return QStringLiteral("Half-life");
    case TGridContent::OtherTests:
        return QStringLiteral("Weber, Stenger, Rinne and other tests");
    case TGridContent::Srt:
        return QStringLiteral("Speech reception threshold");
    case TGridContent::WordRecognition:
        return QStringLiteral("Speech recognition");
    case TGridContent::MaxScore:
        return QStringLiteral("PB max");
    case TGridContent::SrtMasking:
        return QStringLiteral("Speech masking");
    }
    // Reached only by a value with no case above; a new content needs its own case or its grid is
    // announced by the ear alone.
    return {};
}

} // namespace

// Cells in a row are joined by commas and rows by semicolons: two rows holding 10 and nothing,
// then 20 and 25, read "10, blank; 20, 25".
void TfTable::describeGrids()
{
    for (TTableGrid *grid : m_grids) {
        const TGridDef &def = grid->def();
        grid->setAccessibleName(gridSubject(def.content) + (def.side == TTableSide::Right
                                                                ? QStringLiteral(", right ear")
                                                                : QStringLiteral(", left ear")));
        // Reading the maximum score fills its cache, which only painting may do.
        if (def.content == TGridContent::MaxScore) {
            continue;
        }
        QStringList rows;
        for (int row = 0; row < def.rows; ++row) {
            QStringList cells;
            for (int column = 0; column < def.columns; ++column) {
                // Empty cells are named so that a listener can still count which column a value
                // belongs to. Averages never count as empty, as their prefix remains.
                const QString text = gridCellText(def, column, row).trimmed();
                cells << (text.isEmpty() ? QStringLiteral("blank") : text);
            }
            rows << cells.join(QStringLiteral(", "));
        }
        grid->setAccessibleDescription(rows.join(QStringLiteral("; ")));
    }
}

void TfTable::fitCommentText()
{
    // Every comment line must show in the box, on screen and on paper: the
    // text shrinks until it fits; past the smallest size the box scrolls.
    constexpr int smallestPixels = 4;
    QTextDocument &document = *ZovMemo1->document();
    // The viewport's size as if no scroll bar were shown, so a bar left over from a longer text
    // does not narrow the measurement.
    const QSize room = ZovMemo1->maximumViewportSize();
    document.setTextWidth(room.width());
    // Starts from the panel's font each time, not from the memo's shrunken one, so a shorter
    // comment grows back. From 9 pixels the loop tries at most six sizes, 9 down to 4.
    QFont font = Panel1->font();
    int pixels = QFontInfo(font).pixelSize();
    for (;;) {
        font.setPixelSize(pixels);
        document.setDefaultFont(font);
        if (document.size().height() <= room.height() || pixels <= smallestPixels) {
            break;
        }
        --pixels;
    }
    // Gives the widget the size the loop settled on, so that the memo and its document agree.
    ZovMemo1->setFont(font);
}

void TfTable::fillCheckBoxes()
{
    // "E" ticks CheckBox5 and "I" ticks CheckBox14; with any other value both are cleared.
    const QString transducer = m_exam.piece(24, 3);
    for (const auto &[box, code] : {std::pair{CheckBox5, u"E"}, std::pair{CheckBox14, u"I"}}) {
        const bool ticked = transducer == code;
        box->setChecked(ticked);
        // The ticked box is filled white and the other goes back to the panel's colour, so a
        // change of value leaves no white patch behind.
        box->setAutoFillBackground(ticked);
        QPalette palette = box->palette();
        palette.setColor(QPalette::Window,
                         ticked ? QColor(Qt::white) : Panel1->palette().color(QPalette::Window));
        box->setPalette(palette);
    }

    // Piece 17 wins whenever it has a value, and piece 19 counts only when 17 is empty; if both
    // are filled and differ, 19 is not shown. Pieces 18 and 20 work the same way for the
    // presentation.
    const QString material = m_exam.piece(25, 17).isEmpty() ? m_exam.piece(25, 19) : m_exam.piece(25, 17);
    const QString presentation = m_exam.piece(25, 18).isEmpty() ? m_exam.piece(25, 20) : m_exam.piece(25, 18);
    const struct
    {
        QString value;
        std::initializer_list<TTick> ticks;
    } groups[] = {
        {m_exam.piece(25, 13),
         {{&TfTable::CheckBox8, "GOOD"}, {&TfTable::CheckBox9, "POOR"}, {&TfTable::CheckBox10, "FAIR"}}},
        {m_exam.piece(25, 16),
         {{&TfTable::CheckBox11, "GOOD"}, {&TfTable::CheckBox12, "POOR"}, {&TfTable::CheckBox13, "FAIR"}}},
        {material,
         {{&TfTable::CheckBox1, "CNC"},
          {&TfTable::CheckBox2, "CIDW"},
          {&TfTable::CheckBox3, "NU"},
          {&TfTable::CheckBox4, "OTHER"}}},
        {presentation, {{&TfTable::CheckBox6, "REC"}, {&TfTable::CheckBox7, "MLV"}}},
    };
    // Sets or clears every box, so ticks from an earlier run disappear. The match is exact, case
    // included: "NU" ticks CheckBox3, while an empty or unlisted value leaves its group unticked.
    for (const auto &group : groups) {
        for (const TTick &tick : group.ticks) {
            (this->*tick.box)->setChecked(group.value == QLatin1String(tick.value));
        }
    }
}

void TfTable::pmPrintTblClick()
{
    // Hands over the panel and not the window, so the scroll bar is no part of the printout;
    // copying passes the window itself.
    PrintWidgetFitted(*Panel1, this, QStringLiteral("Audiological Evaluation"));
}

void TfTable::pmCopyTblClick()
{
    CopyWidgetToClipboard(*this);
}

void TfTable::pmExitTblClick()
{
    close();
}

void TfTable::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    // Qt sends this event on losing activation as well; the second test lets only the gain refill
    // the form.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        FormActivate();
    }
}

void TfTable::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Fills the form before it is first seen, without waiting for activation. Opening usually runs
    // FormActivate twice, which gives the same result.
    FormActivate();
}

void TfTable::contextMenuEvent(QContextMenuEvent *event)
{
    pmMenuTbl->exec(event->globalPos());
}

void ShowTable(const TExamResult &exam, TMaxScoreCache &cache, QWidget *parent)
{
    // Cleared before the window exists, so that no level, list or masking from an exam shown
    // earlier can turn up in this one.
    cache.clear();
    TfTable window(exam, cache, parent);
    dialogs().runModal(window);
}
