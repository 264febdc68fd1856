// An exam typed on every tab of the editor, saved, signed and so sent, then
// read back as the display program reads it, and as the server sent it.
#include "editor/exam/save.h"
#include "editor/form/view_audiogram.h"
#include "editor/tests/exam_test_support.h"

#include "broker/login_form.h"
#include "broker/utilities.h"
#include "display/audiogram_window.h"
#include "records/zov_filer.h"
#include "server/core/database.h"

#include <QTest>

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
        display = std::make_unique<TfAudiogram>(ViewAudiogramArguments(form->values));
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

    // The server sent the same 34 lines.
    EXPECT_EQ(outboxResult("EXAM"), shown.lines());

    // A later edit is refused by the server; the editor shows the exam locked.
    m_dialogs->clear();
    form->components.ZovFilerR->AddChange(kExamFile, form->values.IENS, QStringLiteral("10.05"),
                                          QStringLiteral("55"));
    mSaveClick(session());
    EXPECT_EQ(m_dialogs->modalWindows().size(), 1); // the server's refusal
    EXPECT_EQ(stored("10.05"), "20");
    EXPECT_TRUE(locked());
}

} // namespace
