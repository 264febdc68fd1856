// An exam typed on every tab of the editor, saved, signed and so sent, then
// read back as the display program reads it, and as the server sent it.
#include "editor/exam/save.h"
#include "editor/form/view_audiogram.h"
#include "editor/tests/exam_test_support.h"

#include "broker/utilities.h"
#include "broker/windows/login_form.h"
#include "display/audiogram_window.h"
#include "display/chart_widget.h"
#include "display/table_window.h"
#include "records/zov_filer.h"
#include "server/core/database.h"

#include <QTest>

#include <optional>
#include <tuple>

namespace {

// Line of the exam result for an ear ('R' or 'L') and frequency.
int lineOf(char ear, int frequency)
{
    const auto &f = TExamResult::Frequencies;
    const int index = static_cast<int>(std::find(f.begin(), f.end(), frequency) - f.begin());
    return (ear == 'R' ? TExamResult::FirstRightLine : TExamResult::FirstLeftLine) + index;
}

class ExamToDisplay : public ExamTest
{
protected:
    void SetUp() override { openExam(); }

    // The 34 result lines of the exam's transmission in the outbox.
    QStringList outboxResult(const char *kind)
    {
        server::Statement row(m_server->db(), "SELECT result FROM data_outbox WHERE exam = ? AND kind = ?");
        row.bindAll(m_exam, std::string(kind));
        if (!row.step()) {
            return {};
        }
        QStringList lines = QString::fromStdString(row.columnText(0)).split(QStringLiteral("\r\n"));
        if (!lines.isEmpty() && lines.last().isEmpty()) {
            lines.removeLast();
        }
        return lines;
    }
};

TEST_F(ExamToDisplay, AnExamTypedOnEveryTabIsSentAndShownAsStored)
{
    const std::pair<const char *, const char *> typed[] = {
        {"eClaimNo", "C-11 222 333"}, // visit
        {"eR500i", "10"},
        {"eR1000i", "20"},
        {"eR2000i", "40"},
        {"eR3000i", "30"},
        {"eR4000i", "40+"},
        {"eR4000r", "35"},
        {"eRmr1000", "50"},
        {"eR1000bi", "15"},
        {"eL1000i", "30"},
        {"eL2000i", "45"}, // pure tones
        {"eLR1", "60"},
        {"eCR1", "92"}, // speech
        {"eMEPR", "-50"},
        {"eIAR1R", "85"}, // acoustic immittance
    };
    for (const auto &[box, text] : typed) {
        type(QLatin1String(box), QLatin1String(text));
    }
    mSaveClick(session());
    EXPECT_TRUE(m_dialogs->messageTexts().isEmpty()) << m_dialogs->messageTexts().join(" | ").toStdString();
    type(QStringLiteral("ZoveDatSign"), QStringLiteral("T"));
    mSaveClick(session());
    ASSERT_EQ(m_dialogs->messageTexts().last(), QStringLiteral("Record sent to JPT."))
        << m_dialogs->messageTexts().join(" | ").toStdString();
    EXPECT_TRUE(locked());

    // The display program, started as View Audiogram would start it.
    signOnThroughTheWindow();
    std::unique_ptr<TfAudiogram> display;
    try {
        display = std::make_unique<TfAudiogram>(ViewAudiogramArguments(form->exam().values()));
    } catch (const TProgramEnded &ended) {
        FAIL() << ended.message.toStdString();
    }
    const TExamResult &shown = display->exam();
    ASSERT_EQ(shown.lines().size(), TExamResult::LineCount);
    struct Piece
    {
        int line, piece;
        const char *text;
    };
    const Piece pieces[] = {
        {lineOf('R', 500), 4, "10"},
        {lineOf('R', 1000), 4, "20"},
        {lineOf('R', 1000), 6, "50"},
        {lineOf('R', 1000), 7, "15"},
        {lineOf('R', 1000), 10, "85"},
        {lineOf('R', 2000), 4, "40"},
        {lineOf('R', 3000), 4, "30"},
        {lineOf('R', 4000), 4, "40+"},
        {lineOf('L', 1000), 4, "30"},
        {lineOf('L', 2000), 4, "45"},
        {24, 25, "15"}, // TWO
        {24, 26, "23"},
        {24, 27, "32+"}, // THREE, FOUR: 130 / 4 to the even 32
        {24, 5, "60"},
        {25, 1, "92"},
        {25, 11, "92"}, // level, score, PB max
        {26, 1, "-50"},
        {26, 5, "85"},
        {33, 11, "C-11 222 333"},
    };
    for (const Piece &p : pieces) {
        EXPECT_EQ(shown.piece(p.line, p.piece), QLatin1String(p.text))
            << "line " << p.line << " piece " << p.piece;
    }
    EXPECT_TRUE(shown.piece(0, 6).startsWith(QStringLiteral("Signed "))) << shown.piece(0, 6).toStdString();
    EXPECT_FALSE(shown.piece(1, 1).isEmpty()); // the transmission marker
    EXPECT_EQ(shown.reading(lineOf('R', 1000)).air.level, 20);

    // The chart's series hold a point at each typed air threshold.
    const auto pointAt = [](const TPointSeries &series, double frequency) -> std::optional<double> {
        for (const TSeriesPoint &point : series.points()) {
            if (point.x == frequency && !point.isNull) {
                return point.y;
            }
        }
        return std::nullopt;
    };
    const std::tuple<TPointSeries *, int, double> points[] = {
        {display->Series1, 500, 10},  {display->Series1, 1000, 20}, {display->Series1, 2000, 40},
        {display->Series1, 3000, 30}, {display->Series2, 1000, 30}, {display->Series2, 2000, 45}};
    for (const auto &[series, frequency, level] : points) {
        EXPECT_EQ(pointAt(*series, frequency), std::optional<double>(level)) << frequency;
    }

    // The table window's cells, read by the routine that paints them.
    TMaxScoreCache cache;
    TfTable table(shown, cache);
    table.FormActivate();
    struct Cell
    {
        const char *grid;
        int column, row;
        const char *text;
    };
    const Cell cells[] = {
        {"StringGridR", 1, 0, "10"},
        {"StringGridR", 2, 0, "20"},
        {"StringGridR", 4, 0, "40"},
        {"StringGridR", 5, 0, "30"},
        {"StringGridR", 6, 0, "40+"},
        {"StringGridR", 6, 1, "35"},
        {"StringGridR", 2, 2, "50"},
        {"StringGridRB", 2, 0, "15"},
        {"StringGridL", 2, 0, "30"},
        {"StringGridL", 4, 0, "45"},
        {"StringGridPTAR", 0, 0, "2 FA:  15"},
        {"StringGridPTAR", 1, 0, "3 FA:  23"},
        {"StringGridPTAR", 2, 0, "4 FA:  32+"},
        {"StringGridIR", 1, 0, "85"},
    };
    for (const Cell &c : cells) {
        EXPECT_EQ(table.cellText(QLatin1String(c.grid), c.column, c.row), QLatin1String(c.text))
            << c.grid << " " << c.column << "," << c.row;
    }
    EXPECT_EQ(table.eClaim->text().trimmed(), QStringLiteral("C-11 222 333"));

    // The server sent the same 34 lines.
    EXPECT_EQ(outboxResult("EXAM"), shown.lines());

    // A later edit is refused by the server; the editor shows the exam locked.
    m_dialogs->clear();
    form->exam().components().ZovFilerR->AddChange(kExamFile, form->exam().values().IENS,
                                                   QStringLiteral("10.05"), QStringLiteral("55"));
    mSaveClick(session());
    EXPECT_EQ(m_dialogs->modalWindows().size(), 1); // the server's refusal
    EXPECT_EQ(stored("10.05"), "20");
    EXPECT_TRUE(locked());
}

} // namespace
