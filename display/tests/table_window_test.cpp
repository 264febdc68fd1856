/*
 * Feeds a made-up 34-line exam to the table window and checks what its grids, fields and check
 * boxes make of the "^"-pieces, then how the window guards its contents, opens its menu, paints,
 * prints and copies. The window works on the fixture's exam and score cache themselves, so a test
 * changes what is shown by assigning to them. Grid cells are worked out when cellText or painting
 * asks for them, while header fields and check boxes change only when FormActivate runs. The
 * maximum score grids keep the test they found in the cache, so the cache must be cleared whenever
 * the exam changes, and row 0 is read before the rows below it.
 */
#include "display/table_window.h"

#include "broker/settings.h"
#include "broker/windows/scripted_dialogs.h"
#include "display/exam_result.h"
#include "display/table_layout.h"
#include "printed_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPrintDialog>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

namespace {

// A line of "^"-pieces from the pieces that are set (numbered from 1).
QString pieces(const std::map<int, QString> &set)
{
    // A std::map is sorted by key, so the last key is the number of pieces needed; an empty map
    // gives an empty line. For example {1: "30", 3: "x"} becomes "30^^x". A highest piece set to
    // an empty text still counts and leaves a trailing "^".
    QStringList out(set.empty() ? 0 : set.rbegin()->first, QString());
    for (const auto &[number, text] : set) {
        out[number - 1] = text;
    }
    return out.join(u'^');
}

// A line whose piece k reads "<tag>k", for checking which piece a cell shows.
QString tagged(const QString &tag, int count)
{
    QStringList out;
    for (int k = 1; k <= count; ++k) {
        out << tag + QString::number(k);
    }
    return out.join(u'^');
}

// A full exam as the exam data call returns it: 34 lines.
QStringList richExam()
{
    QStringList lines(34);
    // The header fields take their text from here: piece 2 is the name, 3 the exam date, 4 the
    // audiologist, 5 the age and 7 the number shown in eSSN.
    lines[0] = QStringLiteral("77^DOE,JOHN Q^MAR 14, 2005^SMITH,ANNA^67^HEARING AID^123-45-6789^");
    lines[1] = QStringLiteral("2");
    const int frequencies[] = {250, 500, 750, 1000, 1500, 2000, 3000, 4000, 6000, 8000};
    for (int i = 0; i < 10; ++i) {
        const QString f = QString::number(frequencies[i]);
        lines[2 + i] = pieces({{1, f},
                               {3, QStringLiteral("R")},
                               {4, QString::number(10 + 5 * i)},
                               {6, QStringLiteral("m%1").arg(2 + i)},
                               {7, QString::number(5 + 5 * i)},
                               {9, QStringLiteral("b%1").arg(2 + i)}});
        lines[14 + i] = pieces({{1, f},
                                {3, QStringLiteral("L")},
                                {4, QString::number(15 + 5 * i)},
                                {6, QStringLiteral("m%1").arg(14 + i)},
                                {7, QString::number(10 + 5 * i)},
                                {9, QStringLiteral("b%1").arg(14 + i)}});
    }
    lines[12] = tagged(QStringLiteral("s"), 32);
    lines[27] = tagged(QStringLiteral("f"), 32);
    lines[28] = QString(QStringLiteral("1^")).repeated(32); // plain values
    lines[29] = QString(QStringLiteral("1^")).repeated(32);
    // Pieces 5 to 12 are level and masking in turn for the four right word tests, 15 and 16 the
    // same for the first left one. Of the speech thresholds, values (31 to 34) and masking (35 to
    // 38) run right, right, left, left, but the codes from piece 39 on alternate: 39 right 1, 40
    // left 1, 41 right 2.
    lines[24] = pieces({
        {1, QStringLiteral("C&&P")},
        {2, QStringLiteral("PRIMARY CARE")},
        {3, QStringLiteral("E")},
        {5, QStringLiteral("40")},
        {6, QStringLiteral("20")},
        {7, QStringLiteral("50")},
        {8, QStringLiteral("30")},
        {9, QStringLiteral("60")},
        {10, QStringLiteral("35")},
        {11, QStringLiteral("70")},
        {12, QStringLiteral("40")},
        {15, QStringLiteral("45")},
        {16, QStringLiteral("25")},
        {25, QStringLiteral("12")},
        {26, QStringLiteral("15")},
        {27, QStringLiteral("18")},
        {28, QStringLiteral("22")},
        {29, QStringLiteral("25")},
        {30, QStringLiteral("28")},
        {31, QStringLiteral("20")},
        {32, QStringLiteral("25")},
        {33, QStringLiteral("30")},
        {34, QStringLiteral("35")},
        {35, QStringLiteral("40")},
        {36, QStringLiteral("45")},
        {37, QStringLiteral("50")},
        {38, QStringLiteral("55")},
        {39, QStringLiteral("2")},
        {40, QStringLiteral("1")},
        {41, QStringLiteral("5")},
        {42, QString()},
    });
    // Pieces 1 to 4 are the right word scores and 6 the first left one; 11 and 14 are the right
    // and left maximum, and 21 to 24 and 26 the materials. The right maximum of 92 is reached by
    // tests 2 and 4, and the left maximum is empty on purpose for the maximum score test.
    lines[25] = pieces({
        {1, QStringLiteral("88")},
        {2, QStringLiteral("92")},
        {3, QStringLiteral("80")},
        {4, QStringLiteral("92")},
        {6, QStringLiteral("76")},
        {11, QStringLiteral("92")},
        {13, QStringLiteral("GOOD")},
        {14, QString()},
        {16, QStringLiteral("FAIR")},
        {17, QString()},
        {18, QStringLiteral("REC")},
        {19, QStringLiteral("NU")},
        {20, QStringLiteral("MLV")},
        {21, QStringLiteral("1A")},
        {22, QStringLiteral("2A")},
        {23, QStringLiteral("3A")},
        {24, QStringLiteral("4A")},
        {26, QStringLiteral("1B")},
    });
    lines[26] = tagged(QStringLiteral("i"), 36);
    lines[30] = QStringLiteral("Patient reports tinnitus in the left ear.");
    lines[31] = QStringLiteral("Hearing aid evaluation advised.");
    lines[32] = QStringLiteral("Return in 12 months.");
    // Pieces 1 to 4 go to StringGridOTSTR and 5 to 8 to StringGridOTSTL. Pieces 9 and 10 are the
    // right and left type: the code 3 is shown as "A", while a text that is no code is shown as it
    // stands.
    lines[33] = pieces({{1, QStringLiteral("R")},
                        {2, QStringLiteral("NEG")},
                        {3, QStringLiteral("+")},
                        {4, QStringLiteral("SISI 20%")},
                        {5, QStringLiteral("L")},
                        {9, QStringLiteral("3")},
                        {10, QStringLiteral("FLAT-ish")},
                        {11, QStringLiteral("c 123-45-678")},
                        {12, QStringLiteral("AUDIOLOGY CLINIC 2")}});
    return lines;
}

class TableWindowTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // Set before the window is built, so that settings it reads or writes stay in the
        // temporary folder.
        qputenv(kSettingsDirVariable, m_dir.filePath(QStringLiteral("settings")).toLocal8Bit());
        m_exam = TExamResult(richExam());
        m_window = std::make_unique<TfTable>(m_exam, m_cache);
    }
    void TearDown() override
    {
        // The window goes first, while the settings variable still points to the temporary folder
        // and the exam and cache it uses are alive.
        m_window.reset();
        qunsetenv(kSettingsDirVariable);
    }

    // Replaces one line of the exam the window shows and fills it again.
    void setLine(int line, const QString &text)
    {
        // Works on a copy of the lines and assigns the result to m_exam, the object the window
        // reads. The cache is cleared because its scores belong to the former exam, and
        // FormActivate is needed for the fields and check boxes.
        QStringList lines = m_exam.lines();
        lines[line] = text;
        m_exam = TExamResult(lines);
        m_cache.clear();
        m_window->FormActivate();
    }

    // Takes the row before the number of columns, whereas cellText wants the column first and then
    // the row.
    QStringList rowTexts(const char *grid, int row, int columns)
    {
        QStringList out;
        for (int column = 0; column < columns; ++column) {
            out << m_window->cellText(QString::fromLatin1(grid), column, row);
        }
        return out;
    }

    QTemporaryDir m_dir;
    TScriptedDialogsGuard m_dialogs;
    TExamResult m_exam;
    TMaxScoreCache m_cache;
    std::unique_ptr<TfTable> m_window;
};

TEST_F(TableWindowTest, GridsShowTheirPieces)
{
    const struct
    {
        const char *grid;
        int row;
        QStringList expected;
    } cases[] = {
        {"StringGridR", 0, {"f1", "f2", "f3", "f4", "f5", "f6", "f7", "f8", "f9"}},
        {"StringGridL", 1, {"s17", "s18", "s19", "s20", "s21", "s22", "s23", "s24", "s25"}},
        // Masking row: 750 Hz (lines 4 and 16) has no column.
        {"StringGridR", 2, {"m2", "m3", "m5", "m6", "m7", "m8", "m9", "m10", "m11"}},
        {"StringGridL", 2, {"m14", "m15", "m17", "m18", "m19", "m20", "m21", "m22", "m23"}},
        {"StringGridRB", 0, {"f10", "f11", "f12", "f13", "f14", "f15", "f16"}},
        {"StringGridLB", 1, {"s26", "s27", "s28", "s29", "s30", "s31", "s32"}},
        {"StringGridRB", 2, {"b2", "b3", "b5", "b6", "b7", "b8", "b9"}},
        {"StringGridLB", 2, {"b14", "b15", "b17", "b18", "b19", "b20", "b21"}},
        {"StringGridPTAR", 0, {"2 FA:  12", "3 FA:  15", "4 FA:  18"}},
        {"StringGridPTAL", 0, {"2 FA:  22", "3 FA:  25", "4 FA:  28"}},
        {"StringGridPR", 0, {"i1", "i3"}},
        {"StringGridPL", 0, {"i16", "i18"}},
        {"StringGridPkImR", 0, {"i2", "i33"}},
        {"StringGridPkImL", 0, {"i17", "i36"}},
        {"StringGridCR", 0, {"i8", "i9", "i10", "i11", "i32"}},
        {"StringGridCL", 0, {"i23", "i24", "i25", "i26", "i35"}},
        {"StringGridIR", 0, {"i4", "i5", "i6", "i7", "i31"}},
        {"StringGridIL", 0, {"i19", "i20", "i21", "i22", "i34"}},
        {"StringGridHLR", 0, {"i14", "i15"}},
        {"StringGridHLL", 0, {"i29", "i30"}},
        // Tagged decay pieces are no codes.
        {"StringGridRDR", 0, {"Err", "Err"}},
        // One character is set in by five spaces.
        {"StringGridOTSTR", 0, {"     R", "NEG", "     +", "SISI 20%"}},
        {"StringGridOTSTL", 0, {"     L", "", "", ""}},
        {"StringGridWR", 0, {"88", "92", "80", "92", "", ""}},
        {"StringGridWR", 1, {"40", "50", "60", "70", "", ""}},
        {"StringGridWR", 2, {"1A", "2A", "3A", "4A", "", ""}},
        {"StringGridWR", 3, {"20", "30", "35", "40", "", ""}},
        {"StringGridWL", 0, {"76", "", "", "", "", ""}},
        {"StringGridWL", 1, {"45", "", "", "", "", ""}},
        {"StringGridWL", 2, {"1B", "", "", "", "", ""}},
        {"StringGridWL", 3, {"25", "", "", "", "", ""}},
    };
    for (const auto &c : cases) {
        // The length of the expected list decides how many columns are read, so a row listed with
        // fewer texts than the grid has columns is checked only that far.
        EXPECT_EQ(rowTexts(c.grid, c.row, int(c.expected.size())), c.expected) << c.grid << " row " << c.row;
    }
    // The 21 grids named in the table above and the 7 that later tests read (StringGridRDL and the
    // Max, SRT and ML pairs) make 28. A new grid needs this number raised and a case of its own.
    EXPECT_EQ(TableGrids().size(), 28u);
}

TEST_F(TableWindowTest, ResponseCodesOfTheThresholdRows)
{
    setLine(27, QStringLiteral("45^50^55^60^65^70^75^80^85^"));
    // Codes 2 and 3 add a plus sign to the value, so 50 becomes "50+". Codes 4, 5 and 6 replace it
    // with CNM, DNT and CNT. Code 1, code 7, an empty code and an unknown one such as "x" leave
    // the value alone.
    setLine(28, QStringLiteral("1^2^3^4^5^6^7^^x"));
    EXPECT_EQ(rowTexts("StringGridR", 0, 9),
              (QStringList{"45", "50+", "55+", "CNM", "DNT", "CNT", "75", "80", "85"}));
    // The second row takes its codes from line 29, not 28.
    setLine(12, QStringLiteral("30^30"));
    setLine(29, QStringLiteral("^3"));
    EXPECT_EQ(rowTexts("StringGridR", 1, 2), (QStringList{"30", "30+"}));
}

TEST_F(TableWindowTest, HeaderFields)
{
    // The window is not shown in this test, so the fields have to be filled by a direct call.
    m_window->FormActivate();
    // The leading spaces are part of the text and set it in from the edge: six in most fields,
    // three for the referral reason and four for its source.
    EXPECT_EQ(m_window->eName->text(), QStringLiteral("      DOE,JOHN Q"));
    EXPECT_EQ(m_window->eAge->text(), QStringLiteral("      67"));
    EXPECT_EQ(m_window->eSSN->text(), QStringLiteral("      123-45-6789"));
    EXPECT_EQ(m_window->eAudiol->text(), QStringLiteral("      SMITH,ANNA"));
    EXPECT_EQ(m_window->eExamDt->text(), QStringLiteral("      MAR 14, 2005"));
    EXPECT_EQ(m_window->eClin->text(), QStringLiteral("      AUDIOLOGY CLINIC 2"));
    EXPECT_EQ(m_window->eClaim->text(), QStringLiteral("      C-12 345 678"));
    EXPECT_EQ(m_window->eRefRsn->text(), QStringLiteral("   C&P"));
    EXPECT_EQ(m_window->eRefSrc->text(), QStringLiteral("    PRIMARY CARE"));
    EXPECT_EQ(m_window->pTTypeR->text(), QStringLiteral("A"));
    EXPECT_EQ(m_window->pTTypeL->text(), QStringLiteral("FLAT-ish"));
    EXPECT_EQ(m_window->ZovMemo1->toPlainText(),
              QStringLiteral("Patient reports tinnitus in the left ear.\nHearing aid evaluation advised.\n"
                             "Return in 12 months."));
}

TEST_F(TableWindowTest, ClaimAndReferralFormats)
{
    // Eight digits, with or without a leading c and separators, are grouped as 2, 3 and 3 behind
    // "C-". With seven or nine digits the text is left exactly as entered, down to the small c.
    const struct
    {
        const char *claim;
        const char *shown;
    } claims[] = {
        {"c 123-45-678", "C-12 345 678"}, {"12345678", "C-12 345 678"}, {"C-12 345 678", "C-12 345 678"},
        {"123456789", "123456789"},       {"c1234567", "c1234567"},     {"", ""},
    };
    for (const auto &c : claims) {
        EXPECT_EQ(ClaimText(QString::fromLatin1(c.claim)), QString::fromLatin1(c.shown)) << c.claim;
    }
    // The doubled ampersand is shown as a single one and one particular wording is replaced; other
    // reasons pass through unchanged.
    const struct
    {
        const char *reason;
        const char *shown;
    } reasons[] = {
        {"C&&P", "C&P"},
        {"Audiological Assessment", "Audiological Evaluation"},
        {"Hearing Aid Fitting", "Hearing Aid Fitting"},
    };
    for (const auto &c : reasons) {
        setLine(24, QString::fromLatin1(c.reason) + QStringLiteral("^SRC"));
        EXPECT_EQ(m_window->eRefRsn->text(), QStringLiteral("   ") + QString::fromLatin1(c.shown))
            << c.reason;
    }
}

TEST_F(TableWindowTest, CheckBoxesFollowTheExam)
{
    const struct
    {
        const char *transducer;
        bool earphone, insert;
    } transducers[] = {{"E", true, false}, {"I", false, true}, {"X", false, false}, {"", false, false}};
    for (const auto &c : transducers) {
        setLine(24, QStringLiteral("^^") + QString::fromLatin1(c.transducer));
        EXPECT_EQ(m_window->CheckBox5->isChecked(), c.earphone) << c.transducer;
        EXPECT_EQ(m_window->CheckBox14->isChecked(), c.insert) << c.transducer;
        EXPECT_FALSE(m_window->CheckBox5->isTristate());
        EXPECT_EQ(m_window->CheckBox5->palette().color(QPalette::Window) == Qt::white, c.earphone);
    }

    // Line 25 of the rich exam: right GOOD, left FAIR; material piece 17 is
    // empty so piece 19 (NU) counts; presentation piece 18 (REC) wins over 20.
    setLine(25, m_exam.line(25));
    const std::pair<QCheckBox *, bool> ticks[] = {
        {m_window->CheckBox8, true},   {m_window->CheckBox9, false},  {m_window->CheckBox10, false},
        {m_window->CheckBox11, false}, {m_window->CheckBox12, false}, {m_window->CheckBox13, true},
        {m_window->CheckBox1, false},  {m_window->CheckBox2, false},  {m_window->CheckBox3, true},
        {m_window->CheckBox4, false},  {m_window->CheckBox6, true},   {m_window->CheckBox7, false},
    };
    for (const auto &[box, ticked] : ticks) {
        EXPECT_EQ(box->isChecked(), ticked) << box->objectName().toStdString();
    }
    // The opposite choice to the exam above: piece 17 is now set and wins over NU in 19, and piece
    // 18 is missing, so MLV in 20 counts. The ratings are missing too, so the earlier tick in
    // CheckBox8 has to go.
    setLine(25,
            pieces({{17, QStringLiteral("CIDW")}, {19, QStringLiteral("NU")}, {20, QStringLiteral("MLV")}}));
    EXPECT_TRUE(m_window->CheckBox2->isChecked());
    EXPECT_FALSE(m_window->CheckBox3->isChecked());
    EXPECT_TRUE(m_window->CheckBox7->isChecked());
    EXPECT_FALSE(m_window->CheckBox8->isChecked());
}

TEST_F(TableWindowTest, MaximumScoreFromTheLaterTest)
{
    // Right: tests 2 and 4 both reached 92; test 4 wins.
    EXPECT_EQ(rowTexts("StringGridMaxR", 0, 1), QStringList{"92"});
    EXPECT_EQ(m_window->cellText("StringGridMaxR", 0, 1), QStringLiteral("70"));
    EXPECT_EQ(m_window->cellText("StringGridMaxR", 0, 2), QStringLiteral("4A"));
    EXPECT_EQ(m_window->cellText("StringGridMaxR", 0, 3), QStringLiteral("40"));
    EXPECT_EQ(m_cache.right.level, QStringLiteral("70"));

    // Left maximum empty: the whole column stays clear, even with a stale cache.
    m_cache.left = {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("z")};
    for (int row = 0; row < 4; ++row) {
        EXPECT_EQ(m_window->cellText("StringGridMaxL", 0, row), QString()) << row;
    }

    // A left maximum reached by test 1 only.
    QStringList lines = m_exam.lines();
    lines[25] = pieces({{6, QStringLiteral("76")},
                        {7, QStringLiteral("60")},
                        {14, QStringLiteral("76")},
                        {26, QStringLiteral("1B")}});
    m_exam = TExamResult(lines);
    // Drops the x, y and z put in above. FormActivate is not needed, as only grid cells are read
    // from here on.
    m_cache.clear();
    EXPECT_EQ(rowTexts("StringGridMaxL", 0, 1), QStringList{"76"});
    EXPECT_EQ(m_window->cellText("StringGridMaxL", 0, 1), QStringLiteral("45"));
    EXPECT_EQ(m_window->cellText("StringGridMaxL", 0, 2), QStringLiteral("1B"));
    EXPECT_EQ(m_window->cellText("StringGridMaxL", 0, 3), QStringLiteral("25"));
}

TEST_F(TableWindowTest, SrtCodesAndMasking)
{
    // Right SRT 1: 20 with code 2; SRT 2: 25 with code 5; left SRT 1: 30 with code 1.
    EXPECT_EQ(rowTexts("StringGridSRTR", 0, 2), (QStringList{"20+", "25"}));
    EXPECT_EQ(rowTexts("StringGridMLR", 0, 2), (QStringList{"40", ""})) << "code 5 hides the masking level";
    EXPECT_EQ(rowTexts("StringGridSRTL", 0, 2), (QStringList{"30", "35"}));
    EXPECT_EQ(rowTexts("StringGridMLL", 0, 2), (QStringList{"50", "55"}));

    // Codes 2 and 3 add the plus sign and keep the masking level; 4, 5 and 6 hide the masking but
    // leave the value standing, unlike in the threshold rows, where they replace it with a word.
    // With any other code here both are shown plainly, and an empty value does not hide the
    // masking.
    const struct
    {
        const char *value, *code, *shown;
        bool maskingShown;
    } cases[] = {
        {"20", "2", "20+", true}, {"20", "3", "20+", true}, {"20", "5", "20", false},
        {"20", "4", "20", false}, {"20", "6", "20", false}, {"20", "1", "20", true},
        {"20", "", "20", true},   {"20", "7", "20", true},  {"", "", "", true},
    };
    for (const auto &c : cases) {
        setLine(24, pieces({{31, QString::fromLatin1(c.value)},
                            {35, QStringLiteral("15")},
                            {39, QString::fromLatin1(c.code)}}));
        EXPECT_EQ(m_window->cellText("StringGridSRTR", 0, 0), QString::fromLatin1(c.shown)) << c.code;
        EXPECT_EQ(m_window->cellText("StringGridMLR", 0, 0),
                  c.maskingShown ? QStringLiteral("15") : QString())
            << c.code;
    }
    setLine(24, QString());
    EXPECT_EQ(rowTexts("StringGridSRTR", 0, 2), (QStringList{"", ""}));
}

TEST_F(TableWindowTest, ReflexDecayCodes)
{
    // The codes are compared as text and not as numbers, which is why "00" is an error although
    // "0" means Neg. An empty code is no error either and gives a single space.
    const std::pair<const char *, const char *> codes[] = {{"", " "},     {"0", "Neg"}, {"1", "Pos"},
                                                           {"2", "CNT"},  {"3", "DNT"}, {"4", "Err"},
                                                           {"00", "Err"}, {"x", "Err"}};
    for (const auto &[code, shown] : codes) {
        // Both decay pieces get the same code, so that one pass covers the left and the right
        // grid.
        setLine(26, pieces({{12, QString::fromLatin1(code)}, {27, QString::fromLatin1(code)}}));
        EXPECT_EQ(m_window->cellText("StringGridRDL", 0, 0), QString::fromLatin1(shown)) << code;
        EXPECT_EQ(m_window->cellText("StringGridRDR", 0, 0), QString::fromLatin1(shown)) << code;
    }
}

TEST_F(TableWindowTest, ShortResultShowsEmptyCells)
{
    // An exam of a single line: reading beyond the lines or pieces present must give empty text.
    // Fields then hold just their indent, and the decay cell its single space.
    m_exam = TExamResult(QStringList{QStringLiteral("1^ROE,RITA")});
    m_window->FormActivate();
    EXPECT_EQ(m_window->eName->text(), QStringLiteral("      ROE,RITA"));
    EXPECT_EQ(m_window->eClaim->text(), QStringLiteral("      "));
    EXPECT_EQ(rowTexts("StringGridR", 0, 9), QStringList(9));
    EXPECT_EQ(rowTexts("StringGridSRTR", 0, 2), QStringList(2));
    EXPECT_EQ(rowTexts("StringGridMaxR", 0, 1), QStringList(1));
    EXPECT_EQ(m_window->cellText("StringGridRDR", 0, 0), QStringLiteral(" "));
    EXPECT_FALSE(m_window->CheckBox5->isChecked());
    m_window->grab(); // paints every grid without failing
}

TEST_F(TableWindowTest, NothingCanBeChanged)
{
    m_window->show();
    m_window->activateWindow();
    // Focus can only be judged in an active window, so the test stops here if the window never
    // becomes active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));

    const bool before = m_window->CheckBox5->isChecked();
    // The exam ticks CheckBox5 and leaves CheckBox9 clear, so the clicks try to change a box in
    // both directions.
    QTest::mouseClick(m_window->CheckBox5, Qt::LeftButton, {}, QPoint(6, 7));
    QTest::mouseClick(m_window->CheckBox9, Qt::LeftButton, {}, QPoint(6, 7));
    EXPECT_EQ(m_window->CheckBox5->isChecked(), before);
    EXPECT_FALSE(m_window->CheckBox9->isChecked());

    const QString name = m_window->eName->text();
    m_window->eName->setFocus();
    EXPECT_FALSE(m_window->eName->hasFocus()) << "a control may not keep the focus";
    QTest::keyClicks(m_window->eName, QStringLiteral("XYZ"));
    // A control gives up the focus by being disabled for a moment. Enabling it again may wait for
    // the event loop, so pending events are handled before isEnabled is checked.
    QApplication::processEvents();
    EXPECT_EQ(m_window->eName->text(), name);
    EXPECT_TRUE(m_window->eName->isEnabled()) << "enabled again once the focus left";

    m_window->ZovMemo1->setFocus();
    QTest::keyClicks(m_window->ZovMemo1, QStringLiteral("more"));
    EXPECT_FALSE(m_window->ZovMemo1->toPlainText().contains(QStringLiteral("more")));
}

TEST_F(TableWindowTest, RightMouseAnywhereOpensTheTableMenu)
{
    m_window->show();
    // A QTextEdit receives its mouse events through its viewport, so the event for the comment box
    // is sent there and not to the box itself.
    QWidget *targets[] = {m_window->Panel1, m_window->grid(QStringLiteral("StringGridWR")), m_window->eName,
                          m_window->CheckBox5, m_window->ZovMemo1->viewport()};
    for (QWidget *target : targets) {
        QString opened;
        // Opening the menu holds up sendEvent until the menu closes. The timer is therefore set
        // beforehand: it fires inside the menu's own event loop, notes the name and closes the
        // menu, without which the test would hang.
        QTimer::singleShot(0, [&opened] {
            if (QWidget *popup = QApplication::activePopupWidget()) {
                opened = popup->objectName();
                popup->close();
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(3, 3), target->mapToGlobal(QPoint(3, 3)));
        QApplication::sendEvent(target, &event);
        EXPECT_EQ(opened, QStringLiteral("pmMenuTbl")) << target->objectName().toStdString();
    }
}

TEST_F(TableWindowTest, PaintsCellTextsAndFillsTheCacheWhenPainted)
{
    m_window->show();
    TTableGrid *grid = m_window->grid(QStringLiteral("StringGridMaxR"));
    ASSERT_NE(grid, nullptr);
    // The cache must still be empty at this point, or the check after grab() would not show that
    // painting filled it.
    ASSERT_TRUE(m_cache.right.level.isEmpty());
    const QImage image = grid->grab().toImage();
    EXPECT_EQ(m_cache.right.level, QStringLiteral("70")) << "row 0 painted, cache filled";

    const auto darkPixels = [&image](const QRect &cell) {
        int dark = 0;
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            for (int x = cell.left(); x <= cell.right(); ++x) {
                // The comparison counts as 0 or 1, so this adds up the pixels with a grey value
                // below 100. The checks ask for more than 5 of them, so that a few stray pixels do
                // not pass as text.
                dark += qGray(image.pixel(x, y)) < 100;
            }
        }
        return dark;
    };
    EXPECT_GT(darkPixels(grid->cellRect(0, 0)), 5);
    EXPECT_GT(darkPixels(grid->cellRect(0, 1)), 5);

    TTableGrid *words = m_window->grid(QStringLiteral("StringGridWR"));
    const QImage wordImage = words->grab().toImage();
    // The exam has four right word scores, so the sixth column is empty and not one dark pixel may
    // show in it.
    int darkInEmpty = 0;
    // Inside the grid's frame: the sixth column runs into the right border.
    const QRect empty = words->cellRect(5, 0) & words->rect().adjusted(1, 1, -2, -2);
    for (int y = empty.top(); y <= empty.bottom(); ++y) {
        for (int x = empty.left(); x <= empty.right(); ++x) {
            darkInEmpty += qGray(wordImage.pixel(x, y)) < 100;
        }
    }
    EXPECT_EQ(darkInEmpty, 0);
}

TEST_F(TableWindowTest, OpeningClearsTheCacheAndRunsModally)
{
    m_cache.right = {QStringLiteral("stale"), QStringLiteral("stale"), QStringLiteral("stale")};
    QString level;
    // ShowTable does not return until the window closes, so the cells are read inside this
    // handler. The value it returns becomes the result of the dialog.
    m_dialogs->onModal([&level](QDialog &dialog) {
        // A cast to a reference throws std::bad_cast if some other dialog turns up, which fails
        // the test at once.
        auto &table = dynamic_cast<TfTable &>(dialog);
        table.cellText(QStringLiteral("StringGridMaxR"), 0, 0);
        level = table.cellText(QStringLiteral("StringGridMaxR"), 0, 1);
        return int(QDialog::Accepted);
    });
    ShowTable(m_exam, m_cache);
    EXPECT_EQ(m_dialogs->modalWindows(), QStringList{QStringLiteral("fTable")});
    EXPECT_EQ(level, QStringLiteral("70"));
}

TEST_F(TableWindowTest, PrintsToPdf)
{
    const QString pdf = m_dir.filePath(QStringLiteral("table.pdf"));
    // Whichever the machine offers: the PDF file name, or the print dialog.
    AnswerPrintTo(*m_dialogs, pdf);
    m_window->FormActivate();
    m_window->pmPrintTbl->trigger();
    ASSERT_TRUE(QFileInfo::exists(pdf));
    // A rough lower bound that tells a drawn page from a file that was merely created.
    EXPECT_GT(QFileInfo(pdf).size(), 1000);
    EXPECT_TRUE(m_dialogs->messageTexts().isEmpty());
}

// A comment whose first line alone fills the box: every word of all three
// lines shows inside the box, on screen and on the printed page.
TEST_F(TableWindowTest, LongCommentShowsWholeOnScreenAndPaper)
{
    QString first;
    // Each word with its space takes 7 characters, so the loop stops after word38 with 266.
    // Cutting to 265 removes just the last space, and the line ends with a whole word.
    for (int i = 1; first.size() < 265; ++i) {
        first += QStringLiteral("word%1 ").arg(i, 2, 10, QLatin1Char('0'));
    }
    first.truncate(265);
    ASSERT_FALSE(first.endsWith(u' '));
    QStringList lines = m_exam.lines();
    lines[30] = first;
    lines[31] = QStringLiteral("Second line: tinnitus reported.");
    lines[32] = QStringLiteral("Third line: recheck in 6 months.");
    const TExamResult exam(lines);
    // The window works on the exam passed to it, so the exam is declared first and outlives the
    // window.
    TfTable window(exam, m_cache);
    window.show();
    window.FormActivate();
    QApplication::processEvents();

    QTextEdit &memo = *window.ZovMemo1;
    // cursorRect gives viewport coordinates, so the viewport's own rectangle is the one to compare
    // with.
    const QRect visible = memo.viewport()->rect();
    QTextCursor cursor(memo.document());
    // Each line of the comment is a block of its own. If both the start and the end of all three
    // lie in the visible part, nothing is scrolled out of view, even with the first line wrapped.
    for (int block = 0; block < 3; ++block) {
        SCOPED_TRACE(block);
        cursor.setPosition(memo.document()->findBlockByNumber(block).position());
        EXPECT_TRUE(visible.contains(memo.cursorRect(cursor))) << "start of the line";
        cursor.movePosition(QTextCursor::EndOfBlock);
        EXPECT_TRUE(visible.contains(memo.cursorRect(cursor))) << "end of the line";
    }

    // The screen checks are done by now, so a machine without the tools skips the paper half
    // alone.
    if (!PdfToolsInstalled()) {
        GTEST_SKIP() << "pdftotext (poppler-utils) is not installed";
    }
    const QString pdf = m_dir.filePath(QStringLiteral("comment.pdf"));
    AnswerPrintTo(*m_dialogs, pdf);
    window.pmPrintTbl->trigger();
    KeepPagesForViewing(pdf, QStringLiteral("long-comment"));
    // The box on the page, in points.
    const QRectF fitted = FittedPageRect(window.Panel1->size());
    // Points on the page for one pixel of the panel. At a scale of 0.5, a box 20 pixels from the
    // panel's left edge would start 10 points from the left edge of the fitted page area.
    const qreal scale = fitted.width() / window.Panel1->width();
    const QRectF box(fitted.topLeft() + QPointF(memo.geometry().topLeft()) * scale,
                     QSizeF(memo.geometry().size()) * scale);
    QStringList printed;
    for (const TPageWord &word : PdfWords(pdf, 1)) {
        // The word must lie inside the box as a whole. One that is cut off or runs over the edge
        // is left out, and the comparison below then fails.
        if (box.contains(word.box)) {
            printed << word.text;
        }
    }
    const QStringList expected = (lines[30] + u' ' + lines[31] + u' ' + lines[32]).split(u' ');
    EXPECT_EQ(printed.join(u' ').toStdString(), expected.join(u' ').toStdString());
}

TEST_F(TableWindowTest, CopyPutsTheWindowOnTheClipboard)
{
    m_window->show();
    m_window->pmCopyTbl->trigger();
    const QImage image = QApplication::clipboard()->image();
    EXPECT_FALSE(image.isNull());
    // QWidget::size() does not count the window frame, so the copied picture must be without the
    // title bar.
    EXPECT_EQ(image.size(), m_window->size());
}

TEST_F(TableWindowTest, WindowSettings)
{
    // The 78 spaces belong to the title and push the name to the right, so the comparison depends
    // on their exact number.
    EXPECT_EQ(m_window->windowTitle(), QString(78, u' ') + QStringLiteral("Tolvane Regional Health Service"));
    EXPECT_TRUE(m_window->windowFlags() & Qt::WindowStaysOnTopHint);
    // The smallest width equals the width of Panel1, so the panel is never cut off at the side;
    // the window can be widened by 24 pixels at most.
    EXPECT_EQ(m_window->minimumWidth(), 641);
    EXPECT_EQ(m_window->maximumWidth(), 665);
    EXPECT_EQ(m_window->Panel1->size(), QSize(641, 734));
    EXPECT_EQ(m_window->pmMenuTbl->defaultAction(), m_window->pmPrintTbl);
    EXPECT_EQ(m_window->pmPrintTbl->shortcut(), QKeySequence(QStringLiteral("Ctrl+P")));
    EXPECT_EQ(m_window->pmCopyTbl->shortcut(), QKeySequence(QStringLiteral("Ctrl+C")));
    EXPECT_EQ(m_window->pmExitTbl->shortcut(), QKeySequence(QStringLiteral("Ctrl+X")));
}

} // namespace
