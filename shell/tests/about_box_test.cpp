/*
 * Checks the About box of both programs: how its caption is cut from a program path, what its
 * labels say, how its window is set up, and whether its texts fit and stand out. Apart from the
 * ShowAbout test, the boxes are given small files in the fixture's folder, so the checksum on the
 * label is known beforehand. Construction alone fills the labels, so the text checks need no
 * window on the screen, while the layout and contrast checks wait until the box is exposed.
 */
#include "shell/about_box.h"

#include "shell/file_crc32.h"
#include "shell/site_texts.h"
#include "shell_test_support.h"

#include "broker/utilities.h"
#include "cmake/contrast.h"
#include "cmake/layout_check.h"
#include "shell/readable_colours.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

namespace {

class AboutBoxTest : public ShellTest
{
};

TEST_F(AboutBoxTest, CaptionIsTheBareProgramName)
{
    // Both kinds of slash end the folder part and a closing .exe is dropped, whatever system the
    // test runs on. The dot in the folder a.b must not cut the name short.
    const struct
    {
        const char *path;
        const char *caption;
    } cases[] = {
        {"/opt/tolvane/bin/ZEHLPILU3", "About ZEHLPILU3"},
        {"ZEHLPILU3E", "About ZEHLPILU3E"},
        {"C:\\Program Files\\Tolvane\\ZEHLPILU3.exe", "About ZEHLPILU3"},
        {"ZEHLPILU3.exe", "About ZEHLPILU3"},
        {"/home/a.b/build/ZEHLPILU3E", "About ZEHLPILU3E"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(AboutCaption(QString::fromLatin1(c.path)), QString::fromLatin1(c.caption)) << c.path;
    }
}

TEST_F(AboutBoxTest, ChecksumLabelOfTheProgramFile)
{
    // The checksum of these three bytes begins with two zeros, so a label not padded to eight
    // digits would read 1685F0 and fail.
    const QString program = writeFile(QStringLiteral("ZEHLPILU3"), QByteArray("x31"));
    TfrmTolvaneAbout box(TShellProgram::Display, program);
    EXPECT_EQ(box.lblCRC->text(), QStringLiteral("CRC: 001685F0"));
    EXPECT_EQ(box.windowTitle(), QStringLiteral("About ZEHLPILU3"));

    // No file of this name is written: the box must still be built, with the checksum of no bytes.
    TfrmTolvaneAbout unreadable(TShellProgram::Display, m_dir.filePath(QStringLiteral("gone")));
    EXPECT_EQ(unreadable.lblCRC->text(), QStringLiteral("CRC: 00000000"));
}

TEST_F(AboutBoxTest, TextsAndWindowPerProgram)
{
    WriteRegData(TRegRoot::Machine, kSiteKey, SiteTextName(TSiteText::GovStatement),
                 QStringLiteral("Built by the Lakeside Systems Centre"));
    const QString program = writeFile(QStringLiteral("prog"), QByteArray("abc"));
    struct Case
    {
        TShellProgram program;
        const char *product;
        // The comparison is exact, so the colon in one program's text and the trailing space in
        // the other's both have to stay.
        const char *version;
        QSize size;
        int dateLeft;
        bool onTop;
    };
    const Case cases[] = {
        {TShellProgram::Display, "Audiogram Exam Display", "Version: 3.0.12", {353, 236}, 121, false},
        {TShellProgram::Editor, "Audiogram Exam Edit", "Version 3.0.12 ", {774, 471}, 137, true},
    };
    for (const Case &c : cases) {
        TfrmTolvaneAbout box(c.program, program);
        EXPECT_EQ(box.lblProductName->text(), QString::fromLatin1(c.product));
        EXPECT_EQ(box.lblVersion->text(), QString::fromLatin1(c.version));
        EXPECT_EQ(box.lblDate->text(), QStringLiteral("August 2005"));
        EXPECT_EQ(box.lblDate->x(), c.dateLeft);
        EXPECT_EQ(box.lblCRC->text(), QStringLiteral("CRC: 352441C2"));
        EXPECT_EQ(box.lblGovStatement->text(), QStringLiteral("Built by the Lakeside Systems Centre"));
        EXPECT_EQ(box.Memo1->toPlainText(), SiteText(TSiteText::Warning));
        EXPECT_EQ(box.Memo1->document()->blockCount(), 3);
        EXPECT_EQ(box.size(), c.size);
        EXPECT_EQ(bool(box.windowFlags() & Qt::WindowStaysOnTopHint), c.onTop);
        // Centred across the panel.
        EXPECT_EQ(box.lblProductName->width(), box.Panel1->width() - 10);
        EXPECT_EQ(box.lblGovStatement->width(), box.Panel1->width() - 10);
        EXPECT_TRUE(box.OKButton->isDefault());
    }
}

TEST_F(AboutBoxTest, ShowAboutRunsModallyAndOkCloses)
{
    // Neither Accepted (1) nor Rejected (0), so a callback that never ran cannot pass for a box
    // closed with OK.
    int result = -1;
    QString caption;
    // Runs in place of the user while the box is modal. The result and caption are copied out here
    // because the box may be gone once ShowAbout returns; the cast to a reference throws if
    // another kind of dialog comes up.
    m_dialogs->onModal([&](QDialog &dialog) {
        auto &box = dynamic_cast<TfrmTolvaneAbout &>(dialog);
        caption = box.windowTitle();
        box.OKButton->click();
        result = box.result();
        return result;
    });
    ShowAbout(TShellProgram::Display);
    EXPECT_EQ(m_dialogs->modalWindows(), QStringList{QStringLiteral("frmTolvaneAbout")});
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(caption, AboutCaption(QCoreApplication::applicationFilePath()));
    // The line above holds for whatever AboutCaption returns; this one ties the caption to the
    // running test program, with room for a suffix to its name.
    EXPECT_TRUE(caption.startsWith(QStringLiteral("About shell_tests")));
}

} // namespace

namespace {

// The About box at the design font (and, run again by CTest, at 150 % and
// 200 % scale), in the programs' own colours: texts whole, no control over
// another, every text at 4.5:1. The box draws in its own 11-pixel type, so a
// larger system font does not reach it.
class AboutBoxLargeText : public ShellTest, public testing::WithParamInterface<int>
{
};

TEST_P(AboutBoxLargeText, BothProgramsBoxesShowTheirTextsWhole)
{
    const layout::TextSizeScope size(GetParam());
    // Set before the boxes are built, so that the contrast check measures the palette the programs
    // use.
    UseReadableColours();
    for (TShellProgram program : {TShellProgram::Display, TShellProgram::Editor}) {
        TfrmTolvaneAbout about(program, writeFile(QStringLiteral("ZEHLPILU3"), QByteArray("x31")));
        about.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        const QStringList faults = layout::Faults(about);
        EXPECT_TRUE(faults.isEmpty()) << faults.join(u';').toStdString();
        const QStringList dim = contrast::TextFaults(about);
        EXPECT_TRUE(dim.isEmpty()) << dim.join(u';').toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(DesignFont, AboutBoxLargeText, testing::Values(0));

} // namespace
