/*
 * Builds the panel that sets two exams side by side and rewrites it for each new pair. The
 * constructor creates the child widgets once at fixed positions, with the tables still empty.
 * ShowComparison then computes the shift rows of one ear at a time, fills that ear's table from
 * them and passes the same rows to the ASHA and OSHA rules, so the tables and the flags rest on
 * the same numbers. The flag text is placed last, because its position depends on the height the
 * filled tables have taken.
 */
#include "display/compare_panel.h"

#include "display/audiogram_symbols.h"
#include "display/hearing_change.h"

#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>

namespace {

constexpr int kTableWidth = 230;
constexpr int kRowHeight = 17;
// The widths add up to kTableWidth (44 + 50 + 50 + 86 = 230), and two tables with the gap of 10
// give PanelWidth (470). Change them together.
constexpr int kColumnWidths[] = {44, 50, 50, 86};

QTableWidget *newShiftTable(QWidget *parent, const QString &name, TEarSide ear)
{
    auto *table = new QTableWidget(0, 4, parent);
    table->setObjectName(name);
    table->setAccessibleName(EarName(ear) + QStringLiteral(" shifts"));
    table->setHorizontalHeaderLabels({QStringLiteral("Hz"), QStringLiteral("Earlier"), QStringLiteral("Now"),
                                      QStringLiteral("Shift (dB)")});
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(kRowHeight);
    table->horizontalHeader()->setFixedHeight(kRowHeight + 3);
    for (int column = 0; column < 4; ++column) {
        table->setColumnWidth(column, kColumnWidths[column]);
    }
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    // Reached by Tab, read cell by cell with the arrow keys; Tab leaves it.
    table->setFocusPolicy(Qt::StrongFocus);
    table->setTabKeyNavigation(false);
    // Without scroll bars a row outside the table's height would be hidden, so fillShiftTable fits
    // the height to the rows.
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return table;
}

QLabel *newEarLabel(QWidget *parent, TEarSide ear, int x)
{
    auto *label = new QLabel(EarName(ear), parent);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ear == TEarSide::Right ? kRightEarTextColor : kLeftEarColor);
    label->setPalette(palette);
    label->setGeometry(x, 24, kTableWidth, 16);
    return label;
}

void fillShiftTable(QTableWidget &table, const std::vector<TShiftRow> &rows)
{
    // Lowering the row count deletes the surplus items and setItem replaces the others, so nothing
    // of an earlier comparison stays behind.
    table.setRowCount(int(rows.size()));
    for (int i = 0; i < int(rows.size()); ++i) {
        const TShiftRow &row = rows[std::size_t(i)];
        const QString hertz = QString::number(row.frequency);
        const QString texts[] = {hertz, row.earlier.text(), row.now.text(), row.shiftText()};
        // A listener hears each cell with its frequency and column.
        const QString spoken[] = {hertz + QStringLiteral(" Hz"), QStringLiteral("earlier"),
                                  QStringLiteral("now"), QStringLiteral("shift in dB")};
        for (int column = 0; column < 4; ++column) {
            auto *item = new QTableWidgetItem(texts[column]);
            item->setTextAlignment(Qt::AlignCenter);
            // The spoken text of a cell stands by itself, such as "1000 Hz, now: 45"; an empty
            // cell is read as "none" instead of silence.
            item->setData(Qt::AccessibleTextRole,
                          column == 0
                              ? spoken[0]
                              : QStringLiteral("%1 Hz, %2: %3")
                                    .arg(hertz, spoken[column],
                                         texts[column].isEmpty() ? QStringLiteral("none") : texts[column]));
            table.setItem(i, column, item);
        }
    }
    // Ten rows under a header of 20 give 20 + 170 + 2 = 192 pixels.
    table.setFixedHeight(table.horizontalHeader()->height() + kRowHeight * int(rows.size()) + 2);
}

// The OSHA line of one ear, fired or not, so the average is always in view.
QString oshaLine(const TOshaShift &shift, TEarSide ear)
{
    // The average is read only when it is set; otherwise the reason left by OshaShift takes its
    // place in the line.
    const QString value = shift.average ? (shift.atLeast ? QStringLiteral("at least ") : QString()) +
                                              DecibelText(*shift.average) + QStringLiteral(" dB")
                                        : QStringLiteral("not computed (") + shift.notComputed + u')';
    return EarName(ear) + QStringLiteral(": average shift at 2000, 3000 and 4000 Hz ") + value;
}

} // namespace

TComparePanel::TComparePanel(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ComparePanel"));
    setAutoFillBackground(true);
    Caption = new QLabel(this);
    Caption->setObjectName(QStringLiteral("Caption"));
    Caption->setGeometry(0, 2, PanelWidth, 18);
    // The returned pointers can be dropped: the panel is the labels' parent and deletes them.
    newEarLabel(this, TEarSide::Right, 0);
    newEarLabel(this, TEarSide::Left, kTableWidth + 10);
    ShiftTableR = newShiftTable(this, QStringLiteral("ShiftTableR"), TEarSide::Right);
    ShiftTableR->move(0, 42);
    ShiftTableR->setFixedWidth(kTableWidth);
    ShiftTableL = newShiftTable(this, QStringLiteral("ShiftTableL"), TEarSide::Left);
    ShiftTableL->move(kTableWidth + 10, 42);
    ShiftTableL->setFixedWidth(kTableWidth);
    FlagText = new QLabel(this);
    FlagText->setObjectName(QStringLiteral("FlagText"));
    FlagText->setWordWrap(true);
    FlagText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // Plain text keeps Qt from guessing whether a text is rich text and reading parts of it as
    // markup.
    FlagText->setTextFormat(Qt::PlainText);
}

void TComparePanel::ShowComparison(const TExamResult &earlier, const TExamResult &now)
{
    Caption->setText(QStringLiteral("Earlier: ") + earlier.examDate() + QStringLiteral("    Now: ") +
                     now.examDate());
    QStringList flags;
    QStringList osha;
    for (TEarSide ear : {TEarSide::Right, TEarSide::Left}) {
        // The order of the exams matters: a shift is the present level minus the earlier one, so
        // swapping them turns its sign.
        const std::vector<TShiftRow> rows = ShiftRows(earlier, now, ear);
        fillShiftTable(ear == TEarSide::Right ? *ShiftTableR : *ShiftTableL, rows);
        for (const TShiftFlag &flag : AshaFlags(rows, ear)) {
            flags << flag.text();
        }
        const TOshaShift shift = OshaShift(rows);
        if (const auto flag = OshaFlag(shift, ear)) {
            flags << flag->text();
        }
        osha << oshaLine(shift, ear);
    }
    QStringList lines{QStringLiteral("Flags:")};
    if (flags.isEmpty()) {
        // Added after the test for emptiness, so that it passes through the loop below and shows
        // as "- none".
        flags << QStringLiteral("none");
    }
    for (const QString &flag : flags) {
        lines << QStringLiteral("- ") + flag;
    }
    lines << QString() << kOshaRule + QStringLiteral(" (no age correction):") << osha;
    FlagText->setText(lines.join(u'\n'));
    // The taller table decides: with ten rows in one ear the text starts at 42 + 192 + 10 = 244,
    // even if the other ear has fewer.
    const int top = 42 + std::max(ShiftTableR->height(), ShiftTableL->height()) + 10;
    // The height for the wrapped text can be asked only after setText, since it depends on the new
    // lines.
    FlagText->setGeometry(0, top, PanelWidth, FlagText->heightForWidth(PanelWidth));
    // QRect's bottom() is top + height - 1, so adding 4 leaves three pixels below the text.
    resize(PanelWidth, FlagText->geometry().bottom() + 4);
}
